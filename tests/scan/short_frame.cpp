// Preloaded by the page tests: each frame ends (SANE_STATUS_EOF) after $SHORT_FRAME_BYTES bytes, short of its announced height.
#include <sane/sane.h>

#include <algorithm>
#include <cstdlib>

#include "real_sane.h"

namespace {

long long gGiven = 0;  // bytes of the current frame so far

long long Limit() {
  const char* text = std::getenv("SHORT_FRAME_BYTES");
  return text != nullptr ? std::atoll(text) : 0;
}

}  // namespace

extern "C" SANE_Status sane_start(SANE_Handle handle) {
  static auto real = RealSane<SANE_Status (*)(SANE_Handle)>("sane_start");
  gGiven = 0;
  return real(handle);
}

extern "C" SANE_Status sane_read(SANE_Handle handle, SANE_Byte* data, SANE_Int max,
                                 SANE_Int* length) {
  static auto real =
      RealSane<SANE_Status (*)(SANE_Handle, SANE_Byte*, SANE_Int, SANE_Int*)>("sane_read");
  long long left = Limit() - gGiven;
  if (left <= 0) {
    *length = 0;
    return SANE_STATUS_EOF;
  }
  SANE_Status status =
      real(handle, data, static_cast<SANE_Int>(std::min<long long>(max, left)), length);
  if (status == SANE_STATUS_GOOD) gGiven += *length;
  return status;
}
