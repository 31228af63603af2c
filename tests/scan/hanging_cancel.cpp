// Preloaded by the scan tests: sane_cancel never returns, as a backend stuck in its cancel would.
#include <sane/sane.h>
#include <unistd.h>

extern "C" void sane_cancel(SANE_Handle) {
  for (;;) pause();
}
