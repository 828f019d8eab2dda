#pragma once

// Whether the file object lost a write at any time since its open.

#include <torvane/filelib/buffered_file.h>

namespace torvane::detail {

/// True when a write through the object's own calls fell short or failed
/// since the open, also when the program has seen the loss since. Until the
/// object keeps such a record, the loss its flags still show.
inline bool loss_ever_recorded(const BufferedFile& file) {
    return file.error();
}

}  // namespace torvane::detail
