#include "util/frame_memory.h"

#include <cstdlib>  // defines __GLIBC__ where the C library is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kr {

void keep_frame_buffers_mapped() {
#if defined(__GLIBC__)
  // Blocks up to 64 MB (a 4K BGRA frame is 33 MB) come from the heap, and up to 256 MB
  // of free heap is kept rather than handed back.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
  // Threads created from now on share the main heap. A thread's own heap gives freed
  // memory at its top back to the system on every free, whatever the threshold, and
  // the export's render thread frees a frame or two per frame.
  mallopt(M_ARENA_MAX, 1);
#endif
}

void return_free_memory() {
#if defined(__GLIBC__)
  malloc_trim(0);
#endif
}

}  // namespace kr
