// Linked into every program of a sanitizer build (see CMakeLists.txt), nowhere else.

#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <linux/sched.h>

namespace {
using Clone = int (*)(int (*)(void*), void*, int, void*, int*, void*, int*);
}

// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): the child runs in the
// parent's memory until it execs. ThreadSanitizer's clone interceptor takes every clone
// for a fork and does its after-fork bookkeeping in the child, which here writes the
// parent's memory: from then on the parent counts as a forked multi-threaded process (its
// next new thread ends it with "starting new threads after multi-threaded fork") and the
// thread that started the child is no longer checked at all. So such a clone goes on as
// a fork-like one, the way ThreadSanitizer itself turns vfork() into fork(): the child
// gets a copy of the memory, and CLONE_VFORK still holds the parent until the child execs
// or exits. The arguments after `arg` are read only for the flags that use them, as by
// glibc's own clone.
extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, int* parentTid, void* tls, int* childTid) {
  static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
  if ((flags & CLONE_VM) && (flags & CLONE_VFORK) && !(flags & CLONE_THREAD)) flags &= ~CLONE_VM;
  return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif

#if defined(__SANITIZE_ADDRESS__)
// Libraries stay loaded until the process ends. Mesa unloads its driver when a display
// closes, and what the driver allocated once and still pointed at would then read as a
// leak, in a module no report can name.
extern "C" int dlclose(void*) { return 0; }
#endif
