// Resource-block file reader: blocks by offset, the directory, lookups by type and id.
#include <cstdint>

#include "runtime/files.h"
#include "runtime/memory_text.h"
#include "runtime/resources.h"

namespace pushscan {
namespace {

static_assert(sizeof(ResourceEntry) == 12, "an entry is the 12 bytes of the file");

template <typename T>
T* Fail(int* status, int code) {
  if (status != nullptr) *status = code;
  return nullptr;
}

// Reads the file's little-endian 32-bit integer at offset, in host order.
bool ReadFileInt(std::FILE* stream, int offset, std::int32_t* value) {
  if (SeekStream(stream, offset, kSeekFromStart) != 0) return false;
  if (ReadStream(stream, value, 4) != 4) return false;
  if (NeedsByteSwap(kByteOrderLittle, kByteOrderHost) == 1) SwapItems(value, 4, 1);
  return true;
}

// Whether count bytes remain behind the current position. Lengths come from the
// file, so they are checked against it before anything that large is allocated.
bool BytesRemain(std::FILE* stream, std::int64_t count) {
  const int here = TellStream(stream);
  const int end = GetStreamLength(stream);
  return here >= 0 && end >= 0 && count <= static_cast<std::int64_t>(end) - here;
}

// Reads count bytes from the current position into fresh storage.
void* ReadFreshBytes(std::FILE* stream, std::int32_t count, int* code) {
  if (!BytesRemain(stream, count)) return Fail<void>(code, kErrIO);
  void* data = AllocZeroedInt(count);
  if (data == nullptr) return Fail<void>(code, kErrMemory);
  if (ReadStream(stream, data, count) != count) {
    FreeBlock(data);
    return Fail<void>(code, kErrIO);
  }
  return data;
}

}  // namespace

void* ReadResourceBlockAt(std::FILE* stream, int offset, int* status) {
  if (stream == nullptr || offset < 0) return Fail<void>(status, kErrParam);
  std::int32_t length = 0;
  if (!ReadFileInt(stream, offset, &length)) return Fail<void>(status, kErrIO);
  if (length <= 0) return Fail<void>(status, kErrSize);
  int code = 0;
  void* data = ReadFreshBytes(stream, length, &code);
  if (data == nullptr) return Fail<void>(status, code);
  if (status != nullptr) *status = length;
  return data;
}

ResourceEntry* ReadResourceDirectory(std::FILE* stream, int position, int* status) {
  if (stream == nullptr || position < 0) return Fail<ResourceEntry>(status, kErrParam);
  std::int32_t directoryOffset = 0;
  std::int32_t count = 0;
  if (!ReadFileInt(stream, position, &directoryOffset) ||
      !ReadFileInt(stream, directoryOffset, &count)) {
    return Fail<ResourceEntry>(status, kErrIO);
  }
  // An empty or negative count is a stored size that holds nothing.
  if (count <= 0) return Fail<ResourceEntry>(status, kErrSize);
  // A larger table cannot lie inside a file that 32-bit positions reach.
  if (count > kResourceEntryMax) return Fail<ResourceEntry>(status, kErrIO);
  int code = 0;
  void* table =
      ReadFreshBytes(stream, count * static_cast<std::int32_t>(sizeof(ResourceEntry)), &code);
  if (table == nullptr) return Fail<ResourceEntry>(status, code);
  if (NeedsByteSwap(kByteOrderLittle, kByteOrderHost) == 1) SwapItems(table, 4, count * 3);
  if (status != nullptr) *status = count;
  return static_cast<ResourceEntry*>(table);
}

void* FindResourceBlock(std::FILE* stream, int type, int id, int* status) {
  if (stream == nullptr || type < 0 || id < 0) return Fail<void>(status, kErrParam);
  int count = 0;
  ResourceEntry* table = ReadResourceDirectory(stream, type, &count);
  if (table == nullptr) return Fail<void>(status, count);
  int blockOffset = -1;
  bool found = false;
  for (int i = 0; i < count && !found; ++i) {
    found = table[i].type == type && table[i].id == id;
    if (found) blockOffset = table[i].blockOffset;
  }
  FreeBlock(table);
  if (!found || blockOffset < 0) return Fail<void>(status, kResourceNotFound);
  return ReadResourceBlockAt(stream, blockOffset, status);
}

void* CopyResourceBlock(std::FILE* stream, int type, int id, int* status) {
  if (stream == nullptr || type < 0 || id < 0) return Fail<void>(status, kErrParam);
  int length = 0;
  void* found = FindResourceBlock(stream, type, id, &length);
  if (found == nullptr) return Fail<void>(status, length);
  void* storage = AllocZeroedInt(length);
  if (storage == nullptr) {
    FreeBlock(found);
    return Fail<void>(status, kErrMemory);
  }
  MoveBytesInt(found, LockMemory(storage), length);
  UnlockMemory(storage);
  FreeBlock(found);
  if (status != nullptr) *status = length;
  return storage;
}

}  // namespace pushscan
