#include <torvane/strings/number_text.h>

#include <cstdint>

namespace torvane {

BoundedString<40> long_to_text(int32_t value) {
    char work[13] = "           0";  // eleven blanks, the digit 0, the terminator
    int cursor = 11;
    const bool negative = value < 0;
    // Unsigned negation gives the most negative value its magnitude too.
    uint32_t magnitude =
        negative ? 0U - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    if (magnitude > 0) {
        while (magnitude > 0) {
            work[cursor--] = static_cast<char>('0' + magnitude % 10);
            magnitude /= 10;
        }
        ++cursor;
        if (negative) {
            work[--cursor] = '-';
        }
    }
    return BoundedString<40>(work + cursor);
}

}  // namespace torvane
