// Threads, mutexes and condition variables: thin wrappers with runtime result codes.
//
// Every failure is kErrParam (creating operations give a null handle); the one
// platform result passed on is TryLockMutex's 1 for a mutex held elsewhere.
// Creating operations take flags, which must be 0.
#pragma once

#include "runtime/errors.h"

namespace pushscan {

using ThreadRef = struct ThreadHandle*;        // holds the platform thread id itself
using MutexRef = struct MutexHandle*;          // storage of one default mutex
using ConditionRef = struct ConditionHandle*;  // storage of one default condition
using ThreadEntry = void* (*)(void*);

// A joinable thread running entry(argument); null on failure.
ThreadRef StartThread(int flags, ThreadEntry entry, void* argument);
// 0 once the thread has ended (its result is discarded).
int JoinThread(ThreadRef thread);

MutexRef NewMutex(int flags);
// Destroys and releases the mutex and clears *slot; a locked mutex is refused
// and kept.
int DisposeMutex(MutexRef* slot);
int LockMutex(MutexRef mutex);
// 0 when now held, 1 when busy.
int TryLockMutex(MutexRef mutex);
int UnlockMutex(MutexRef mutex);

ConditionRef NewCondition(int flags);
int DisposeCondition(ConditionRef* slot);
// The caller holds mutex; it is released while waiting and held again on return.
int WaitCondition(ConditionRef condition, MutexRef mutex);
int BroadcastCondition(ConditionRef condition);

}  // namespace pushscan
