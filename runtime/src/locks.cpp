// Mutexes and condition variables in zero-filled storage, over pthreads.
#include <cerrno>

#include <pthread.h>

#include "runtime/memory_text.h"
#include "runtime/threads.h"

namespace pushscan {

// Wraps pthread objects in heap blocks that callers hold by pointer. A creating call allocates the
// block, initialises the object inside it, and frees the block again if that fails. A disposing
// call destroys the object before it frees the block and nulls the caller's slot, so a refusal
// leaves the slot as it was. Other copies of the pointer are not cleared.
struct MutexHandle {
  pthread_mutex_t mutex;
};
struct ConditionHandle {
  pthread_cond_t condition;
};

namespace {

int Result(int platformResult) { return platformResult == 0 ? 0 : kErrParam; }

}  // namespace

MutexRef NewMutex(int flags) {
  if (flags != 0) return nullptr;
  auto* handle = static_cast<MutexHandle*>(AllocZeroedInt(sizeof(MutexHandle)));
  if (handle == nullptr) return nullptr;
  if (pthread_mutex_init(&handle->mutex, nullptr) != 0) {
    FreeBlock(handle);
    return nullptr;
  }
  return handle;
}

int DisposeMutex(MutexRef* slot) {
  if (slot == nullptr || *slot == nullptr) return kErrParam;
  pthread_mutex_t* mutex = &(*slot)->mutex;
  // Destroying a held mutex is undefined, so a held one is found by trying it.
  if (pthread_mutex_trylock(mutex) != 0) return kErrParam;
  // The trial lock succeeded, so this thread now holds the mutex and must release it before
  // destroying it.
  pthread_mutex_unlock(mutex);
  if (pthread_mutex_destroy(mutex) != 0) return kErrParam;
  FreeBlock(*slot);
  *slot = nullptr;
  return 0;
}

int LockMutex(MutexRef mutex) {
  if (mutex == nullptr) return kErrParam;
  return Result(pthread_mutex_lock(&mutex->mutex));
}

int TryLockMutex(MutexRef mutex) {
  if (mutex == nullptr) return kErrParam;
  const int result = pthread_mutex_trylock(&mutex->mutex);
  // Only EBUSY becomes 1; other platform errors go through Result to kErrParam, so a caller can
  // tell contention from failure.
  if (result == EBUSY) return 1;
  return Result(result);
}

int UnlockMutex(MutexRef mutex) {
  if (mutex == nullptr) return kErrParam;
  return Result(pthread_mutex_unlock(&mutex->mutex));
}

ConditionRef NewCondition(int flags) {
  if (flags != 0) return nullptr;
  auto* handle = static_cast<ConditionHandle*>(AllocZeroedInt(sizeof(ConditionHandle)));
  if (handle == nullptr) return nullptr;
  if (pthread_cond_init(&handle->condition, nullptr) != 0) {
    FreeBlock(handle);
    return nullptr;
  }
  return handle;
}

int DisposeCondition(ConditionRef* slot) {
  if (slot == nullptr || *slot == nullptr) return kErrParam;
  if (pthread_cond_destroy(&(*slot)->condition) != 0) return kErrParam;
  FreeBlock(*slot);
  *slot = nullptr;
  return 0;
}

int WaitCondition(ConditionRef condition, MutexRef mutex) {
  if (condition == nullptr || mutex == nullptr) return kErrParam;
  // A wait can also end without a broadcast, so callers need to test their condition again in a
  // loop while holding the mutex.
  return Result(pthread_cond_wait(&condition->condition, &mutex->mutex));
}

int BroadcastCondition(ConditionRef condition) {
  if (condition == nullptr) return kErrParam;
  return Result(pthread_cond_broadcast(&condition->condition));
}

}  // namespace pushscan
