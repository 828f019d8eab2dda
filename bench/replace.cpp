// Replacing a 64 KiB file of records: through AtomicFile, and by hand over the
// system calls with the same steps in the same order (the name followed, a
// new file made exclusively, sixteen writes of 4,096 bytes, the old file's
// owner and mode given, fsync, close, rename, the folder opened and synced).
//
//     bench_replace <folder> <rounds>      one replacement each way per round,
//                                          in turn; prints the median ratio
//     bench_replace <folder> library|hand  one replacement, for strace
//
// Rounds of one replacement each, interleaved, since sync latency on a shared
// disk changes too much over a round of many.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <torvane/filelib/atomic_file.h>

namespace {

constexpr int page = 4096;
constexpr int pages = 16;

std::string records_page(char letter) {
    std::string bytes;
    while (bytes.size() < page) {
        bytes += std::string(31, letter) + "\n";
    }
    return bytes;
}

bool by_library(const std::string& name, const std::string& bytes) {
    torvane::AtomicFile atomic = torvane::AtomicFile::begin(name.c_str());
    for (int i = 0; i < pages; ++i) {
        atomic.file().write(bytes.data(), page);
    }
    return atomic.commit() == 0;
}

bool by_hand(const std::string& name, const std::string& bytes) {
    struct stat old {};
    if (::stat(name.c_str(), &old) != 0) {
        return false;
    }
    char target[PATH_MAX];
    if (::realpath(name.c_str(), target) == nullptr) {
        return false;
    }
    const std::string folder(target, std::strrchr(target, '/') + 1);
    const std::string temporary = folder + "." + (std::strrchr(target, '/') + 1) + ".12345678.tmp";
    const int fd = ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (int i = 0; i < pages; ++i) {
        ok = ok && ::write(fd, bytes.data(), page) == page;
    }
    struct stat now {};
    ok = ok && ::stat(target, &now) == 0 && ::fchown(fd, now.st_uid, now.st_gid) == 0 &&
         ::fchmod(fd, now.st_mode & 07777) == 0 && ::fsync(fd) == 0;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temporary.c_str(), target) != 0) {
        ::unlink(temporary.c_str());
        return false;
    }
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ok = dir >= 0 && ::fsync(dir) == 0;
    return ::close(dir) == 0 && ok;
}

double seconds_of(bool (*replace)(const std::string&, const std::string&), const std::string& name,
                  const std::string& bytes) {
    const auto start = std::chrono::steady_clock::now();
    if (!replace(name, bytes)) {
        std::perror("replace failed");
        std::exit(1);
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_replace <folder> <rounds>|library|hand\n");
        return 2;
    }
    const std::string name = std::string(argv[1]) + "/records";
    const std::string bytes = records_page('r');
    // The file to replace, made once.
    FILE* seed = std::fopen(name.c_str(), "a");
    if (seed == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    std::fclose(seed);
    const std::string mode = argv[2];
    if (mode == "library" || mode == "hand") {
        return (mode == "library" ? by_library : by_hand)(name, bytes) ? 0 : 1;
    }
    const int rounds = std::atoi(argv[2]);
    std::vector<double> library;
    std::vector<double> hand;
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
        // The first way of a round alternates, so that neither always follows the other.
        double a = 0;
        double b = 0;
        if (round % 2 == 0) {
            a = seconds_of(by_library, name, bytes);
            b = seconds_of(by_hand, name, bytes);
        } else {
            b = seconds_of(by_hand, name, bytes);
            a = seconds_of(by_library, name, bytes);
        }
        library.push_back(a);
        hand.push_back(b);
        ratios.push_back(a / b);
    }
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf(
        "%d rounds: AtomicFile %.0f us, by hand %.0f us (medians), median ratio %.3f [%.2f-%.2f]\n",
        rounds, median(library) * 1e6, median(hand) * 1e6, median(ratios), *lowest, *highest);
    return 0;
}
