// The names AtomicFile works with.

#include "src/filelib/atomic_names.h"

#include <cstddef>
#include <cstring>

#include "src/common/heap.h"
#include "src/filelib/platform_file.h"

namespace torvane {
namespace {

#if defined(_WIN32) || defined(TORVANE_DOS)
bool separator(char c) {
    return c == '/' || c == '\\' || c == ':';
}
#else
bool separator(char c) {
    return c == '/';
}
#endif

// Where the last part of the path starts.
size_t base_start(const char* path) {
    size_t start = 0;
    for (size_t i = 0; path[i] != '\0'; ++i) {
        if (separator(path[i])) {
            start = i + 1;
        }
    }
    return start;
}

constexpr char temporary_tail[] = ".00000000.tmp";
constexpr size_t suffix_digits = 8;

// Appends `text` of `n` bytes at `to`, returning the end.
char* put(char* to, const char* text, size_t n) {
    std::memcpy(to, text, n);
    return to + n;
}

// DOS: the first eight characters of the name before any dot.
size_t dos_stem(const char* base) {
    size_t n = 0;
    while (n < 8 && base[n] != '\0' && base[n] != '.') {
        ++n;
    }
    return n;
}

}  // namespace

char* atomic_names_for(const char* name, bool resolve, int32_t room) {
    char* scratch = nullptr;
    if (resolve) {
        scratch = static_cast<char*>(heap_allocate(static_cast<size_t>(room)));
        if (scratch == nullptr) {
            return nullptr;
        }
        if (platform_replace.resolve(name, scratch, room) < 0) {
            heap_release(scratch);
            return nullptr;
        }
        name = scratch;
    }
    const size_t length = std::strlen(name);
    const size_t folder = base_start(name);
    // The target, the temporary and committed names, the folder: each at most
    // the name and a tail, with its zero.
    auto* block = static_cast<char*>(heap_allocate(4 * (length + sizeof temporary_tail + 2)));
    if (block == nullptr) {
        heap_release(scratch);
        return nullptr;
    }
    char* to = put(block, name, length + 1);
    const char* base = name + folder;
    to = put(to, name, folder);
    if (platform_rename_replaces) {
        *to++ = '.';
        to = put(to, base, length - folder);
        to = put(to, temporary_tail, sizeof temporary_tail);
        *to++ = '\0';  // no committed name
    } else {
        const size_t stem = dos_stem(base);
        to = put(to, base, stem);
        to = put(to, ".$$W", 5);
        to = put(to, name, folder);
        to = put(to, base, stem);
        to = put(to, ".$$C", 5);
    }
    if (folder == 0) {
        put(to, ".", 2);
    } else {
        // "/" stays "/"; "a/b" gives "a/", which names the same folder.
        put(to, name, folder);
        to[folder] = '\0';
    }
    heap_release(scratch);
    return block;
}

AtomicNames atomic_names(char* block) {
    AtomicNames names{};
    names.target = block;
    names.temporary = names.target + std::strlen(names.target) + 1;
    names.committed = names.temporary + std::strlen(names.temporary) + 1;
    names.folder = names.committed + std::strlen(names.committed) + 1;
    return names;
}

void atomic_name_suffix(const AtomicNames& names, uint32_t suffix) {
    static constexpr char digits[] = "0123456789abcdef";
    char* at = names.temporary + std::strlen(names.temporary) - (sizeof temporary_tail - 2);
    for (size_t i = 0; i < suffix_digits; ++i) {
        at[i] = digits[(suffix >> (28 - 4 * i)) & 0xFU];
    }
}

}  // namespace torvane
