/*
 * Serves given-back characters from the stack before it touches the stream. Line feeds are counted
 * on the stream path alone, so a character that is given back and read again leaves the line
 * number as it was.
 */
#include "script/front/TSourceReader.h"

#include <ios>
#include <limits>

namespace pelmar {

TSourceReader::TSourceReader(std::istream& input) : input(input) {
    input.unsetf(std::ios_base::skipws);
}

TSourceReader::~TSourceReader() = default;

bool TSourceReader::GetChar(char& c) {
    if (!pushBack.empty()) {
        c = pushBack.back();
        pushBack.pop_back();
        return true;
    }
    if (!input.get(c)) {
        c = 0;
        return false;
    }
    if (c == '\n' && lineNumber < std::numeric_limits<std::int32_t>::max()) {
        ++lineNumber;
    }
    return true;
}

void TSourceReader::UngetChar(char c) { pushBack.push_back(c); }

int TSourceReader::GetLineNumber() const { return lineNumber; }

}  // namespace pelmar
