// Thread start and join over pthreads; the handle is the thread id itself.
#include <cstdint>
#include <cstring>

#include <pthread.h>

#include "runtime/threads.h"

namespace pushscan {
namespace {

static_assert(sizeof(pthread_t) <= sizeof(std::uintptr_t), "a thread id fits a handle");

ThreadRef ToRef(pthread_t thread) {
  std::uintptr_t bits = 0;
  std::memcpy(&bits, &thread, sizeof thread);
  return reinterpret_cast<ThreadRef>(bits);
}

pthread_t FromRef(ThreadRef ref) {
  const auto bits = reinterpret_cast<std::uintptr_t>(ref);
  pthread_t thread{};
  std::memcpy(&thread, &bits, sizeof thread);
  return thread;
}

}  // namespace

ThreadRef StartThread(int flags, ThreadEntry entry, void* argument) {
  if (flags != 0 || entry == nullptr) return nullptr;
  pthread_t thread{};
  if (pthread_create(&thread, nullptr, entry, argument) != 0) return nullptr;
  return ToRef(thread);
}

int JoinThread(ThreadRef thread) {
  // A null handle names no thread; joining it would be undefined.
  if (thread == nullptr) return kErrParam;
  return pthread_join(FromRef(thread), nullptr) == 0 ? 0 : kErrParam;
}

}  // namespace pushscan
