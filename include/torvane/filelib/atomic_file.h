#pragma once

/// @file
/// Replacing a file as a whole: the old contents or the new, never a mix.

#include <cstdint>

#include <torvane/common/export.h>
#include <torvane/filelib/buffered_file.h>

namespace torvane {

/// The step of AtomicFile::commit() that failed.
enum class AtomicStep : uint8_t {
    none,    ///< nothing failed (also before the commit)
    write,   ///< the bytes, a loss recorded since begin(), the old file's status, mode or owner
    sync,    ///< putting the file's data on the medium, or closing it
    rename,  ///< putting the new file under the name
    directory_sync  ///< putting the folder's entry on the medium: the new contents are in place
};

/// A new version of a file, written beside it and put in its place whole (the
/// guide's 'Replacing a file'): begin() makes a temporary file in the folder
/// of the file to replace, file() writes it, commit() puts it under the name.
///
/// The temporary file is named `.<name>.<8 hex digits>.tmp` beside the file
/// (POSIX and Windows), so that a program killed while writing leaves a hidden
/// file of that form behind, never anything under the name itself. On DOS,
/// where names are 8.3 and no rename replaces a file, it is the name's first
/// eight characters with the extension `$$W` while written and `$$C` once
/// committed (`RECORDS.DAT`: `RECORDS.$$W`, `RECORDS.$$C`); recover() finishes
/// or removes what a program killed there left.
class TORVANE_API AtomicFile {
public:
    /// Makes the new file beside `name`: in the same folder, created
    /// exclusively under a name of its own (never an existing file opened),
    /// with mode 0600 when it replaces a file; a new name gets the mode a
    /// create gives (0666 under the umask and the folder's default ACL). The
    /// buffer size as the guide's 'Opening a file' says. A symbolic link is
    /// followed to its target, and the new file goes beside the target, so
    /// that the linked file is replaced where it lives. On failure file() owns
    /// no block, errno says why and nothing is created or changed: ENOENT for
    /// a missing folder or a dangling link, EACCES for a folder that may not
    /// be written, EISDIR for a folder as `name`, EINVAL for a FIFO, a device
    /// or a socket, ENAMETOOLONG when the
    /// temporary name does not fit (a name within a few characters of the
    /// system's limit), EEXIST on DOS when a temporary name is taken.
    static AtomicFile begin(const char* name, int32_t buffer_size = 0);

    /// Abandons this object unless it committed (abandon()).
    ~AtomicFile();
    /// Not copyable: one object owns the temporary file.
    AtomicFile(const AtomicFile&) = delete;
    /// Not copyable: one object owns the temporary file.
    AtomicFile& operator=(const AtomicFile&) = delete;
    /// Takes the other object's file; the other then has none (its commit()
    /// gives -1 with EBADF, as after a failed begin()).
    AtomicFile(AtomicFile&& other) noexcept;
    /// Abandons this object's file unless it committed, then takes the other's.
    AtomicFile& operator=(AtomicFile&& other) noexcept;

    /// The new file, open for reading and writing from its start: every call
    /// of BufferedFile works on it. A loss inside a block call on
    /// `file().block()` is that call's to report (the guide's 'Losses'):
    /// commit() puts the file in place without the lost bytes. Closing the
    /// object, or assigning another to it, leaves commit() nothing to put in
    /// place (EBADF).
    BufferedFile& file() { return file_; }

    /// Puts the new file under the name: flushes; gives it the old file's
    /// owner and group where the process may (root may; another user keeps
    /// its own, and the group only when it belongs to it) and the old file's
    /// permission bits (before the sync, so that they are on the medium with
    /// the data); puts the data on the medium; closes it; renames it over the
    /// name in one step; puts the folder's entry on the medium.
    ///
    /// 0 when every step succeeded. -1 with the failing step's errno
    /// otherwise, and failed_step() names it. A failure before the rename
    /// leaves the name exactly as it was and removes the new file. After the
    /// rename only the folder's sync can fail: the new contents are under the
    /// name then but possibly not on the medium (-1, `directory_sync`). A
    /// write lost at any time since begin() (the guide's 'Losses'), also one
    /// the program has cleared, fails the commit at `write` with the errno of
    /// the first loss; so does (EBADF) a file() that no longer owns begin()'s
    /// file. A second commit(), or one after abandon():
    /// -1 with EINVAL, nothing done.
    ///
    /// A file with other hard links is replaced under `name` by a new file;
    /// the other names keep the old contents. Extended attributes and ACLs
    /// are not carried over.
    ///
    /// Windows: there is no folder sync (the rename is written through, as
    /// MOVEFILE_WRITE_THROUGH asks); a name that another handle holds open
    /// without sharing deletion, the library's own opens among them, refuses
    /// the rename: -1 with EACCES at `rename`, the name as it was. DOS: five
    /// steps (commit, close, rename to the `$$C` name, delete the old file,
    /// rename to the name); a machine that stops between the delete and the
    /// last rename leaves the `$$C` file for recover(). When that last rename
    /// fails, the `$$C` file stays, for recover() again, and -1 comes with
    /// `rename`.
    int16_t commit();

    /// Closes and removes the new file; the name is untouched. Also after a
    /// failed commit, where nothing is left to remove. Does nothing once
    /// committed.
    void abandon();

    /// The step that made commit() fail; `none` before it and after success.
    AtomicStep failed_step() const { return failed_; }

    /// For a DOS program at its start: finishes a replacement of `name` that
    /// stopped inside commit(). A `$$C` file with `name` missing is renamed
    /// to `name`; a `$$C` file with `name` present is removed, and so is a
    /// `$$W` file. 0, or -1 with errno when a rename or removal failed. Where
    /// a rename replaces the file in one step (POSIX, Windows) nothing can be
    /// left half done: it does nothing and gives 0 (a killed program's file is
    /// a hidden `.<name>.<8 hex digits>.tmp` beside `name`, never `name`).
    static int16_t recover(const char* name);

private:
    AtomicFile() = default;
    /// Closes the file and removes it, without touching the state.
    void discard();
    /// Records the failed step, removing the file first with `discarding`;
    /// -1 with errno as it was.
    int16_t fail(AtomicStep step, bool discarding);
    /// Gives the open file the owner, group and mode of the file at `target`.
    int16_t keep_owner_and_mode(const char* target) const;
    /// DOS's three steps from the closed file to the name.
    int16_t put_in_place(const char* temporary, const char* committed, const char* target);

    BufferedFile file_{BufferedFile::NoBlock{}};
    FileBlock* block_ = nullptr;  ///< begin()'s block, to tell whether file_ still owns it
    char* names_ = nullptr;       ///< the names of the file, its temporary file and folder
    int16_t handle_ = -1;         ///< begin()'s handle, with block_
    AtomicStep failed_ = AtomicStep::none;
    uint8_t state_ = 0;  ///< no file, writing, or finished (committed, failed or abandoned)
};

}  // namespace torvane
