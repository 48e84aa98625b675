#pragma once
// Frame-sized buffers (6 MB at 1080p, several per frame) are allocated and freed on
// every preview tick and export frame. With the C library's defaults they are mapped
// and unmapped each time, so every page of every frame is faulted in afresh. Keeping
// them in the heap lets the next frame reuse the same, already mapped memory.
#include <string>
#include <vector>

namespace kr {

// Raises the mapping and trimming thresholds and keeps later threads on the main heap;
// calling it again changes nothing. Best called before the rendering threads start
// (the engine context does, when its first renderer starts).
void keep_frame_buffers_mapped();

// The same thresholds as environment entries ("NAME=value") for a child of ours that
// handles frames too, such as the encoder.
std::vector<std::string> frame_memory_environment();

// Hands the free parts of the heap back to the system. Large pictures come from the
// heap too (under the raised threshold), and one that was let go would otherwise stay
// resident until a later picture happens to reuse its place.
void return_free_memory();

}  // namespace kr
