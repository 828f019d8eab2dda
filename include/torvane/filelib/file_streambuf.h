#pragma once

/// @file
/// iostreams over a file object: a std::streambuf whose get and put areas are
/// the block's own buffer. Not in the DOS build, which has no `<streambuf>`.

#include <ios>
#include <streambuf>

#include <torvane/common/export.h>
#include <torvane/filelib/buffered_file.h>

namespace torvane {

/// A std::streambuf over a BufferedFile that outlives it, so that
/// std::istream and std::ostream formatting, std::getline and `>>` work on a
/// Torvane file without a second buffer: the get and put areas are the
/// block's buffer. They are handed back to the block at every underflow,
/// overflow, sync and seek and at destruction; between those the block's
/// fields lag behind the stream, so call the BufferedFile directly only after
/// pubsync() (or a seek), and the stream again only afterwards. Reading after
/// writing writes the pending bytes first, as the object's read() does.
/// sync() is the object's flush(): a loss recorded (the guide's 'Losses')
/// makes it fail, which the stream shows as badbit (std::flush, std::endl, or
/// the stream's close of the output). seekoff and seekpos are the object's
/// seek() and tell(), one position for reading and writing. Over
/// BufferedFile::standard_input() and standard_output() it stands in for
/// std::cin and std::cout, with the ordering those declarations give.
class TORVANE_API FileStreamBuf : public std::streambuf {
public:
    /// Streams over `file`, which must outlive the stream buffer.
    explicit FileStreamBuf(BufferedFile& file);
    /// Hands the areas back; writes nothing (the file's own close does).
    ~FileStreamBuf() override;
    /// Not copyable: the areas belong to one file's buffer.
    FileStreamBuf(const FileStreamBuf&) = delete;
    /// Not copyable: the areas belong to one file's buffer.
    FileStreamBuf& operator=(const FileStreamBuf&) = delete;

protected:
    /// Hands the areas back, then the unread bytes as peek() gives them
    /// (pending bytes written first, a fill only when none is left); EOF at
    /// the end of the file or on a failure.
    int_type underflow() override;
    /// Hands the areas back and stores `c` as put() does, after writing a full
    /// buffer; EOF when the bytes could not be written.
    int_type overflow(int_type c) override;
    /// Hands the areas back and flushes: 0, or -1 while a loss is recorded.
    int sync() override;
    /// Hands the areas back, then seek() and tell(); -1 when either failed.
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction,
                     std::ios_base::openmode which) override;
    /// seekoff() from the start.
    pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

private:
    /// Moves what the stream took from the get area and put in the put area
    /// into the block's fields, and leaves both areas empty.
    void hand_back();

    BufferedFile& file_;
};

}  // namespace torvane
