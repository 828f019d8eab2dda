// Replacing a file through a new one beside it.

#include <torvane/filelib/atomic_file.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "src/common/heap.h"
#include "src/filelib/atomic_names.h"
#include "src/filelib/block_internal.h"
#include "src/filelib/loss_record.h"
#include "src/filelib/platform_file.h"

namespace torvane {
namespace {

enum : uint8_t { no_file, writing, finished };

// The bytes a resolved name may take, the zero included.
#if defined(TORVANE_DOS)
constexpr int32_t path_room = 80;
#else
constexpr int32_t path_room = 4096;
#endif

// A different number on every call and, through the addresses that the
// system places anew for each process, in every process; no system call. A
// name that another file took is tried again with the next.
uint32_t next_suffix(const void* seed) {
    static uint32_t counter = 0;
    const int here = 0;
    uint32_t mixed = (static_cast<uint32_t>(reinterpret_cast<uintptr_t>(seed)) ^
                      static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&here) >> 4)) +
                     0x9E3779B9U * ++counter;
    mixed ^= mixed >> 16;
    mixed *= 0x85EBCA6BU;
    return mixed ^ (mixed >> 13);
}

constexpr int suffix_tries = 64;

}  // namespace

AtomicFile AtomicFile::begin(const char* name, int32_t buffer_size) {
    AtomicFile atomic;
    if (buffer_size < 0 || buffer_size > INT16_MAX) {
        errno = EINVAL;
        return atomic;
    }
    name = block_path(name);
    PlatformFileStatus status{};
    if (platform_replace.status(name, &status) != 0) {
        return atomic;
    }
    if (status.kind == PlatformKind::directory || status.kind == PlatformKind::other) {
        errno = status.kind == PlatformKind::directory ? EISDIR : EINVAL;
        return atomic;
    }
    atomic.names_ = atomic_names_for(name, status.kind == PlatformKind::regular, path_room);
    if (atomic.names_ == nullptr) {
        return atomic;
    }
    atomic.file_ = BufferedFile(static_cast<uint16_t>(buffer_size));
    if (!atomic.file_.owns_block()) {
        return atomic;
    }
    // A file that replaces one is private until commit() gives it the old
    // file's mode; a new name gets what a create gives.
    const uint16_t mode = status.kind == PlatformKind::regular ? 0600 : 0666;
    const AtomicNames names = atomic_names(atomic.names_);
    int16_t handle = -1;
    if (platform_rename_replaces) {
        for (int tries = 0; handle < 0 && tries < suffix_tries; ++tries) {
            atomic_name_suffix(names, next_suffix(atomic.names_));
            handle = platform_replace.create_new(names.temporary, mode);
            if (handle < 0 && errno != EEXIST) {
                break;
            }
        }
    } else if (platform_file.exists(names.committed)) {
        errno = EEXIST;  // a commit that stopped halfway: recover() first
    } else {
        handle = platform_replace.create_new(names.temporary, mode);
    }
    if (block_adopt(atomic.file_.block_, handle, FB_ACCESS_READWRITE) != 0) {
        atomic.file_.close();
        return atomic;
    }
    atomic.block_ = atomic.file_.block_;
    atomic.handle_ = handle;
    atomic.state_ = writing;
    return atomic;
}

AtomicFile::~AtomicFile() {
    abandon();
    heap_release(names_);
}

AtomicFile::AtomicFile(AtomicFile&& other) noexcept
    : file_(static_cast<BufferedFile&&>(other.file_)),
      block_(other.block_),
      names_(other.names_),
      handle_(other.handle_),
      failed_(other.failed_),
      state_(other.state_) {
    other.names_ = nullptr;
    other.block_ = nullptr;
    other.state_ = no_file;
}

AtomicFile& AtomicFile::operator=(AtomicFile&& other) noexcept {
    if (this != &other) {
        abandon();
        heap_release(names_);
        file_ = static_cast<BufferedFile&&>(other.file_);
        block_ = other.block_;
        names_ = other.names_;
        handle_ = other.handle_;
        failed_ = other.failed_;
        state_ = other.state_;
        other.names_ = nullptr;
        other.block_ = nullptr;
        other.state_ = no_file;
    }
    return *this;
}

void AtomicFile::discard() {
    file_.close();
    platform_file.remove(atomic_names(names_).temporary);
}

