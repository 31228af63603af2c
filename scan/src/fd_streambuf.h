// A std::streambuf that writes to a file descriptor and keeps the cause of its first failure (private to scan/).
#pragma once

#include <streambuf>
#include <vector>

namespace pushscan::scan {

// Writes go to fd (not owned) through a buffer; seeking flushes it first.
// After a failed write every later one fails too, so that a document is never
// taken as whole after a hole; Error() is that write's errno (EIO when the
// system gave none), 0 while all went well.
class FdStreamBuf final : public std::streambuf {
 public:
  explicit FdStreamBuf(int fd);
  int Error() const { return error_; }

 protected:
  int_type overflow(int_type ch) override;
  int sync() override;
  pos_type seekoff(off_type offset, std::ios_base::seekdir dir,
                   std::ios_base::openmode which) override;
  pos_type seekpos(pos_type position, std::ios_base::openmode which) override;

 private:
  bool Drain();
  void Failed();
  int fd_;
  int error_ = 0;
  std::vector<char> buffer_;
};

}  // namespace pushscan::scan
