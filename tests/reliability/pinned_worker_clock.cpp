// A test preload for pushscan: its other threads read a fixed second through time(), one later from the program itself.
//
// With PUSHSCAN_TEST_WORKER_SECOND=S in the environment, time() on any thread
// but the main one gives S when a shared object calls it (the plug-in naming
// its event file) and S + 1 when the program calls it (the host taking the
// callback), so the press's file always lies in the second before the
// callback's. The main thread, and every other clock, are left alone.
#include <dlfcn.h>
#include <errno.h>
#include <sys/auxv.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

long PinnedSecond() {
  const char* text = std::getenv("PUSHSCAN_TEST_WORKER_SECOND");
  if (text == nullptr || std::strcmp(program_invocation_short_name, "pushscan") != 0) return -1;
  return std::atol(text);
}

bool CalledFromTheProgram(const void* caller) {
  // The program's entry point lies in the program itself.
  const void* entry = reinterpret_cast<const void*>(getauxval(AT_ENTRY));
  Dl_info callerInfo{};
  Dl_info programInfo{};
  return dladdr(caller, &callerInfo) != 0 && dladdr(entry, &programInfo) != 0 &&
         callerInfo.dli_fbase == programInfo.dli_fbase;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) std::time_t time(std::time_t* out) {
  static const long pinned = PinnedSecond();
  std::time_t now = 0;
  if (pinned >= 0 && syscall(SYS_gettid) != getpid()) {
    now = static_cast<std::time_t>(pinned) +
          (CalledFromTheProgram(__builtin_return_address(0)) ? 1 : 0);
  } else {
    timespec real{};
    clock_gettime(CLOCK_REALTIME, &real);
    now = real.tv_sec;
  }
  if (out != nullptr) *out = now;
  return now;
}
