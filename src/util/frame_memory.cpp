#include "util/frame_memory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kr {

bool frame_memory_tuning_enabled = true;

void keep_frame_buffers_mapped() {
  static bool done = false;
  if (done || !frame_memory_tuning_enabled) return;
  done = true;
#if defined(__GLIBC__)
  // Blocks up to 64 MB (a 4K BGRA frame is 33 MB) come from the heap, and up to 256 MB
  // of free heap is kept rather than handed back.
  mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
  mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
#endif
}

}  // namespace kr
