// Byte order, the resource-block file reader and movable blocks.
//
// A resource-block file holds little-endian 32-bit integers: a directory
// pointer at a given position, a directory of (type, id, blockOffset) entries,
// and length-prefixed blocks of opaque data. Readers take an optional status
// out-parameter that receives the length or count on success and the code on
// failure. Returned tables and data belong to the caller (release: FreeBlock).
#pragma once

#include <cstdint>
#include <cstdio>

#include "runtime/errors.h"

namespace pushscan {

// Byte-order codes.
inline constexpr int kByteOrderHost = 0;
inline constexpr int kByteOrderBig = 1;
inline constexpr int kByteOrderLittle = 2;

// 1 when data in order a must be swapped to read it in order b, else 0;
// kErrParam for an unknown code.
int NeedsByteSwap(int orderA, int orderB);
// Reverses the bytes of each of count items of itemSize 2 or 4; else does nothing.
void SwapItems(void* data, int itemSize, int count);

// One directory entry in host order.
struct ResourceEntry {
  std::int32_t type;
  std::int32_t id;
  std::int32_t blockOffset;
};

// The most entries whose table size still fits a signed 32-bit int.
inline constexpr std::int32_t kResourceEntryMax = 178956970;

// The data of the block at offset; status gets its length.
void* ReadResourceBlockAt(std::FILE* stream, int offset, int* status);
// The entries of the directory whose pointer lies at position; status gets the count.
ResourceEntry* ReadResourceDirectory(std::FILE* stream, int position, int* status);
// The block of the first entry with type and id; the directory pointer lies at
// byte type of the file. kResourceNotFound when there is no such entry or the
// first one has a negative blockOffset.
void* FindResourceBlock(std::FILE* stream, int type, int id, int* status);
// The same data in fresh movable-data storage.
void* CopyResourceBlock(std::FILE* stream, int type, int id, int* status);

// State tags of a movable block.
inline constexpr std::uint32_t kMovableUnlocked = 0x882DBCCAu;
inline constexpr std::uint32_t kMovableLocked = 0x7E29BB8Cu;

// A header that owns a data area and hands out its address while locked.
struct MovableBlock {
  std::int32_t size;
  void* data;
  void* lockedData;  // null while unlocked
  std::uint32_t state;
};

// A new unlocked block holding the resource's data; null on any failure.
MovableBlock* NewMovableFromResource(std::FILE* stream, int type, int id);
// The size of a live block; kErrParam otherwise.
int GetMovableSize(MovableBlock* block);
// The data's address, the same for repeated locks (they do not nest); null for
// a block that is not live.
void* LockMovable(MovableBlock* block);
void UnlockMovable(MovableBlock* block);
// Releases an unlocked block and its data; a locked block is left as it is.
void DisposeMovable(MovableBlock* block);

// Pins storage; storage never moves here, so the address is the argument.
void* LockMemory(void* storage);
void UnlockMemory(void* storage);

}  // namespace pushscan
