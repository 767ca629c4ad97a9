#pragma once

#include <string>

namespace pelmar {

// The check the command-line programs make before they hand a script file
// to the runner, so that a file that is no script is reported in one line
// naming the problem and with its own exit status, instead of as a parse
// error (a binary file) or an empty script (a folder).

// What stands in the way of reading the file at path as a script, as
// "PATH: problem" (for example "dir.inc: is a folder, not a script",
// "x.inc: No such file or directory", "a.out: is a binary file, not a
// script"); empty when the file can be read. A file is taken for binary when
// its first 64 KiB hold a NUL byte, which no script text has.
[[nodiscard]] std::string ScriptFileProblem(const std::string& path);

}  // namespace pelmar
