#include "util/frame_memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kr {

namespace {

// Blocks up to 64 MB (a 4K BGRA frame is 33 MB) come from the heap, and up to 256 MB of
// free heap is kept rather than handed back.
constexpr int MMAP_THRESHOLD = 64 * 1024 * 1024;
constexpr int TRIM_THRESHOLD = 256 * 1024 * 1024;

}  // namespace

void keep_frame_buffers_mapped() {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
  mallopt(M_TRIM_THRESHOLD, TRIM_THRESHOLD);
  // Threads created from now on share the main heap. A thread's own heap gives freed
  // memory at its top back to the system on every free, whatever the threshold, and
  // the export's render thread frees a frame or two per frame.
  mallopt(M_ARENA_MAX, 1);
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
