#include <torvane/strings/bounded_string.h>

#include <cstring>

namespace torvane {

void StringHeader::append(const char* more) {
    const std::size_t count = more == nullptr ? 0 : std::strlen(more);
    const int room = size - length - 1;
    if (count == 0 || room <= 0) {
        return;  // nothing to add, or no room (also a string without storage)
    }
    const std::size_t taken =
        count < static_cast<std::size_t>(room) ? count : static_cast<std::size_t>(room);
    std::memcpy(text + length, more, taken);
    length = static_cast<int16_t>(length + taken);
    text[length] = '\0';
}

}  // namespace torvane
