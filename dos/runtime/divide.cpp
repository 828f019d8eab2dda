// The compiler's helpers for 64-bit division and remainder, which the 386 has
// no instruction for: shift and subtract, one quotient bit a step.

#include <stdint.h>

namespace {

uint64_t divide(uint64_t n, uint64_t d, uint64_t* remainder) {
    uint64_t q = 0;
    uint64_t r = 0;
    for (int bit = 63; bit >= 0; --bit) {
        r = (r << 1) | ((n >> bit) & 1);
        if (r >= d) {
            r -= d;
            q |= uint64_t{1} << bit;
        }
    }
    *remainder = r;
    return q;
}

uint64_t magnitude(int64_t v) {
    return v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
}

}  // namespace

extern "C" {

uint64_t __udivdi3(uint64_t n, uint64_t d) {
    uint64_t r = 0;
    return divide(n, d, &r);
}

uint64_t __umoddi3(uint64_t n, uint64_t d) {
    uint64_t r = 0;
    divide(n, d, &r);
    return r;
}

// Truncating toward zero; the remainder takes the dividend's sign.
int64_t __divdi3(int64_t n, int64_t d) {
    uint64_t r = 0;
    const uint64_t q = divide(magnitude(n), magnitude(d), &r);
    return static_cast<int64_t>((n < 0) != (d < 0) ? 0 - q : q);
}

int64_t __moddi3(int64_t n, int64_t d) {
    uint64_t r = 0;
    divide(magnitude(n), magnitude(d), &r);
    return static_cast<int64_t>(n < 0 ? 0 - r : r);
}

}  // extern "C"
