// The platform layer's threads on POSIX systems: POSIX threads. The
// wrappers hold the system objects so that callers see only opaque
// pointers.
#include "support/platform.h"

#include <new>
#include <pthread.h>

namespace zark::platform {

struct thread {
  pthread_t id;
  void (*entry)(void*);
  void* argument;
};

struct mutex {
  pthread_mutex_t m;
};

struct condition {
  pthread_cond_t c;
};

namespace {
void* run_thread(void* t) {
  auto* self = static_cast<thread*>(t);
  self->entry(self->argument);
  return nullptr;
}

// Workers decode and encode with frames of a few KiB; a small stack keeps
// the memory of many of them low.
constexpr size_t thread_stack_size = 256 * 1024;
}  // namespace

thread* start_thread(void (*entry)(void*), void* argument) {
  auto* t = new (std::nothrow) thread{pthread_t(), entry, argument};
  if (t == nullptr) return nullptr;
  pthread_attr_t attributes;
  bool started = false;
  if (pthread_attr_init(&attributes) == 0) {
    pthread_attr_setstacksize(&attributes, thread_stack_size);
    started = pthread_create(&t->id, &attributes, run_thread, t) == 0;
    pthread_attr_destroy(&attributes);
  }
  if (!started) {
    delete t;
    return nullptr;
  }
  return t;
}

void join_thread(thread* t) {
  if (t == nullptr) return;
  pthread_join(t->id, nullptr);
  delete t;
}

mutex* create_mutex() {
  auto* m = new (std::nothrow) mutex;
  if (m != nullptr && pthread_mutex_init(&m->m, nullptr) != 0) {
    delete m;
    return nullptr;
  }
  return m;
}

void destroy_mutex(mutex* m) {
  if (m == nullptr) return;
  pthread_mutex_destroy(&m->m);
  delete m;
}

void lock_mutex(mutex* m) { pthread_mutex_lock(&m->m); }
void unlock_mutex(mutex* m) { pthread_mutex_unlock(&m->m); }

condition* create_condition() {
  auto* c = new (std::nothrow) condition;
  if (c != nullptr && pthread_cond_init(&c->c, nullptr) != 0) {
    delete c;
    return nullptr;
  }
  return c;
}

void destroy_condition(condition* c) {
  if (c == nullptr) return;
  pthread_cond_destroy(&c->c);
  delete c;
}

void wait_condition(condition* c, mutex* m) { pthread_cond_wait(&c->c, &m->m); }
void wake_one(condition* c) { pthread_cond_signal(&c->c); }
void wake_all(condition* c) { pthread_cond_broadcast(&c->c); }

}  // namespace zark::platform
