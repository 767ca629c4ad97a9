#include "app/ToolOutput.h"

#include <cstdio>
#include <iostream>
#include <string>

namespace pelmar {

TToolOutput::TToolOutput(const char* tool) : tool_(tool), own_(std::cout.rdbuf()), guard_(own_) {
    std::cout.rdbuf(&guard_);
}

TToolOutput::~TToolOutput() {
    std::cout.flush();
    std::cout.rdbuf(own_);
}

bool TToolOutput::Flush() {
    std::cout.flush();
    // The C library's record too, for writes that went round std::cout.
    const bool lost = guard_.Failed() || std::cout.fail() || std::ferror(stdout) != 0;
    if (lost && !told_) {
        told_ = true;
        std::cerr << tool_ << ": " << CannotWriteMessage(std::cout) << std::endl;
    }
    return !lost;
}

}  // namespace pelmar
