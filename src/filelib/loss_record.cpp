// The file object's loss record: the errno of the first write since the open,
// or since clear_error(), that did not reach the file. It lives in the block's
// prefix, which only the object's own calls touch.

#include "src/filelib/loss_record.h"

#include <cerrno>
#include <cstdint>

#include <torvane/filelib/buffered_file.h>
#include <torvane/filelib/file_block.h>
#include "src/filelib/block_prefix.h"

namespace torvane {
namespace {

// The one test of a loss, which error(), flush(), sync() and close_checked()
// make: the record of an owned block, 0 when none.
int recorded_loss(const FileBlock* block) {
    return detail::block_prefix(block)->loss;
}

}  // namespace

bool BufferedFile::write_pending_bytes() {
    if (block_flush(block_) == 0) {
        return true;
    }
    record_loss(errno);
    return false;
}

// A failure that left no reason behind still counts: EIO stands for it.
void BufferedFile::record_loss(int reason) {
    if (!owns_block()) {
        return;
    }
    if (reason == 0) {
        reason = EIO;
    }
    detail::BlockPrefix* prefix = detail::block_prefix(block_);
    if (prefix->loss == 0) {
        prefix->loss = static_cast<int16_t>(reason);
    }
    if (prefix->first_loss == 0) {
        prefix->first_loss = static_cast<uint8_t>(reason);
    }
}

int16_t BufferedFile::report_loss() const {
    const int loss = owns_block() ? recorded_loss(block_) : 0;
    if (loss == 0) {
        return 0;
    }
    errno = loss;
    return -1;
}

bool BufferedFile::error() const {
    if (!owns_block()) {
        return false;
    }
    return recorded_loss(block_) != 0 || (block_->flags & FB_ERROR) != 0;
}

void BufferedFile::clear_error() {
    if (owns_block()) {
        detail::block_prefix(block_)->loss = 0;
        block_->flags &= static_cast<uint8_t>(~(FB_ERROR | FB_EOF));
    }
}

int detail::first_loss_since_open(const BufferedFile& file) {
    const FileBlock* block = file.block();
    return block != nullptr ? block_prefix(block)->first_loss : 0;
}

}  // namespace torvane
