#pragma once

#include <dirent.h>

namespace torvane::testing {

/// The descriptors this process holds open now, to show that none leaked.
inline int open_descriptors() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    while (const dirent* entry = ::readdir(dir)) {
        count += entry->d_name[0] != '.' ? 1 : 0;
    }
    ::closedir(dir);
    return count;
}

}  // namespace torvane::testing
