#pragma once

// The names AtomicFile works with, kept in one heap block per object.

#include <cstdint>

namespace torvane {

/// Views into a block from atomic_names_for: the file to replace, the file
/// written beside it, the name it takes once committed (DOS; empty
/// elsewhere), and the folder of them all ("." for a name without one).
struct AtomicNames {
    char* target;
    char* temporary;
    char* committed;
    char* folder;
};

/// The names for replacing `name`, in a block to release with heap_release.
/// With `resolve`, symbolic links in `name` are followed first (at most
/// `room` bytes). Null with errno when the heap or the resolution refused.
/// The temporary name is `.<name>.00000000.tmp`, its digits for
/// atomic_name_suffix to set; on DOS `<stem>.$$W`, and `<stem>.$$C` committed.
char* atomic_names_for(const char* name, bool resolve, int32_t room);

/// The names inside a block from atomic_names_for.
AtomicNames atomic_names(char* block);

/// Sets the temporary name's eight hexadecimal digits from `suffix`.
void atomic_name_suffix(const AtomicNames& names, uint32_t suffix);

}  // namespace torvane
