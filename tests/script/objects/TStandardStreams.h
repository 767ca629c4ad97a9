#pragma once

#include <iostream>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

namespace pelmar {

// An output buffer that keeps everything written and, at every flush, a copy
// of what had arrived by then, so a test can see when output became visible.
class TRecordingOutput final : public std::streambuf {
public:
    std::string text;                  // everything written so far
    std::vector<std::string> flushes;  // text as it stood at each flush, oldest first

protected:
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            text += traits_type::to_char_type(c);
        }
        return traits_type::not_eof(c);
    }
    std::streamsize xsputn(const char* s, std::streamsize count) override {
        text.append(s, static_cast<std::size_t>(count));
        return count;
    }
    int sync() override {
        flushes.push_back(text);
        return 0;
    }
};

// Puts std::cout on a recording buffer and std::cin on a given text for the
// life of the object. At the end both buffers come back and std::cin's state
// is cleared: the console object remembers the end of input in that state
// for the whole process, and the next test must start with fresh input.
class TStandardStreams final {
public:
    explicit TStandardStreams(const std::string& input = "")
        : input(input),
          savedOutput(std::cout.rdbuf(&output)),
          savedInput(std::cin.rdbuf(this->input.rdbuf())) {
        std::cin.clear();
    }
    ~TStandardStreams() {
        std::cout.rdbuf(savedOutput);
        std::cin.rdbuf(savedInput);
        std::cin.clear();
        std::cout.clear();
    }
    TStandardStreams(const TStandardStreams&) = delete;
    TStandardStreams& operator=(const TStandardStreams&) = delete;

    // Replaces the rest of the input; std::cin's state stays as it is.
    void ReplaceInput(const std::string& text) {
        input.str(text);
        input.clear();
    }

    [[nodiscard]] const std::string& Output() const { return output.text; }
    [[nodiscard]] const std::vector<std::string>& Flushes() const { return output.flushes; }

private:
    std::istringstream input;     // what std::cin reads
    TRecordingOutput output;      // what std::cout writes to
    std::streambuf* savedOutput;  // std::cout's own buffer, not owned
    std::streambuf* savedInput;   // std::cin's own buffer, not owned
};

}  // namespace pelmar
