// Pointer-slot helpers: FreeAndClear releases and resets, ClearSlot only resets.
#include "runtime/memory_text.h"

namespace pushscan {

void FreeAndClear(void** slot) {
  if (slot == nullptr || *slot == nullptr) return;
  FreeBlock(*slot);
  *slot = nullptr;
}

int ClearSlot(void** slot) {
  if (slot == nullptr || *slot == nullptr) return kErrParam;
  *slot = nullptr;
  return 0;
}

}  // namespace pushscan
