// The platform layer's threads on Windows: Win32 threads, slim
// reader/writer locks and condition variables, all services of KERNEL32.
// The workers call nothing of the C run time but memory copies, so
// CreateThread is enough.
#include "support/platform.h"

#include <windows.h>

#include <new>

namespace zark::platform {

struct thread {
  HANDLE handle;
  void (*entry)(void*);
  void* argument;
};

struct mutex {
  SRWLOCK lock;
};

struct condition {
  CONDITION_VARIABLE variable;
};

namespace {
DWORD WINAPI run_thread(LPVOID t) {
  auto* self = static_cast<thread*>(t);
  self->entry(self->argument);
  return 0;
}

// Workers decode and encode with frames of a few KiB; a small stack keeps
// the memory of many of them low.
constexpr SIZE_T thread_stack_size = 256 * 1024;
}  // namespace

thread* start_thread(void (*entry)(void*), void* argument) {
  auto* t = new (std::nothrow) thread{nullptr, entry, argument};
  if (t == nullptr) return nullptr;
  t->handle = CreateThread(nullptr, thread_stack_size, run_thread, t, STACK_SIZE_PARAM_IS_A_RESERVATION,
                           nullptr);
  if (t->handle == nullptr) {
    delete t;
    return nullptr;
  }
  return t;
}

void join_thread(thread* t) {
  if (t == nullptr) return;
  WaitForSingleObject(t->handle, INFINITE);
  CloseHandle(t->handle);
  delete t;
}

mutex* create_mutex() {
  auto* m = new (std::nothrow) mutex;
  if (m != nullptr) InitializeSRWLock(&m->lock);
  return m;
}

void destroy_mutex(mutex* m) { delete m; }
void lock_mutex(mutex* m) { AcquireSRWLockExclusive(&m->lock); }
void unlock_mutex(mutex* m) { ReleaseSRWLockExclusive(&m->lock); }

condition* create_condition() {
  auto* c = new (std::nothrow) condition;
  if (c != nullptr) InitializeConditionVariable(&c->variable);
  return c;
}

void destroy_condition(condition* c) { delete c; }

void wait_condition(condition* c, mutex* m) { SleepConditionVariableSRW(&c->variable, &m->lock, INFINITE, 0); }
void wake_one(condition* c) { WakeConditionVariable(&c->variable); }
void wake_all(condition* c) { WakeAllConditionVariable(&c->variable); }

}  // namespace zark::platform
