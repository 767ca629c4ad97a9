#pragma once

#include <cstdint>
#include <istream>
#include <vector>

namespace pelmar {

// Delivers the characters of a script source one at a time, takes characters
// back, and counts lines.
//
// Every character is delivered, white space and line feeds included. A line
// feed is counted once, when it first comes from the stream, however often it
// is given back and read again.
class TSourceReader {
public:
    // Switches the stream's skipping of leading white space off (the flag
    // stays off after the reader is gone). The stream must outlive the reader.
    explicit TSourceReader(std::istream& input);
    TSourceReader(const TSourceReader&) = delete;
    TSourceReader& operator=(const TSourceReader&) = delete;
    virtual ~TSourceReader();

    // Stores the next character in c: the last one given back, else the next
    // one of the stream. A failed read (end of input or a stream error) sets c
    // to 0 and returns false; a NUL byte of the source returns true.
    virtual bool GetChar(char& c);

    // Gives c back; the next GetChar returns it (last in, first out, no limit).
    virtual void UngetChar(char c);

    // 1 plus the line feeds read from the stream so far.
    [[nodiscard]] virtual int GetLineNumber() const;

private:
    std::istream& input;     // the source; not owned
    std::vector<char> pushBack;  // characters given back, used as a stack: back() is read next
    std::int32_t lineNumber = 1;  // 1 plus the line feeds read from the stream; stops at the
                                  // largest 32-bit value rather than overflowing
};

}  // namespace pelmar
