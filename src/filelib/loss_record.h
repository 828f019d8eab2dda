#pragma once

// What the library's own helpers read of a file object's loss record.

#include <torvane/filelib/buffered_file.h>

namespace torvane::detail {

/// The errno of the first loss recorded since the object's open, also one
/// that clear_error() has cleared since; 0 when none or without a block.
int first_loss_since_open(const BufferedFile& file);

}  // namespace torvane::detail
