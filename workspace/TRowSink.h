#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace pelmar {

// Where the rows of one image go as they are made: a PNG file (TPngStream)
// or a buffer (TBufferRows). The frame exporter hands each image's rows to
// one, band by band.
class TRowSink {
public:
    virtual ~TRowSink() = default;
    // Appends whole rows, top row first, laid out as the image's format
    // says; false with error set when they cannot be kept.
    [[nodiscard]] virtual bool AddRows(std::span<const std::uint8_t> rows, std::string& error) = 0;
};

}  // namespace pelmar
