#pragma once
// Where the samples of a 16-bit PCM WAV file lie, read from its chunks, so that a player
// can start at any sample without decoding what comes before.
#include <cstdint>
#include <string>

namespace kr {

struct WavLayout {
  int rate = 0;
  int channels = 0;
  int block_align = 0;            // bytes of one frame (all channels)
  std::uint64_t data_offset = 0;  // of the first sample in the file
  std::uint64_t data_bytes = 0;   // whole frames only, never past the end of the file
};

// The layout from the file's first bytes (`head`, the chunks up to the sample data) and
// its size. A data chunk whose size says more than the file holds (a writer that never
// came back to fill it in) runs to the end of the file. Throws std::runtime_error saying
// why the file is no 16-bit PCM WAV.
WavLayout parse_wav_layout(const std::string& head, std::uint64_t file_size);

}  // namespace kr
