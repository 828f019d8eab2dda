#pragma once

// The bench's input: bytes that do not repeat within a file (a 32-bit xorshift
// stream), so that a record copied from the wrong place shows.

#include <cstdint>

namespace bench {

class InputBytes {
public:
    unsigned char next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<unsigned char>(state_ >> 24);
    }

private:
    uint32_t state_ = 2463534242u;
};

}  // namespace bench
