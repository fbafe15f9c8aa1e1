/*
 * Counts allocations by replacing malloc, calloc, realloc and the plain global operator new and
 * new[] for the whole program. operator new adds to a process-wide atomic, and every replaced
 * function adds to a per-thread count unless its return address lies in an executable segment
 * registered through ignoreAllocationsOf. The replacements call glibc's internal entry points, so
 * operator new is counted once, not again through malloc.
 */
#include "allocations.h"

#include <link.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
}

namespace {

std::atomic<long> gAllocations{0};
// Constant-initialised, so touching it inside malloc allocates nothing.
thread_local long tAllocations = 0;

// Code ranges of the libraries whose allocations are left out.
struct Range {
  std::uintptr_t begin, end;
};
constexpr int kMaxRanges = 16;
// Only the entries below gIgnoredCount are used; each is written before the count's release store,
// so count(), loading it with acquire, reads whole entries.
Range gIgnored[kMaxRanges];
std::atomic<int> gIgnoredCount{0};

// A linear scan of at most 16 half-open ranges per allocation; an address equal to a range's end
// still counts.
void count(const void* caller) {
  const auto a = reinterpret_cast<std::uintptr_t>(caller);
  const int n = gIgnoredCount.load(std::memory_order_acquire);
  for (int i = 0; i < n; ++i)
    if (a >= gIgnored[i].begin && a < gIgnored[i].end) return;
  ++tAllocations;
}

}  // namespace

long qo::bench::allocations() { return gAllocations.load(std::memory_order_relaxed); }
long qo::bench::threadAllocations() { return tAllocations; }

bool qo::bench::ignoreAllocationsOf(const char* nameFragment) {
  const int before = gIgnoredCount.load();
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* fragment) {
        if (!info->dlpi_name || !std::strstr(info->dlpi_name, static_cast<const char*>(fragment))) return 0;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& h = info->dlpi_phdr[i];
          const int n = gIgnoredCount.load();
          // Only executable loadable segments hold code a return address can point into; once 16
          // ranges are stored, later segments are skipped, so a library matched then yields false.
          if (h.p_type != PT_LOAD || !(h.p_flags & PF_X) || n >= kMaxRanges) continue;
          gIgnored[n] = {info->dlpi_addr + h.p_vaddr, info->dlpi_addr + h.p_vaddr + h.p_memsz};
          gIgnoredCount.store(n + 1, std::memory_order_release);
        }
        return 0;
      },
      const_cast<char*>(nameFragment));
  return gIgnoredCount.load() > before;
}

extern "C" void* malloc(std::size_t n) {
  count(__builtin_return_address(0));
  return __libc_malloc(n);
}
extern "C" void* calloc(std::size_t count_, std::size_t n) {
  count(__builtin_return_address(0));
  return __libc_calloc(count_, n);
}
extern "C" void* realloc(void* p, std::size_t n) {
  count(__builtin_return_address(0));
  return __libc_realloc(p, n);
}

void* operator new(std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  // A zero-size request still needs a distinct pointer, so it asks for one byte.
  if (void* p = __libc_malloc(n ? n : 1)) {
    count(__builtin_return_address(0));
    return p;
  }
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  gAllocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = __libc_malloc(n ? n : 1)) {
    count(__builtin_return_address(0));
    return p;
  }
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
