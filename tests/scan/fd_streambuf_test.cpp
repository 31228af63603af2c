// The document's output buffer: what PoDoFo's seek back over written bytes leaves, and a failed write's cause kept.
#include "scan/src/fd_streambuf.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ostream>
#include <string>

namespace pushscan::scan {
namespace {

std::string Contents(int fd) {
  std::string bytes(256, '\0');
  ssize_t n = pread(fd, bytes.data(), bytes.size(), 0);
  bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  return bytes;
}

TEST(FdStreamBuf, ASeekBackRewritesInPlaceAndTheEndStays) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int fd = fileno(file);
  FdStreamBuf buffer(fd);
  std::ostream out(&buffer);
  out << "1 0 obj<<>>endobj\n";
  std::streampos end = out.tellp();
  out.seekp(end - std::streamoff(7));
  out << "stream\n";  // what PoDoFo does to start a stream
  out << "data";
  out.flush();
  EXPECT_TRUE(out.good());
  EXPECT_EQ(buffer.Error(), 0);
  EXPECT_EQ(Contents(fd), "1 0 obj<<>>stream\ndata");
  std::fclose(file);
}

// A file-size limit makes the writes past 16 KiB fail (EFBIG); once it is
// lifted, a write would succeed again and leave a hole in the document.
TEST(FdStreamBuf, AFailedWriteKeepsItsCauseAndNothingIsWrittenAfterIt) {
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  int fd = fileno(file);
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  small.rlim_cur = 16 * 1024;
  std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  FdStreamBuf buffer(fd);
  std::ostream out(&buffer);
  out << std::string(100 * 1024, 'x');
  out.flush();
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &saved), 0);
  std::signal(SIGXFSZ, SIG_DFL);
  EXPECT_FALSE(out.good());
  EXPECT_EQ(buffer.Error(), EFBIG);
  out.clear();
  out << "more";
  out.flush();
  EXPECT_FALSE(out.good());
  EXPECT_EQ(buffer.Error(), EFBIG);
  EXPECT_EQ(lseek(fd, 0, SEEK_END), 16 * 1024);  // nothing after the failure
  std::fclose(file);
}

}  // namespace
}  // namespace pushscan::scan
