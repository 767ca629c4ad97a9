#pragma once

#include <cstddef>
#include <string>

namespace pelmar {

// How the command-line programs read a script file before they hand it to
// the runner, so that a file that is no script is reported in one line
// naming the problem and with its own exit status, instead of as a parse
// error (a binary file) or an empty script (a folder).
//
// Problems read "PATH: problem", for example "dir.inc: is a folder, not a
// script", "x.inc: No such file or directory", "a.out: is a binary file,
// not a script". A file is taken for binary when its first 64 KiB hold a
// NUL byte, which no script text has.

// The script name that stands for standard input; reports and the script's
// arguments name such a script "-" too. A file called "-" is "./-".
inline constexpr const char* StandardInputName = "-";

// The most bytes a script may have: more is no script, and an endless input
// (a pipe that never ends) must not take all memory.
inline constexpr std::size_t MaxScriptBytes = std::size_t{1} << 30;

// Reads the whole script at path ("-" for standard input) into text,
// opening the file once, so that /dev/stdin, a named pipe and a process
// substitution work, and what was checked is what runs. What stands in the
// way of running it as a script, or empty; text holds the script only then.
// maxBytes is for tests.
[[nodiscard]] std::string ReadScript(const std::string& path, std::string& text,
                                     std::size_t maxBytes = MaxScriptBytes);

}  // namespace pelmar
