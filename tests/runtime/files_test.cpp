// Files, paths and temporary files: joining, open modes, transfers, positions, removal, temp files.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>

#include "runtime/files.h"
#include "tests/runtime/temp_dir.h"

namespace pushscan {
namespace {

// Pins the return codes of the file helpers together with what each call leaves behind: the
// caller's buffer, the file on disk or the stream position. The tables sit at the limits, where
// one character more or one unknown mode turns success into a refusal. The FilesTest fixture
// writes and reads files through the standard library, past the helpers under test, so a stream
// has to be closed before its content is compared. Within a stream test the order of calls
// matters, because each seek, read or write starts from the position the one before it left.
struct JoinCase {
  const char* directory;
  const char* name;
  // Counts the terminator: "/tmp/a" has 6 characters and needs 7 here, while the expected result
  // is the 6 without it.
  int outSize;
  int expected;
  const char* path;  // what out holds afterwards
};

// A refused join still leaves a terminated text in out, holding the pieces that fitted. With
// "/tmp" and "a" in 6 bytes, "/tmp/" and its terminator use up the room, so the name is dropped
// and the call returns kErrParam.
TEST(JoinPath, JoinsWithinTheBuffer) {
  const JoinCase cases[] = {
      {"/tmp", "a", 7, 6, "/tmp/a"},
      {"/tmp", "a", 6, kErrParam, "/tmp/"},  // no room for the terminator
      {"/tmp", "a", 5, kErrParam, "/tmp"},   // no room for the "/"
      {"/tmp", "a", 4, kErrParam, ""},       // the directory alone does not fit
      {"/tmp/", "a", 7, 6, "/tmp/a"},        // no second "/"
      {"/tmp", "/a", 8, 7, "/tmp//a"},       // the name as it stands
      {nullptr, "name", 5, 4, "name"},
      {nullptr, "name", 4, kErrParam, ""},
      {"", "a", 8, kErrParam, ""},
      {"/tmp", "", 8, kErrParam, "/tmp/"},
      {"/", "a", 3, 2, "/a"},
  };
  for (const auto& c : cases) {
    // Building a std::string from a null pointer is undefined, so the null directories of the
    // table are replaced by a word here.
    SCOPED_TRACE(std::string(c.directory ? c.directory : "(null)") + " + " + c.name + " in " +
                 std::to_string(c.outSize));
    char out[32];
    // With the buffer full of '#', a terminator that is missing or misplaced shows up as extra
    // characters in the text comparison below.
    std::memset(out, '#', sizeof out);
    EXPECT_EQ(JoinPath(c.directory, c.name, out, c.outSize), c.expected);
    EXPECT_STREQ(out, c.path);
  }
}

// These refusals differ from the ones in the table above: without a name or a positive size
// nothing is written at all, not even a terminator, so the old text survives.
TEST(JoinPath, RefusesMissingArgumentsWithOutUntouched) {
  char out[8] = "keep";
  EXPECT_EQ(JoinPath("/tmp", nullptr, out, 8), kErrParam);
  EXPECT_EQ(JoinPath("/tmp", "a", out, 0), kErrParam);
  EXPECT_EQ(JoinPath("/tmp", "a", out, -1), kErrParam);
  EXPECT_STREQ(out, "keep");
  EXPECT_EQ(JoinPath("/tmp", "a", nullptr, 8), kErrParam);
}

class FilesTest : public testing::TempDirTest {
 protected:
  void WriteFile(const std::string& name, const std::string& content) {
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the caller goes on to open it.
    std::ofstream(PathOf(name), std::ios::binary) << content;
  }
  std::string ReadFile(const std::string& name) {
    std::ifstream in(PathOf(name), std::ios::binary);
    // The empty braces make the end iterator. A file that cannot be opened reads as an empty
    // string, so a caller that must tell missing from empty needs Exists.
    return {std::istreambuf_iterator<char>(in), {}};
  }
};

// Read-write keeps the old content and overwrites from the start, so "xy" on "hello" gives
// "xyllo". Create empties the file first, and at-end begins at position 5 and extends it.
TEST_F(FilesTest, OpenModesOnAnExistingFile) {
  struct Case {
    std::int16_t mode;
    int position;       // where the stream starts
    const char* after;  // the file once "xy" is written there (mode 0: nothing written)
  };
  const Case cases[] = {
      {kOpenReadOnly, 0, "hello"},
      {kOpenReadWrite, 0, "xyllo"},
      {kOpenCreate, 0, "xy"},
      {kOpenAtEnd, 5, "helloxy"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    // Written anew for each mode, since the previous pass may have changed or emptied the file.
    WriteFile("f", "hello");
    std::FILE* stream = OpenStream(Dir(), "f", c.mode);
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(TellStream(stream), c.position);
    if (c.mode != kOpenReadOnly) {
      EXPECT_EQ(WriteStream(stream, "xy", 2), 2);
    }
    // Closing flushes the buffered "xy"; ReadFile opens the file separately and could miss it
    // before this.
    EXPECT_EQ(CloseStream(stream), 0);
    EXPECT_EQ(ReadFile("f"), c.after);
  }
}

// The two creating modes leave a new file behind, the two others leave none. The values 4 and -1
// stand for unknown modes, which must be refused without creating anything.
TEST_F(FilesTest, OpenModesOnAMissingFile) {
  struct Case {
    std::int16_t mode;
    bool opens;
  };
  const Case cases[] = {
      {kOpenReadOnly, false},
      {kOpenReadWrite, false},
      {kOpenCreate, true},
      {kOpenAtEnd, true},
      {4, false},
      {-1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    std::FILE* stream = OpenStream(Dir(), "missing", c.mode);
    EXPECT_EQ(stream != nullptr, c.opens);
    EXPECT_EQ(Exists("missing"), c.opens);
    if (stream != nullptr) {
      EXPECT_EQ(TellStream(stream), 0);
      CloseStream(stream);
    }
    // The next mode must find the name missing again. Removing a file that was never created is no
    // error, so this needs no condition.
    RemoveFileAt(Dir(), "missing");
  }
}

// The longest path that opens has 287 characters, counting the directory, the "/" between and the
// name; 288 are refused. The directory has to be shorter than that, or the unsigned subtraction
// below wraps.
TEST_F(FilesTest, OpenRefusesPathsThatDoNotFit) {
  // A name of "./" steps keeps every path component short.
  const std::size_t length = 287 - std::strlen(Dir()) - 1;
  // Each "./" adds two characters, so the start fixes the parity: for a length of 250 it is "/f",
  // for 251 it is "f". The path leads to the file f either way.
  std::string name287 = length % 2 == 0 ? "/f" : "f";
  while (name287.size() < length) name287.insert(0, "./");
  ASSERT_EQ(name287.size(), length);
  std::FILE* stream = OpenStream(Dir(), name287.c_str(), kOpenCreate);
  ASSERT_NE(stream, nullptr);
  CloseStream(stream);
  EXPECT_TRUE(Exists("f"));
  // The extra "/" makes the path one character longer and still names the same file, so length is
  // the sole reason for the refusal.
  const std::string name288 = "/" + name287;
  EXPECT_EQ(OpenStream(Dir(), name288.c_str(), kOpenCreate), nullptr);
  EXPECT_EQ(OpenStream(Dir(), nullptr, kOpenCreate), nullptr);
  EXPECT_EQ(OpenStream("", "f", kOpenCreate), nullptr);
}

// Positions run on through the test: 10 after the write, 2 and then 5 after the seeks, 8 after
// reading "567", 10 after the short read. The zero and negative counts in between must not move
// them. The seeks also separate writing from reading, which C requires on a stream open for both.
TEST_F(FilesTest, ReadWriteSeekTell) {
  std::FILE* stream = OpenStream(Dir(), "f", kOpenCreate);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(WriteStream(stream, "0123456789", 10), 10);
  EXPECT_EQ(WriteStream(stream, "x", 0), 0);
  EXPECT_EQ(WriteStream(stream, "x", -1), kErrIO);
  EXPECT_EQ(TellStream(stream), 10);
  EXPECT_EQ(SeekStream(stream, 2, kSeekFromStart), 0);
  EXPECT_EQ(SeekStream(stream, 3, kSeekFromCurrent), 0);
  EXPECT_EQ(TellStream(stream), 5);
  char buffer[16] = {};
  EXPECT_EQ(ReadStream(stream, buffer, 3), 3);
  EXPECT_STREQ(buffer, "567");
  EXPECT_EQ(ReadStream(stream, buffer, 0), 0);
  EXPECT_EQ(ReadStream(stream, buffer, -1), kErrIO);
  // Asks for 16 bytes at position 8 of 10 and gets the remaining "89"; a short count is a result
  // here, not an error.
  EXPECT_EQ(ReadStream(stream, buffer, 16), 2);  // short at the end of the file
  EXPECT_EQ(SeekStream(stream, -4, kSeekFromEnd), 0);
  EXPECT_EQ(TellStream(stream), 6);
  EXPECT_EQ(SeekStream(stream, 0, kSeekFromEnd), 0);
  EXPECT_EQ(TellStream(stream), 10);
  CloseStream(stream);
}

// An origin outside the three known ones and a target before the start both give kErrIO.
TEST_F(FilesTest, SeekRefusesUnknownOriginsAndBadPositions) {
  std::FILE* stream = OpenStream(Dir(), "f", kOpenCreate);
  ASSERT_NE(stream, nullptr);
  WriteStream(stream, "abcd", 4);
  for (int origin : {3, -1, 1000}) EXPECT_EQ(SeekStream(stream, 0, origin), kErrIO) << origin;
  EXPECT_EQ(SeekStream(stream, -1, kSeekFromStart), kErrIO);
  EXPECT_EQ(TellStream(stream), 4);  // a refused seek leaves the position
  CloseStream(stream);
}

// The length is 10 while the position stays at 3. Reading '3' afterwards shows that the stream
// really continues there, beyond what TellStream reports.
TEST_F(FilesTest, StreamLengthKeepsThePosition) {
  std::FILE* stream = OpenStream(Dir(), "f", kOpenCreate);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(GetStreamLength(stream), 0);
  WriteStream(stream, "0123456789", 10);
  SeekStream(stream, 3, kSeekFromStart);
  EXPECT_EQ(GetStreamLength(stream), 10);
  EXPECT_EQ(TellStream(stream), 3);
  char byte = 0;
  EXPECT_EQ(ReadStream(stream, &byte, 1), 1);
  EXPECT_EQ(byte, '3');
  CloseStream(stream);
}

// Success means that no such file is left, so removing it twice gives 0 both times. An empty or
// overlong name is a parameter error, while a directory is an I/O error and stays in place.
TEST_F(FilesTest, RemoveFileAt) {
  WriteFile("f", "x");
  EXPECT_EQ(RemoveFileAt(Dir(), "f"), 0);
  EXPECT_FALSE(Exists("f"));
  EXPECT_EQ(RemoveFileAt(Dir(), "f"), 0);  // already gone
  EXPECT_EQ(RemoveFileAt(Dir(), ""), kErrParam);
  EXPECT_EQ(RemoveFileAt(Dir(), std::string(300, 'n').c_str()), kErrParam);
  ASSERT_EQ(::mkdir(PathOf("d").c_str(), 0700), 0);
  EXPECT_EQ(RemoveFileAt(Dir(), "d"), kErrIO);  // not a file
  EXPECT_TRUE(Exists("d"));
}

// The name buffer is both input and output, so a refusal must leave the caller's prefix intact for
// another try. The long directory fails by one: 276 characters, a "/" and the 3 of "job" make 280.
TEST_F(FilesTest, CreateTempStreamRefusals) {
  struct Case {
    const char* directory;
    const char* name;
    std::int16_t mode;
  };
  const std::string longDirectory(276, 'd');
  const Case cases[] = {
      {"/tmp", "abcdefghijklmnopqrstuvwx", kOpenCreate},  // 24 characters
      {"/tmp", "job", kOpenReadOnly},
      {"/tmp", "job", kOpenAtEnd},
      {"", "job", kOpenCreate},
      {"/tmp", "", kOpenCreate},
      {longDirectory.c_str(), "job", kOpenCreate},  // over 279 with the name
      {"/nonexistent-directory-of-pushscan", "job", kOpenCreate},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.directory) + " " + c.name + " " + std::to_string(c.mode));
    char name[64];
    std::strcpy(name, c.name);
    EXPECT_EQ(CreateTempStream(c.directory, name, c.mode), nullptr);
    EXPECT_STREQ(name, c.name);  // left as it was
  }
  EXPECT_EQ(CreateTempStream("/tmp", nullptr, kOpenCreate), nullptr);
}

// On success the buffer holds the final name, the prefix plus 8 characters: "job" becomes 11 long.
// The caller's array must have room for these and the terminator.
TEST_F(FilesTest, CreateTempStreamMakesAUniquePrivateFile) {
  char first[32] = "job";
  std::FILE* stream = CreateTempStream(Dir(), first, kOpenCreate);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::strlen(first), 11u);
  EXPECT_EQ(std::strncmp(first, "job", 3), 0);
  struct stat info {};
  ASSERT_EQ(::stat(PathOf(first).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(WriteStream(stream, "data", 4), 4);
  // Goes back to the start to read the data just written; switching from writing to reading needs
  // a seek in any case.
  EXPECT_EQ(SeekStream(stream, 0, kSeekFromStart), 0);
  char back[5] = {};
  EXPECT_EQ(ReadStream(stream, back, 4), 4);  // open for reading too
  EXPECT_STREQ(back, "data");
  CloseStream(stream);

  // Starts from the same prefix again, so the two names can differ only in the added part. The
  // entry count at the end shows that no further file was left in the directory.
  char second[32] = "job";
  stream = CreateTempStream(Dir(), second, kOpenCreate);
  ASSERT_NE(stream, nullptr);
  EXPECT_STRNE(first, second);
  CloseStream(stream);
  EXPECT_EQ(Entries().size(), 2u);
}

// The limit is 23 characters: with the 8 added ones the name has 31, and the terminator fills the
// 32-byte array exactly.
TEST_F(FilesTest, CreateTempStreamTakesTheLongestName) {
  char name[32] = "abcdefghijklmnopqrstuvw";  // 23 characters
  std::FILE* stream = CreateTempStream(Dir(), name, kOpenCreate);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(std::strlen(name), 31u);
  EXPECT_TRUE(Exists(name));
  CloseStream(stream);
}

// Returns the number of characters printed, 5 for "n=42;". A null stream and a null format each
// give kErrIO.
TEST_F(FilesTest, PrintToStream) {
  std::FILE* stream = OpenStream(Dir(), "f", kOpenCreate);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(PrintToStream(stream, "%s=%d;", "n", 42), 5);
  CloseStream(stream);
  EXPECT_EQ(ReadFile("f"), "n=42;");
  EXPECT_EQ(PrintToStream(nullptr, "%d", 1), kErrIO);
  // The null format goes through a variable, so the format is not a literal; the two warnings
  // about that are turned off around the call.
  const char* noFormat = nullptr;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
  EXPECT_EQ(PrintToStream(stdout, noFormat), kErrIO);
#pragma GCC diagnostic pop
}

TEST(ProcessorClock, CountsMicrosecondsOfProcessorTime) {
  EXPECT_EQ(ClockTicksPerSecond(), 1000000);
  const std::int64_t before = ReadProcessorClock();
  // Volatile keeps the compiler from dropping the loop, whose sum is never used. Equal readings
  // pass too, so a coarse clock does not fail the test.
  volatile std::uint64_t sink = 0;
  for (int i = 0; i < 2000000; ++i) sink = sink + static_cast<std::uint64_t>(i);
  EXPECT_GE(before, 0);
  EXPECT_GE(ReadProcessorClock(), before);
}

// A refused selector sets the value to 0 instead of leaving it alone; the 77 put in beforehand
// makes that visible.
TEST(QueryRuntimeValue, OnlySelectorOne) {
  struct Case {
    int selector;
    int result;
    int value;
  };
  const Case cases[] = {{1, 0, 3}, {2, kErrParam, 0}, {0, kErrParam, 0}, {-1, kErrParam, 0}};
  for (const auto& c : cases) {
    int value = 77;
    EXPECT_EQ(QueryRuntimeValue(c.selector, &value), c.result) << c.selector;
    EXPECT_EQ(value, c.value) << c.selector;
  }
  EXPECT_EQ(QueryRuntimeValue(1, nullptr), kErrParam);
}

}  // namespace
}  // namespace pushscan
