// Resource blocks and movable blocks: byte order, the reader's results and codes, block states.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include "runtime/memory_text.h"
#include "runtime/resources.h"
#include "tests/runtime/resource_file.h"

namespace pushscan {
namespace {

using testing::ResourceFile;

// Checks the resource readers and movable blocks against small files that ResourceFile builds in
// memory and writes to a temporary stream. A lookup goes from the directory pointer for a type to
// the directory, then to a block that starts with its length. On success the tests expect the
// status to hold a length or count, otherwise a code with a null result. The File and Data owners
// release streams and returned blocks at the end of a scope, while a MovableBlock made from a
// resource has to be unlocked and disposed of by hand.
struct CloseFile {
  void operator()(std::FILE* stream) const { std::fclose(stream); }
};
using File = std::unique_ptr<std::FILE, CloseFile>;

// Blocks handed out by the readers go back through FreeBlock, not delete. unique_ptr skips the
// deleter for null, so a failed read can be held in a Data too.
struct FreeData {
  void operator()(void* block) const { FreeBlock(block); }
};
using Data = std::unique_ptr<void, FreeData>;

// The null check comes first, so after a failed read the code passed as length is never turned
// into a string size.
std::string Text(const void* data, int length) {
  return data == nullptr
             ? std::string()
             : std::string(static_cast<const char*>(data), static_cast<std::size_t>(length));
}

// Copies the byte at the lowest address of a 16-bit 1: it is 1 when the low byte is stored first
// and 0 otherwise.
bool LittleEndianHost() {
  const std::uint16_t probe = 1;
  unsigned char first = 0;
  std::memcpy(&first, &probe, 1);
  return first == 1;
}

// The expected values are worked out from the machine's own order, so the same table holds on
// either kind of host. The codes 3 and -1 must be refused in either argument position.
TEST(NeedsByteSwap, ComparesOrderCodes) {
  const int host = LittleEndianHost() ? kByteOrderLittle : kByteOrderBig;
  const int other = host == kByteOrderLittle ? kByteOrderBig : kByteOrderLittle;
  struct Case {
    int a;
    int b;
    int expected;
  };
  const Case cases[] = {
      {kByteOrderHost, kByteOrderHost, 0},
      {host, kByteOrderHost, 0},
      {kByteOrderHost, host, 0},
      {other, kByteOrderHost, 1},
      {kByteOrderHost, other, 1},
      {kByteOrderBig, kByteOrderLittle, 1},
      {kByteOrderBig, kByteOrderBig, 0},
      {3, 0, kErrParam},
      {0, 3, kErrParam},
      {-1, 0, kErrParam},
      {0, -1, kErrParam},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NeedsByteSwap(c.a, c.b), c.expected) << c.a << " " << c.b;
  }
  EXPECT_EQ(NeedsByteSwap(kByteOrderLittle, kByteOrderHost), LittleEndianHost() ? 0 : 1);
}

// The eight bytes are compared whole, so bytes beyond the swapped items are checked as well: 2 x 3
// reverses the first six and must leave 7 and 8 alone. Item sizes 1, 3 and 8 and counts of 0 and
// -1 must change nothing.
TEST(SwapItems, ReversesTwoAndFourByteItems) {
  struct Case {
    int itemSize;
    int count;
    const char* expected;
  };
  const Case cases[] = {
      {4, 2, "\x04\x03\x02\x01\x08\x07\x06\x05"}, {4, 1, "\x04\x03\x02\x01\x05\x06\x07\x08"},
      {2, 3, "\x02\x01\x04\x03\x06\x05\x07\x08"}, {3, 2, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {1, 8, "\x01\x02\x03\x04\x05\x06\x07\x08"}, {8, 1, "\x01\x02\x03\x04\x05\x06\x07\x08"},
      {4, 0, "\x01\x02\x03\x04\x05\x06\x07\x08"}, {4, -1, "\x01\x02\x03\x04\x05\x06\x07\x08"},
  };
  for (const auto& c : cases) {
    // Rebuilt for each case because SwapItems works in place.
    unsigned char data[] = {1, 2, 3, 4, 5, 6, 7, 8};
    SwapItems(data, c.itemSize, c.count);
    EXPECT_EQ(std::memcmp(data, c.expected, 8), 0) << c.itemSize << " x " << c.count;
  }
  // Passes if the call returns: null data with a valid size and count must not be touched.
  SwapItems(nullptr, 4, 2);
}

// A file with the directory pointer for type 0 at byte 0 and for type 4 at byte 4.
ResourceFile TwoDirectoryFile() {
  ResourceFile file;
  // Blocks go in before the directories because the entries need their offsets. After the 16
  // pointer bytes the blocks start at 16, 25 and 33 (length field plus data), the first directory
  // at 38 and the second at 78.
  const auto a = file.AddBlock("alpha");
  const auto b = file.AddBlock("\x01\x02\x03\x04");  // data is never swapped
  const auto c = file.AddBlock("c");
  file.AddDirectory(0, {{0, 1, a}, {0, 2, b}, {7, 1, c}});
  file.AddDirectory(4, {{4, 9, c}});
  return file;
}

TEST(FindResourceBlock, FindsByTypeAndId) {
  struct Case {
    int type;
    int id;
    std::string data;
  };
  const Case cases[] = {{0, 1, "alpha"}, {0, 2, "\x01\x02\x03\x04"}, {4, 9, "c"}};
  // The ResourceFile is a temporary, which is enough because Open has already written its bytes to
  // the stream.
  File stream(TwoDirectoryFile().Open());
  ASSERT_NE(stream, nullptr);
  // One stream serves all the lookups, so a result must not depend on where the one before left
  // the file position.
  for (const auto& c : cases) {
    int status = 0;
    Data data(FindResourceBlock(stream.get(), c.type, c.id, &status));
    EXPECT_EQ(status, static_cast<int>(c.data.size())) << c.type << "/" << c.id;
    EXPECT_EQ(Text(data.get(), status), c.data) << c.type << "/" << c.id;
  }
  // The status pointer is optional; the block must still be returned without it.
  Data unreported(FindResourceBlock(stream.get(), 0, 1, nullptr));
  EXPECT_NE(unreported, nullptr);
}

TEST(FindResourceBlock, TheFirstMatchingEntryDecides) {
  ResourceFile file;
  const auto first = file.AddBlock("first");
  const auto second = file.AddBlock("second");
  // Both pairs repeat a type and id. For id 6 the first entry has offset -1, and the search must
  // end there as not found instead of going on to the usable second entry.
  file.AddDirectory(0, {{0, 5, first}, {0, 5, second}, {0, 6, -1}, {0, 6, second}});
  File stream(file.Open());
  int status = 0;
  Data data(FindResourceBlock(stream.get(), 0, 5, &status));
  EXPECT_EQ(Text(data.get(), status), "first");
  EXPECT_EQ(FindResourceBlock(stream.get(), 0, 6, &status), nullptr);
  EXPECT_EQ(status, kResourceNotFound);
}

// build changes a fresh file of 16 zero bytes; the lookup of type and id in it must then fail with
// expected.
struct FailureCase {
  const char* what;
  std::function<void(ResourceFile&)> build;
  int type;
  int id;
  int expected;
};

TEST(FindResourceBlock, FailureCodes) {
  // A one-entry directory followed by its block, the last thing in the file.
  const auto oneBlock = [](std::int32_t length, const std::string& data) {
    // Captures by copy because the lambda runs after oneBlock has returned, when its data
    // parameter may be gone.
    return [=](ResourceFile& f) {
      // A one-entry directory takes 16 bytes, 4 for the count and 12 for the entry, so the block
      // will land at the present size plus 16, here 32. Size() is read before AddDirectory grows
      // the file.
      f.AddDirectory(0, {{0, 1, static_cast<std::int32_t>(f.Size() + 16)}});
      f.AddBlockWithLength(length, data);
    };
  };
  const FailureCase cases[] = {
      {"id only matches",
       [](ResourceFile& f) {
         f.AddDirectory(0, {{3, 1, f.AddBlock("x")}});
       },
       0, 1, kResourceNotFound},
      {"type only matches",
       [](ResourceFile& f) {
         f.AddDirectory(0, {{0, 2, f.AddBlock("x")}});
       },
       0, 1, kResourceNotFound},
      {"negative type", [](ResourceFile&) {}, -1, 1, kErrParam},
      {"negative id", [](ResourceFile&) {}, 0, -1, kErrParam},
      {"pointer past the end", [](ResourceFile& f) { f.Truncate(2); }, 0, 1, kErrIO},
      {"negative directory offset", [](ResourceFile& f) { f.Int32At(0, -8); }, 0, 1, kErrIO},
      {"directory offset past the end", [](ResourceFile& f) { f.Int32At(0, 4000); }, 0, 1, kErrIO},
      {"count of zero", [](ResourceFile& f) { f.AddDirectoryWithCount(0, 0, {}); }, 0, 1, kErrSize},
      {"negative count", [](ResourceFile& f) { f.AddDirectoryWithCount(0, -3, {}); }, 0, 1,
       kErrSize},
      {"count above the table limit",
       [](ResourceFile& f) { f.AddDirectoryWithCount(0, kResourceEntryMax + 1, {}); }, 0, 1,
       kErrIO},
      {"largest count in a small file",
       [](ResourceFile& f) { f.AddDirectoryWithCount(0, kResourceEntryMax, {}); }, 0, 1, kErrIO},
      {"directory past the end",
       [](ResourceFile& f) {
         // Claims three entries, 36 bytes after the count, but only 24 are there.
         f.AddDirectoryWithCount(0, 3, {{0, 1, 16}, {0, 2, 16}});
       },
       0, 1, kErrIO},
      {"block length zero", oneBlock(0, ""), 0, 1, kErrSize},
      {"block length negative", oneBlock(-5, "abcde"), 0, 1, kErrSize},
      {"block past the end by one", oneBlock(6, "abcde"), 0, 1, kErrIO},
      {"block length at the maximum", oneBlock(0x7FFFFFFF, "abcde"), 0, 1, kErrIO},
      {"block offset past the end",
       [](ResourceFile& f) {
         f.AddDirectory(0, {{0, 1, 9000}});
       },
       0, 1, kErrIO},
      {"block length cut off",
       [](ResourceFile& f) {
         // The entry points at 32, where the length field is written next; cutting two bytes
         // leaves half of that field.
         f.AddDirectory(0, {{0, 1, static_cast<std::int32_t>(f.Size() + 16)}});
         f.Int32At(f.Size(), 5);
         f.Truncate(f.Size() - 2);
       },
       0, 1, kErrIO},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResourceFile file;
    c.build(file);
    File stream(file.Open());
    ASSERT_NE(stream, nullptr);
    // A preset that differs from the expected codes, so a call that fails without setting the
    // status is caught. It is set again before the second call, or the first call's code would
    // pass for the second's.
    int status = 12345;
    EXPECT_EQ(FindResourceBlock(stream.get(), c.type, c.id, &status), nullptr);
    EXPECT_EQ(status, c.expected);
    status = 12345;
    EXPECT_EQ(CopyResourceBlock(stream.get(), c.type, c.id, &status), nullptr);
    EXPECT_EQ(status, c.expected);
    // This call has no status argument, so null is its whole failure report.
    EXPECT_EQ(NewMovableFromResource(stream.get(), c.type, c.id), nullptr);
  }
}

TEST(FindResourceBlock, ABlockEndingTheFileIsRead) {
  ResourceFile file;
  // The block starts at 32 and its five data bytes end at 41, exactly the file size. The failure
  // table has the neighbouring case, a length of 6 over the same five bytes.
  file.AddDirectory(0, {{0, 1, static_cast<std::int32_t>(file.Size() + 16)}});
  file.AddBlock("abcde");
  File stream(file.Open());
  int status = 0;
  Data data(FindResourceBlock(stream.get(), 0, 1, &status));
  EXPECT_EQ(Text(data.get(), status), "abcde");
}

TEST(FindResourceBlock, NullStream) {
  int status = 0;
  EXPECT_EQ(FindResourceBlock(nullptr, 0, 0, &status), nullptr);
  EXPECT_EQ(status, kErrParam);
  EXPECT_EQ(CopyResourceBlock(nullptr, 0, 0, &status), nullptr);
  EXPECT_EQ(status, kErrParam);
  EXPECT_EQ(ReadResourceBlockAt(nullptr, 0, &status), nullptr);
  EXPECT_EQ(status, kErrParam);
  EXPECT_EQ(ReadResourceDirectory(nullptr, 0, &status), nullptr);
  EXPECT_EQ(status, kErrParam);
  EXPECT_EQ(NewMovableFromResource(nullptr, 0, 0), nullptr);
}

TEST(ReadResourceDirectory, EntriesInHostOrder) {
  ResourceFile file;
  // The second argument of the read below is the position of the pointer, byte 8, not the
  // directory's own offset, 16. The four different bytes of 0x01020304 show up any wrong byte
  // order, and the negative id must come through unchanged.
  file.AddDirectory(8, {{1, 2, 0x01020304}, {0x7FFFFFFF, -2, 300}});
  File stream(file.Open());
  int status = 0;
  Data table(ReadResourceDirectory(stream.get(), 8, &status));
  ASSERT_EQ(status, 2);
  const auto* entries = static_cast<const ResourceEntry*>(table.get());
  EXPECT_EQ(entries[0].type, 1);
  EXPECT_EQ(entries[0].id, 2);
  EXPECT_EQ(entries[0].blockOffset, 0x01020304);
  EXPECT_EQ(entries[1].type, 0x7FFFFFFF);
  EXPECT_EQ(entries[1].id, -2);
  EXPECT_EQ(entries[1].blockOffset, 300);
  EXPECT_EQ(ReadResourceDirectory(stream.get(), -1, &status), nullptr);
  EXPECT_EQ(status, kErrParam);
}

TEST(ReadResourceBlockAt, ReadsTheBlockAtAnOffset) {
  ResourceFile file;
  // The offset is that of the length field, not of the first data byte.
  const auto offset = file.AddBlock("payload");
  File stream(file.Open());
  int status = 0;
  Data data(ReadResourceBlockAt(stream.get(), offset, &status));
  EXPECT_EQ(Text(data.get(), status), "payload");
  // A negative offset given directly is a parameter error, whereas the same -1 inside a directory
  // entry counts as not found.
  EXPECT_EQ(ReadResourceBlockAt(stream.get(), -1, &status), nullptr);
  EXPECT_EQ(status, kErrParam);
}

TEST(CopyResourceBlock, GivesFreshStorage) {
  File stream(TwoDirectoryFile().Open());
  int status = 0;
  Data copy(CopyResourceBlock(stream.get(), 0, 1, &status));
  // Both copies are alive when their addresses are compared, so storage freed and reused cannot
  // make them equal.
  Data again(CopyResourceBlock(stream.get(), 0, 1, &status));
  EXPECT_EQ(Text(copy.get(), status), "alpha");
  EXPECT_NE(copy.get(), again.get());
}

TEST(MovableBlock, LifecycleFromAResource) {
  File stream(TwoDirectoryFile().Open());
  // A plain pointer: the test releases the block itself with the last DisposeMovable.
  MovableBlock* block = NewMovableFromResource(stream.get(), 0, 1);
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->state, kMovableUnlocked);
  EXPECT_EQ(block->lockedData, nullptr);
  EXPECT_EQ(GetMovableSize(block), 5);

  void* address = LockMovable(block);
  ASSERT_NE(address, nullptr);
  EXPECT_EQ(LockMovable(block), address);  // locks do not nest
  EXPECT_EQ(Text(address, 5), "alpha");
  EXPECT_EQ(block->state, kMovableLocked);
  EXPECT_EQ(GetMovableSize(block), 5);

  DisposeMovable(block);  // refused while locked
  EXPECT_EQ(block->state, kMovableLocked);
  EXPECT_EQ(Text(block->lockedData, 5), "alpha");

  UnlockMovable(block);  // one unlock is enough
  EXPECT_EQ(block->state, kMovableUnlocked);
  EXPECT_EQ(block->lockedData, nullptr);
  // Unlocking a block that is already unlocked must leave it as it is.
  UnlockMovable(block);
  EXPECT_EQ(block->state, kMovableUnlocked);
  DisposeMovable(block);  // released; the leak checker sees it otherwise
}

TEST(MovableBlock, NotALiveBlock) {
  char data[4] = "abc";
  // The last state differs from the unlocked one in a single bit, so a near match must be refused
  // like 0 and 1. Header and data are on the stack, where releasing either would be an error.
  for (std::uint32_t state : {0u, 1u, kMovableUnlocked ^ 1u}) {
    MovableBlock fake{3, data, nullptr, state};
    EXPECT_EQ(LockMovable(&fake), nullptr);
    EXPECT_EQ(GetMovableSize(&fake), kErrParam);
    UnlockMovable(&fake);
    DisposeMovable(&fake);  // must not release a header that is not a live block
    EXPECT_EQ(fake.state, state);
    EXPECT_EQ(fake.data, data);
  }
  EXPECT_EQ(LockMovable(nullptr), nullptr);
  EXPECT_EQ(GetMovableSize(nullptr), kErrParam);
  UnlockMovable(nullptr);
  DisposeMovable(nullptr);
}

TEST(MovableBlock, CreationFailures) {
  File stream(TwoDirectoryFile().Open());
  EXPECT_EQ(NewMovableFromResource(stream.get(), -1, 1), nullptr);
  EXPECT_EQ(NewMovableFromResource(stream.get(), 0, -1), nullptr);
  // The type has a directory but no entry with id 99; the two calls above fail on their arguments
  // instead.
  EXPECT_EQ(NewMovableFromResource(stream.get(), 0, 99), nullptr);
}

TEST(MemoryPins, AddressIsTheStorage) {
  int storage = 0;
  // Pinning does not move or copy anything: the address returned is the one passed in.
  EXPECT_EQ(LockMemory(&storage), &storage);
  UnlockMemory(&storage);
  EXPECT_EQ(LockMemory(nullptr), nullptr);
}

}  // namespace
}  // namespace pushscan
