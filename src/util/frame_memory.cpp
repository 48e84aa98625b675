#include "util/frame_memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>
#endif

namespace kr {

namespace {

// Blocks up to 64 MB (a 4K BGRA frame is 33 MB) come from the heap, and up to 256 MB of
// free heap is kept rather than handed back.
constexpr int MMAP_THRESHOLD = 64 * 1024 * 1024;
constexpr int TRIM_THRESHOLD = 256 * 1024 * 1024;

#if defined(__GLIBC__)
// Grows the heap by `bytes` marked for 2 MB pages; freed again at once, the room stays
// in the heap (below the trim threshold) for the frames that follow. A frame then
// faults its memory in three pages instead of 1500 4 KB ones, each a costly trap on
// virtual machines.
void grow_heap_in_large_pages(size_t bytes) {
  constexpr std::uintptr_t HUGE_PAGE = std::uintptr_t{2} << 20;
  void* block = std::malloc(bytes);  // under the mmap threshold: taken from the heap
  if (!block) return;
  const auto start = reinterpret_cast<std::uintptr_t>(block);
  const std::uintptr_t from = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1), to = (start + bytes) & ~(HUGE_PAGE - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  std::free(block);
}
#endif

}  // namespace

void keep_frame_buffers_mapped() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
  mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
  // Threads created from now on share the main heap. A thread's own heap gives freed
  // memory at its top back to the system on every free, whatever the threshold, and
  // the export's render thread frees a frame or two per frame.
  mallopt(M_ARENA_MAX, 1);
  grow_heap_in_large_pages(MMAP_THRESHOLD - (4 << 20));
#endif
}

std::vector<std::string> frame_memory_environment() {
  return {"MALLOC_MMAP_THRESHOLD_=" + std::to_string(MMAP_THRESHOLD),
          "MALLOC_TRIM_THRESHOLD_=" + std::to_string(TRIM_THRESHOLD)};
}

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace kr
