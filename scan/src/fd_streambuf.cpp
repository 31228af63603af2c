// A buffered output stream over a file descriptor whose first failure's errno is kept.
#include "scan/src/fd_streambuf.h"

#include <unistd.h>

#include <cerrno>

#include "scan/src/fd_write.h"

namespace pushscan::scan {
namespace {

// Gathers output in a buffer that Drain writes to the descriptor when it is full, on a flush and
// before a seek. The first error is kept in error_ and makes each later Drain fail. Destruction
// writes nothing, so the owner must flush before trusting Error().
constexpr std::size_t kBufferBytes = 64 * 1024;

}  // namespace

FdStreamBuf::FdStreamBuf(int fd) : fd_(fd), buffer_(kBufferBytes) {
  setp(buffer_.data(), buffer_.data() + buffer_.size());
}

void FdStreamBuf::Failed() {
  if (error_ == 0) error_ = errno != 0 ? errno : EIO;
}

bool FdStreamBuf::Drain() {
  std::size_t pending = static_cast<std::size_t>(pptr() - pbase());
  // The buffer is emptied even after an error, so bytes still pending then are dropped.
  setp(buffer_.data(), buffer_.data() + buffer_.size());
  if (error_ != 0) return false;
  // Cleared so that a write that fails without setting errno becomes EIO, not some older error.
  errno = 0;
  if (pending > 0 && !WriteAll(fd_, buffer_.data(), pending)) Failed();
  return error_ == 0;
}

FdStreamBuf::int_type FdStreamBuf::overflow(int_type ch) {
  if (!Drain()) return traits_type::eof();
  // Drain has just made room for ch. An eof here means flush only, and not_eof turns it into a
  // success value.
  if (!traits_type::eq_int_type(ch, traits_type::eof())) {
    *pptr() = traits_type::to_char_type(ch);
    pbump(1);
  }
  return traits_type::not_eof(ch);
}

int FdStreamBuf::sync() { return Drain() ? 0 : -1; }

FdStreamBuf::pos_type FdStreamBuf::seekoff(off_type offset, std::ios_base::seekdir dir,
                                           std::ios_base::openmode which) {
  const pos_type failed(off_type(-1));
  // Buffered bytes belong before the new position, so they go out first; even tellp, which arrives
  // here, flushes.
  if (!(which & std::ios_base::out) || !Drain()) return failed;
  int whence = dir == std::ios_base::beg   ? SEEK_SET
               : dir == std::ios_base::cur ? SEEK_CUR
                                           : SEEK_END;
  errno = 0;
  off_t at = lseek(fd_, offset, whence);
  if (at < 0) {
    // A failed seek sticks like a failed write: on a pipe, one tellp ends the stream.
    Failed();
    return failed;
  }
  return pos_type(at);
}

FdStreamBuf::pos_type FdStreamBuf::seekpos(pos_type position, std::ios_base::openmode which) {
  return seekoff(off_type(position), std::ios_base::beg, which);
}

}  // namespace pushscan::scan
