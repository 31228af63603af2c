// Threads, mutexes and conditions: start and join, exclusion, busy locks, wake-ups, disposal.
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "runtime/threads.h"

#if defined(__SANITIZE_THREAD__)
#define THREAD_SANITIZER_BUILD 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
// Clang reports the sanitizer through __has_feature instead of a macro. The call sits in its own
// nested #if because a compiler without __has_feature could not parse it in the same condition as
// defined().
#define THREAD_SANITIZER_BUILD 1
#endif
#endif

namespace pushscan {
namespace {

// Runs the thread, mutex and condition functions with real threads and checks their return codes
// as well as their effects. A thread entry gets a pointer to state on the test's own stack, so the
// test has to join the thread before that state goes away. What threads share while they run is
// either atomic or guarded by a mutex. Mutexes and conditions are created before the threads that
// use them and disposed of after the joins.
void* Record(void* argument) {
  static_cast<std::atomic<int>*>(argument)->fetch_add(1);
  return argument;
}

TEST(Threads, StartRunsTheEntryAndJoinWaits) {
  std::atomic<int> runs{0};
  ThreadRef thread = StartThread(0, &Record, &runs);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(JoinThread(thread), 0);
  // Read after the join, so a count of 1 shows that the entry ran once and had finished when
  // JoinThread returned.
  EXPECT_EQ(runs.load(), 1);
}

TEST(Threads, CreationRefusals) {
  std::atomic<int> runs{0};
  EXPECT_EQ(StartThread(1, &Record, &runs), nullptr);
  EXPECT_EQ(StartThread(-1, &Record, &runs), nullptr);
  EXPECT_EQ(StartThread(0, nullptr, &runs), nullptr);
  // A refused start must not have run the entry.
  EXPECT_EQ(runs.load(), 0);
  EXPECT_EQ(NewMutex(1), nullptr);
  EXPECT_EQ(NewCondition(1), nullptr);
  EXPECT_EQ(JoinThread(nullptr), kErrParam);
}

// A thread that learns its own handle and tries to join itself.
struct SelfJoin {
  // Null until the test has the handle from StartThread and stores it here.
  std::atomic<ThreadRef> self{nullptr};
  // Zero means no answer yet. The test can wait on that because a refused join returns something
  // other than 0.
  std::atomic<int> result{0};
};

// The thread can be running before StartThread has returned its handle, so it spins until the test
// publishes it. Joining itself must then return an error; a join that waited would never end.
void* JoinSelf(void* argument) {
  auto* state = static_cast<SelfJoin*>(argument);
  ThreadRef self = nullptr;
  while ((self = state->self.load()) == nullptr) {
  }
  state->result.store(JoinThread(self));
  return nullptr;
}

TEST(Threads, ARefusedJoinGivesParam) {
#if defined(THREAD_SANITIZER_BUILD)
  // The sanitizer's join hook forgets a thread on any join, even a refused
  // one, and then fails the real join that follows.
  GTEST_SKIP() << "a refused join confuses ThreadSanitizer's thread registry";
#endif
  SelfJoin state;
  ThreadRef thread = StartThread(0, &JoinSelf, &state);
  ASSERT_NE(thread, nullptr);
  state.self.store(thread);
  // Waits for the thread's own attempt to finish, so that two joins of the same thread never
  // overlap.
  while (state.result.load() == 0) {
  }
  EXPECT_EQ(state.result.load(), kErrParam);
  // The refused join must have left the thread joinable. This real join also keeps state alive
  // until the thread is done with it.
  EXPECT_EQ(JoinThread(thread), 0);
}

TEST(Locks, NullHandlesAreRefused) {
  MutexRef mutex = NewMutex(0);
  ConditionRef condition = NewCondition(0);
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(LockMutex(nullptr), kErrParam);
  EXPECT_EQ(TryLockMutex(nullptr), kErrParam);
  EXPECT_EQ(UnlockMutex(nullptr), kErrParam);
  EXPECT_EQ(BroadcastCondition(nullptr), kErrParam);
  // One argument is null at a time and the other is valid, so each is checked by itself. The mutex
  // is not locked here, so the refusal has to come before any waiting.
  EXPECT_EQ(WaitCondition(nullptr, mutex), kErrParam);
  EXPECT_EQ(WaitCondition(condition, nullptr), kErrParam);
  EXPECT_EQ(DisposeMutex(&mutex), 0);
  EXPECT_EQ(DisposeCondition(&condition), 0);
}

TEST(Locks, DisposalClearsTheSlotOnce) {
  MutexRef mutex = NewMutex(0);
  ASSERT_NE(mutex, nullptr);
  // Disposal takes the address of the handle and clears it, so a second disposal through the same
  // variable meets null and gives kErrParam instead of destroying the mutex twice.
  EXPECT_EQ(DisposeMutex(&mutex), 0);
  EXPECT_EQ(mutex, nullptr);
  EXPECT_EQ(DisposeMutex(&mutex), kErrParam);
  EXPECT_EQ(DisposeMutex(nullptr), kErrParam);

  ConditionRef condition = NewCondition(0);
  ASSERT_NE(condition, nullptr);
  EXPECT_EQ(BroadcastCondition(condition), 0);  // nobody waiting
  EXPECT_EQ(DisposeCondition(&condition), 0);
  EXPECT_EQ(condition, nullptr);
  EXPECT_EQ(DisposeCondition(&condition), kErrParam);
  EXPECT_EQ(DisposeCondition(nullptr), kErrParam);
}

TEST(Locks, ALockedMutexIsNotDisposed) {
  MutexRef mutex = NewMutex(0);
  ASSERT_NE(mutex, nullptr);
  ASSERT_EQ(LockMutex(mutex), 0);
  // DisposeMutex gets a copy of the handle, so mutex keeps its value for the comparison and the
  // unlock even if the copy were cleared.
  MutexRef slot = mutex;
  EXPECT_EQ(DisposeMutex(&slot), kErrParam);
  EXPECT_EQ(slot, mutex);  // kept, and still a working mutex
  EXPECT_EQ(UnlockMutex(mutex), 0);
  EXPECT_EQ(TryLockMutex(mutex), 0);
  EXPECT_EQ(UnlockMutex(mutex), 0);
  EXPECT_EQ(DisposeMutex(&slot), 0);
}

struct TryState {
  MutexRef mutex;
  // Starts at a value that is neither 0 (taken) nor 1 (busy), so a missing answer cannot pass for
  // a real one.
  std::atomic<int> result{-999};
};

void* TryFromAnotherThread(void* argument) {
  auto* state = static_cast<TryState*>(argument);
  const int result = TryLockMutex(state->mutex);
  // Given back by the thread that took it, because a mutex has to be unlocked by its owner. Left
  // locked, it would fail the later steps of the test.
  if (result == 0) UnlockMutex(state->mutex);
  state->result.store(result);
  return nullptr;
}

// Tries the lock on a second thread, since busy here means held by somebody else. Returns 0 for
// taken and released, 1 for busy, and -999 if the thread could not be started or joined. The join
// comes before state is read or goes out of scope.
int TryElsewhere(MutexRef mutex) {
  TryState state{mutex};
  ThreadRef thread = StartThread(0, &TryFromAnotherThread, &state);
  if (thread == nullptr || JoinThread(thread) != 0) return -999;
  return state.result.load();
}

TEST(Locks, TryLockReportsABusyMutex) {
  MutexRef mutex = NewMutex(0);
  ASSERT_NE(mutex, nullptr);
  EXPECT_EQ(TryElsewhere(mutex), 0);  // free
  ASSERT_EQ(TryLockMutex(mutex), 0);  // free, now held here
  EXPECT_EQ(TryElsewhere(mutex), 1);
  EXPECT_EQ(UnlockMutex(mutex), 0);
  EXPECT_EQ(TryElsewhere(mutex), 0);
  EXPECT_EQ(DisposeMutex(&mutex), 0);
}

struct Counter {
  MutexRef mutex;
  long value = 0;  // guarded by mutex
};

// The increment reads, adds and writes back, so without the lock two threads could lose steps.
// Four threads with 10000 rounds each must give exactly 40000; a failed lock ends its thread early
// and shows up as a smaller total.
void* CountUnderLock(void* argument) {
  auto* counter = static_cast<Counter*>(argument);
  for (int i = 0; i < 10000; ++i) {
    if (LockMutex(counter->mutex) != 0) return nullptr;
    ++counter->value;
    UnlockMutex(counter->mutex);
  }
  return nullptr;
}

TEST(Locks, MutexExcludesOtherThreads) {
  Counter counter{NewMutex(0)};
  ASSERT_NE(counter.mutex, nullptr);
  std::vector<ThreadRef> threads;
  for (int i = 0; i < 4; ++i) threads.push_back(StartThread(0, &CountUnderLock, &counter));
  for (ThreadRef thread : threads) {
    ASSERT_NE(thread, nullptr);
    EXPECT_EQ(JoinThread(thread), 0);
  }
  EXPECT_EQ(counter.value, 40000);
  EXPECT_EQ(DisposeMutex(&counter.mutex), 0);
}

// A meeting point with one condition for each direction: waiters announce themselves through
// arrived and sleep on opened, while the test waits on arrived and signals opened.
struct Gate {
  MutexRef mutex;
  ConditionRef opened;
  ConditionRef arrived;
  int waiting = 0;    // guarded by mutex
  bool open = false;  // guarded by mutex
  int passed = 0;     // guarded by mutex
};

void* WaitAtGate(void* argument) {
  auto* gate = static_cast<Gate*>(argument);
  LockMutex(gate->mutex);
  ++gate->waiting;
  BroadcastCondition(gate->arrived);
  // The flag is tested again after each wake-up because a condition can wake without cause.
  // Testing it before the first wait covers a thread that comes when the gate is already open.
  while (!gate->open) {
    if (WaitCondition(gate->opened, gate->mutex) != 0) break;
  }
  // A failed wait also ends the loop, with the gate possibly still shut; such a thread is not
  // counted.
  if (gate->open) ++gate->passed;
  UnlockMutex(gate->mutex);
  return nullptr;
}

TEST(Conditions, BroadcastWakesEveryWaiter) {
  Gate gate{NewMutex(0), NewCondition(0), NewCondition(0)};
  ASSERT_NE(gate.mutex, nullptr);
  ASSERT_NE(gate.opened, nullptr);
  ASSERT_NE(gate.arrived, nullptr);
  constexpr int kWaiters = 3;
  std::vector<ThreadRef> threads;
  for (int i = 0; i < kWaiters; ++i) threads.push_back(StartThread(0, &WaitAtGate, &gate));
  ASSERT_EQ(LockMutex(gate.mutex), 0);
  while (gate.waiting < kWaiters) ASSERT_EQ(WaitCondition(gate.arrived, gate.mutex), 0);
  // With the mutex held and waiting at 3, each waiter has counted itself in and can only have let
  // go of the mutex inside its wait on opened. One broadcast must therefore release all three; if
  // it woke just one, the joins below would hang.
  gate.open = true;
  EXPECT_EQ(BroadcastCondition(gate.opened), 0);
  ASSERT_EQ(UnlockMutex(gate.mutex), 0);
  for (ThreadRef thread : threads) EXPECT_EQ(JoinThread(thread), 0);
  EXPECT_EQ(gate.passed, kWaiters);
  EXPECT_EQ(DisposeCondition(&gate.opened), 0);
  EXPECT_EQ(DisposeCondition(&gate.arrived), 0);
  EXPECT_EQ(DisposeMutex(&gate.mutex), 0);
}

}  // namespace
}  // namespace pushscan
