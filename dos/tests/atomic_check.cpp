// DOSATOM.COM: replacing a file through AtomicFile on DOS, where no rename
// replaces a file: the new file is written as RECORDS.$$W, committed, renamed
// to RECORDS.$$C, the old file deleted and RECORDS.$$C renamed to RECORDS.DAT.
// Replace and abandon with the old bytes checked, begin refused while a
// temporary name is taken, recover() with each temporary name left behind,
// and a commit stopped by a refused DOS call (a stand-in for the platform
// file's INT 21h call and rename) at the commit and at the last rename.

#include "dos/tests/check.h"

#include <torvane/filelib/atomic_file.h>
#include "src/filelib/platform_file.h"

using namespace torvane;

namespace {

constexpr const char* name = "RECORDS.DAT";
constexpr const char* writing = "RECORDS.$$W";
constexpr const char* committed = "RECORDS.$$C";

char bytes[64];

bool make(const char* file, const char* text) {
    BufferedFile made = BufferedFile::create(file, FB_ACCESS_READWRITE, 512);
    made.write(text, static_cast<int32_t>(std::strlen(text)));
    return made.close_checked() == 0;
}

// The file holds exactly `text`.
bool holds(const char* file, const char* text) {
    BufferedFile read = BufferedFile::open(file, FB_ACCESS_READ, 512);
    if (read.block() == nullptr) {
        return false;
    }
    const int32_t got = read.read_count(bytes, sizeof bytes);
    return got == static_cast<int32_t>(std::strlen(text)) && std::memcmp(bytes, text, got) == 0;
}

bool exists(const char* file) {
    return platform_file.exists(file);
}

void clean() {
    delete_if_exists(name);
    delete_if_exists(writing);
    delete_if_exists(committed);
}

int16_t replace_with(const char* text) {
    AtomicFile atomic = AtomicFile::begin(name, 512);
    atomic.file().write(text, static_cast<int32_t>(std::strlen(text)));
    return atomic.commit();
}

// Refuses the n-th call of one INT 21h function (error 5, access denied).
uint8_t refused_function = 0;
int refused_at = 0;

bool refusing_call(DosRegisters& r) {
    if (r.ax >> 8 == refused_function && --refused_at == 0) {
        r.ax = 0x05;
        return true;
    }
    return dos_call(r);
}

DosResult refusing_rename(const char* from, const char* to) {
    if (--refused_at == 0) {
        return {0x05, true};
    }
    return dos_rename_file(from, to);
}

void replace_and_abandon() {
    dos_check::begin("replace");
    clean();
    CHECK(make(name, "old"));
    {
        AtomicFile atomic = AtomicFile::begin(name, 512);
        CHECK(atomic.file().block() != nullptr);
        CHECK(exists(writing));
        atomic.file().write("new records", 11);
        CHECK(holds(name, "old"));
        CHECK(atomic.commit() == 0);
        CHECK(atomic.failed_step() == AtomicStep::none);
    }
    CHECK(holds(name, "new records"));
    CHECK(!exists(writing) && !exists(committed));

    dos_check::begin("a new name");
    clean();
    CHECK(replace_with("first") == 0);
    CHECK(holds(name, "first"));

    dos_check::begin("abandon");
    {
        AtomicFile atomic = AtomicFile::begin(name, 512);
        atomic.file().write("lost", 4);
        atomic.abandon();
    }
    {
        AtomicFile atomic = AtomicFile::begin(name, 512);
        atomic.file().write("lost too", 8);
    }
    CHECK(holds(name, "first"));
    CHECK(!exists(writing) && !exists(committed));
}

void begin_refused_while_a_name_is_taken() {
    static const char* const taken_names[] = {writing, committed};
    for (const char* taken : taken_names) {
        dos_check::begin(taken);
        clean();
        CHECK(make(name, "old"));
        CHECK(make(taken, "left"));
        errno = 0;
        AtomicFile atomic = AtomicFile::begin(name, 512);
        CHECK(atomic.file().block() == nullptr && errno == EEXIST);
        CHECK(holds(name, "old") && holds(taken, "left"));
    }
}

void recover_each_name_left() {
    dos_check::begin("recover: committed, the name missing");
    clean();
    CHECK(make(committed, "new"));
    CHECK(AtomicFile::recover(name) == 0);
    CHECK(holds(name, "new") && !exists(committed));

    dos_check::begin("recover: committed, the name present");
    clean();
    CHECK(make(name, "old"));
    CHECK(make(committed, "new"));
    CHECK(AtomicFile::recover(name) == 0);
    CHECK(holds(name, "old") && !exists(committed));

    dos_check::begin("recover: writing");
    clean();
    CHECK(make(name, "old"));
    CHECK(make(writing, "half"));
    CHECK(AtomicFile::recover(name) == 0);
    CHECK(holds(name, "old") && !exists(writing));

    dos_check::begin("recover: nothing left");
    CHECK(AtomicFile::recover(name) == 0);
    CHECK(holds(name, "old"));
}

void commit_stopped() {
    // The commit (68h; 45h before DOS 3.3): the old file stays, the new goes.
    dos_check::begin("commit refused");
    clean();
    CHECK(make(name, "old"));
    refused_function = dos_version() >= 0x031E ? 0x68 : 0x45;
    refused_at = 1;
    platform_dos_call = refusing_call;
    CHECK(replace_with("new") == -1);
    platform_dos_call = dos_call;
    CHECK(errno == EACCES);
    CHECK(holds(name, "old") && !exists(writing) && !exists(committed));

    // The last rename, after the old file was deleted: RECORDS.$$C is all
    // there is, and recover() puts it under the name.
    dos_check::begin("last rename refused");
    refused_at = 2;
    platform_dos_rename = refusing_rename;
    {
        AtomicFile atomic = AtomicFile::begin(name, 512);
        atomic.file().write("new", 3);
        CHECK(atomic.commit() == -1);
        CHECK(atomic.failed_step() == AtomicStep::rename);
    }
    platform_dos_rename = dos_rename_file;
    CHECK(!exists(name) && holds(committed, "new"));
    CHECK(AtomicFile::recover(name) == 0);
    CHECK(holds(name, "new") && !exists(committed));
}

}  // namespace

int main() {
    replace_and_abandon();
    begin_refused_while_a_name_is_taken();
    recover_each_name_left();
    commit_stopped();
    clean();
    return dos_check::summary();
}
