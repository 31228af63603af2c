// Movable blocks: creation from a resource, lock, unlock, size and disposal.
#include "runtime/memory_text.h"
#include "runtime/resources.h"

namespace pushscan {
namespace {

// Keeps a resource's bytes in storage reached through a separate header, whose state says whether
// they are unlocked, locked or gone. Creation loads the bytes and starts unlocked; locking records
// and hands out their address, and unlocking clears that record. Locks do not nest: one unlock
// ends any number of locks. Disposal acts only on an unlocked block, so a locked one must be
// unlocked first.
bool IsLive(const MovableBlock* block) {
  return block->state == kMovableUnlocked || block->state == kMovableLocked;
}

// Header access is bracketed by a pin of the header itself.
MovableBlock* PinHeader(MovableBlock* block) {
  return static_cast<MovableBlock*>(LockMemory(block));
}

}  // namespace

void* LockMemory(void* storage) { return storage; }

void UnlockMemory(void*) {}

MovableBlock* NewMovableFromResource(std::FILE* stream, int type, int id) {
  if (stream == nullptr || type < 0 || id < 0) return nullptr;
  int length = 0;
  void* data = CopyResourceBlock(stream, type, id, &length);
  if (data == nullptr || length <= 0) {
    // FreeAndClear does nothing for null data, so this branch also serves a failed copy.
    FreeAndClear(&data);
    return nullptr;
  }
  auto* block = static_cast<MovableBlock*>(AllocZeroedInt(sizeof(MovableBlock)));
  if (block == nullptr) {
    FreeAndClear(&data);
    return nullptr;
  }
  MovableBlock* header = PinHeader(block);
  // From here the header owns data, and DisposeMovable frees both.
  header->data = data;
  header->size = length;
  header->state = kMovableUnlocked;
  UnlockMemory(block);
  return block;
}

int GetMovableSize(MovableBlock* block) {
  if (block == nullptr) return kErrParam;
  const MovableBlock* header = PinHeader(block);
  const int size = IsLive(header) ? header->size : kErrParam;
  UnlockMemory(block);
  return size;
}

void* LockMovable(MovableBlock* block) {
  if (block == nullptr) return nullptr;
  MovableBlock* header = PinHeader(block);
  void* address = nullptr;
  if (header->state == kMovableLocked) {
    // A repeated lock returns the address recorded by the first one and leaves the state alone.
    address = header->lockedData;
  } else if (header->state == kMovableUnlocked) {
    address = LockMemory(header->data);
    if (address != nullptr) {
      header->lockedData = address;
      header->state = kMovableLocked;
    }
  }
  UnlockMemory(block);
  return address;
}

void UnlockMovable(MovableBlock* block) {
  if (block == nullptr) return;
  MovableBlock* header = PinHeader(block);
  if (header->state == kMovableLocked) {
    UnlockMemory(header->data);
    header->lockedData = nullptr;
    header->state = kMovableUnlocked;
  }
  UnlockMemory(block);
}

void DisposeMovable(MovableBlock* block) {
  if (block == nullptr) return;
  MovableBlock* header = PinHeader(block);
  // Kept in a local because state is set to 0 below, yet the header can be freed only after its
  // pin is released.
  const bool unlocked = header->state == kMovableUnlocked;
  if (unlocked) {
    header->lockedData = nullptr;
    header->state = 0;
    FreeAndClear(&header->data);
  }
  UnlockMemory(block);
  if (unlocked) FreeBlock(block);
}

}  // namespace pushscan