int16_t AtomicFile::fail(AtomicStep step, bool discarding) {
    const int reason = errno;
    if (discarding) {
        discard();
    }
    failed_ = step;
    errno = reason;
    return -1;
}

int16_t AtomicFile::commit() {
    if (state_ != writing) {
        errno = state_ == no_file ? EBADF : EINVAL;
        return -1;
    }
    state_ = finished;
    failed_ = AtomicStep::none;
    // The address alone could be a later block's; the handle must match too.
    const FileBlock* const owned = file_.block();
    if (owned == nullptr || owned != block_ || owned->handle != handle_) {
        errno = EBADF;
        return fail(AtomicStep::write, true);
    }
    // The flush gives the record's errno; a loss the program cleared since
    // still fails, with the errno of the first.
    if (file_.flush() != 0) {
        return fail(AtomicStep::write, true);
    }
    const int lost = detail::first_loss_since_open(file_);
    if (lost != 0) {
        errno = lost;
        return fail(AtomicStep::write, true);
    }
    const AtomicNames names = atomic_names(names_);
    if (keep_owner_and_mode(names.target) != 0) {
        return fail(AtomicStep::write, true);
    }
    if (file_.sync() != 0) {
        return fail(AtomicStep::sync, true);
    }
    // Windows cannot rename an open file, and DOS commits the entry here.
    if (file_.close_checked() != 0) {
        return fail(AtomicStep::sync, true);
    }
    if (platform_rename_replaces) {
        if (platform_replace.rename(names.temporary, names.target) != 0) {
            return fail(AtomicStep::rename, true);
        }
    } else if (put_in_place(names.temporary, names.committed, names.target) != 0) {
        return -1;
    }
    if (platform_replace.sync_directory(names.folder) != 0) {
        return fail(AtomicStep::directory_sync, false);
    }
    return 0;
}

// The old file's owner first: a change of owner clears the set-user-ID bits
// that the mode then sets. An owner the process may not give is left, then
// the group alone is tried.
int16_t AtomicFile::keep_owner_and_mode(const char* target) const {
    PlatformFileStatus status{};
    if (platform_replace.status(target, &status) != 0) {
        return -1;
    }
    if (status.kind != PlatformKind::regular) {
        return 0;  // gone meanwhile: the new file keeps the mode of a new name
    }
    if (platform_replace.set_owner(handle_, status.owner, status.group) != 0) {
        if (errno != EPERM || (platform_replace.set_owner(handle_, UINT32_MAX, status.group) != 0 &&
                               errno != EPERM)) {
            return -1;
        }
    }
    return platform_replace.set_mode(handle_, status.mode);
}

// DOS: the file goes to its committed name, the old one is deleted and the
// committed file renamed to the name. recover() finishes the last step when
// the machine stopped before it.
int16_t AtomicFile::put_in_place(const char* temporary, const char* committed, const char* target) {
    if (platform_replace.rename(temporary, committed) != 0) {
        return fail(AtomicStep::rename, true);
    }
    platform_file.remove(target);
    if (platform_replace.rename(committed, target) != 0) {
        // With the old file still there the name is as it was; without it,
        // the committed file is all that is left, for recover().
        const int reason = errno;
        if (platform_file.exists(target)) {
            platform_file.remove(committed);
        }
        errno = reason;
        return fail(AtomicStep::rename, false);
    }
    return 0;
}

void AtomicFile::abandon() {
    if (state_ == writing) {
        discard();
        state_ = finished;
    }
}

int16_t AtomicFile::recover(const char* name) {
    if (platform_rename_replaces) {
        return 0;
    }
    char* const owned = atomic_names_for(block_path(name), false, path_room);
    if (owned == nullptr) {
        return -1;
    }
    const AtomicNames names = atomic_names(owned);
    int16_t result = 0;
    platform_file.remove(names.temporary);
    if (platform_file.exists(names.committed)) {
        if (platform_file.exists(names.target)) {
            platform_file.remove(names.committed);
        } else if (platform_replace.rename(names.committed, names.target) != 0) {
            result = -1;
        }
    }
    if (result == 0 &&
        (platform_file.exists(names.temporary) || platform_file.exists(names.committed))) {
        errno = EACCES;  // a removal the system refused
        result = -1;
    }
    heap_release(owned);
    return result;
}

}  // namespace torvane
