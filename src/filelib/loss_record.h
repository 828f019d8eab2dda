#pragma once

// What the library's own helpers read of a file object's loss record.

#include <torvane/filelib/buffered_file.h>

namespace torvane::detail {

/// True when the object owns a block and a loss was recorded since its open,
/// also one that clear_error() has cleared since.
bool loss_ever_recorded(const BufferedFile& file);

}  // namespace torvane::detail
