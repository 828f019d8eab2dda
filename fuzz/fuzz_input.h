#pragma once

// Reads a fuzzer's input as a stream of little-endian numbers; past its end
// every number is 0, so any input decodes to some run.

#include <cstddef>
#include <cstdint>

class FuzzInput {
public:
    FuzzInput(const uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }
    uint8_t byte() {
        if (left_ == 0) {
            return 0;
        }
        --left_;
        return *data_++;
    }
    uint16_t two() { return static_cast<uint16_t>(byte() | byte() << 8); }
    uint32_t four() { return static_cast<uint32_t>(two()) | static_cast<uint32_t>(two()) << 16; }

private:
    const uint8_t* data_;
    std::size_t left_;
};
