#pragma once
// Sound and movie fixtures made at test time with ffmpeg's generators.
#include <filesystem>
#include <chrono>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/voice_recorder.h"
#include "util/process.h"

namespace kr::test {

// Writes a file (creating its folder) and returns its path.
inline std::string write_file(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << content;
  return path;
}

// Runs ffmpeg quietly with the given arguments after "-y"; throws with its error
// output when it fails.
inline void run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const ProcessResult r = run_process(cmd);
  if (r.exit_code != 0) throw std::runtime_error("ffmpeg fixture failed: " + r.err);
}

// A sine tone of the given amplitude (0 … 1) written in the format the file name's
// extension asks for (wav, mp3, m4a, aac).
inline std::string make_tone(const std::string& path, double seconds, double amplitude = 0.5,
                             int frequency = 440, int channels = 1) {
  const std::string expr = std::to_string(amplitude) + "*sin(2*PI*" + std::to_string(frequency) + "*t)";
  std::string exprs = expr;
  for (int c = 1; c < channels; ++c) exprs += "|" + expr;
  run_ffmpeg({"-f", "lavfi", "-i", "aevalsrc=" + exprs + ":s=44100:d=" + std::to_string(seconds), path});
  return path;
}

inline std::string ffprobe_value(const std::vector<std::string>& args) {
  std::vector<std::string> cmd = {"ffprobe", "-v", "error"};
  cmd.insert(cmd.end(), args.begin(), args.end());
  const ProcessResult r = run_process(cmd);
  if (r.exit_code != 0) throw std::runtime_error("ffprobe failed: " + r.err);
  std::string out = r.out;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Exact number of video frames in a movie (decodes it).
inline int count_video_frames(const std::string& path) {
  return std::stoi(ffprobe_value({"-count_frames", "-select_streams", "v:0", "-show_entries",
                                  "stream=nb_read_frames", "-of", "csv=p=0", path}));
}

// Number of audio streams in a movie.
inline int count_audio_streams(const std::string& path) {
  const std::string out = ffprobe_value({"-select_streams", "a", "-show_entries", "stream=index", "-of", "csv=p=0", path});
  int n = 0;
  for (size_t i = 0; i < out.size(); ++i)
    if ((i == 0 || out[i - 1] == '\n') && out[i] != '\n') ++n;
  return n;
}

// Waits until a recorder's progress line shows sound written (ffmpeg prints it twice a
// second): asked to quit before that, it may leave a file without a single sample.
inline void wait_until_recording(const Recorder& rec) {
  static const std::regex written(R"(time=(?!00:00:00\.00)\d)");
  for (int i = 0; i < 3000 && !std::regex_search(rec.error_log(), written); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

}  // namespace kr::test
