// Fuzz target: the resource-block reader and movable blocks over arbitrary file bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "runtime/memory_text.h"
#include "runtime/resources.h"

namespace {

// Moves a movable block through its states, touching every data byte.
void ExerciseMovable(pushscan::MovableBlock* block) {
  const int size = pushscan::GetMovableSize(block);
  auto* data = static_cast<volatile unsigned char*>(pushscan::LockMovable(block));
  if (data != nullptr && size > 0) {
    unsigned sum = 0;
    for (int i = 0; i < size; ++i) sum += data[i];
    data[0] = static_cast<unsigned char>(sum);
  }
  pushscan::DisposeMovable(block);  // refused while locked
  pushscan::UnlockMovable(block);
  pushscan::DisposeMovable(block);
}

void Lookups(std::FILE* stream) {
  static constexpr int kTypes[] = {0, 1, 4, 8};
  static constexpr int kIds[] = {0, 1, 2};
  for (int type : kTypes) {
    for (int id : kIds) {
      int status = 0;
      void* found = pushscan::FindResourceBlock(stream, type, id, &status);
      if (found != nullptr && status <= 0) __builtin_trap();  // data without a length
      pushscan::FreeBlock(found);
      ExerciseMovable(pushscan::NewMovableFromResource(stream, type, id));
    }
  }
  int status = 0;
  pushscan::FreeBlock(pushscan::ReadResourceBlockAt(stream, 0, &status));
  pushscan::FreeBlock(pushscan::ReadResourceDirectory(stream, 0, &status));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0) return 0;
  // fmemopen wants a writable buffer even for reading.
  std::vector<unsigned char> copy(bytes, bytes + size);
  std::FILE* stream = ::fmemopen(copy.data(), copy.size(), "rb");
  if (stream == nullptr) return 0;
  Lookups(stream);
  std::fclose(stream);
  return 0;
}
