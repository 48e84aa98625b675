#pragma once
// What the export benchmarks share: the project written to disk, the `kinoroll
// --export` command timed from its start to its exit with its peak resident memory, and
// the encoder-only floor (ffmpeg encoding the very same frames from RAM with the
// export's own settings).
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "export/export_job.h"
#include "model/clip.h"
#include "model/document.h"
#include "model/project_file.h"
#include "util/process.h"

namespace kr::bench {

namespace fs = std::filesystem;

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

inline double load_average() {
  double load[3] = {0, 0, 0};
  return getloadavg(load, 3) > 0 ? load[0] : -1.0;
}

// A 640x360 project showing each picture of `media` in turn, `seconds` each, on Video 1.
inline Document page_walk_project(const std::vector<std::string>& media, double seconds) {
  Document doc;
  doc.settings.out_w = 640, doc.settings.out_h = 360;
  doc.settings.media_paths = media;
  for (int i = 0; i < static_cast<int>(media.size()); ++i)
    doc.tracks["Video 1"].push_back(make_clip(Json{{"id", "page" + std::to_string(i)}, {"type", "video"},
                                                   {"image_index", i}, {"start_time", i * seconds},
                                                   {"end_time", (i + 1) * seconds}}));
  return doc;
}

inline std::string write_project(const Document& doc, const fs::path& path) {
  std::ofstream(path, std::ios::binary) << dump_project_text(build_project_json(doc.tracks, doc.settings));
  return path.string();
}

// The program built beside the benchmarks, or the one KINOROLL_PROGRAM names.
inline std::string kinoroll_program() {
  if (const char* other = std::getenv("KINOROLL_PROGRAM"); other && *other) return other;
  std::error_code ec;
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  return (self.parent_path().parent_path() / "kinoroll").string();
}

// A second build to time in turn with the first (KINOROLL_COMPARE_PROGRAM), e.g. the
// program before a change: its figures then come from the same minutes of the machine.
inline std::optional<std::string> compared_program() {
  if (const char* other = std::getenv("KINOROLL_COMPARE_PROGRAM"); other && *other) return std::string(other);
  return std::nullopt;
}

struct CommandRun {
  bool ok = false;
  double wall_s = 0;
  long peak_rss_kb = 0;  // /usr/bin/time -f %M
  std::string err;
};

// `kinoroll --export project --output out` from its start to its exit, as a user waits.
inline CommandRun time_cli_export(const std::string& project, const std::string& out, const fs::path& dir,
                                  const std::string& program = kinoroll_program()) {
  const std::string rss_file = (dir / "rss.txt").string();
  const auto t0 = std::chrono::steady_clock::now();
  const ProcessResult r = run_process({"/usr/bin/time", "-f", "%M", "-o", rss_file, program, "--export",
                                       project, "--output", out});
  CommandRun run;
  run.wall_s = seconds_since(t0);
  run.ok = r.exit_code == 0;
  run.err = r.err;
  std::ifstream(rss_file) >> run.peak_rss_kb;
  return run;
}

// Encoding alone: `mp4` decoded once to raw frames in `dir`, then each call times ffmpeg
// encoding them with the export's settings (and the same mixdown, when there is one).
class EncoderFloor {
 public:
  EncoderFloor(const std::string& mp4, int w, int h, int fps, std::optional<std::string> mix, const fs::path& dir)
      : raw_((dir / "frames.bgr").string()) {
    const ProcessResult dec = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-i", mp4, "-f",
                                           "rawvideo", "-pix_fmt", "bgr24", raw_});
    ok_ = dec.exit_code == 0;
    if (!ok_) std::fprintf(stderr, "decode failed: %s\n", dec.err.c_str());
    // BGR frames, converted by ffmpeg itself: what an encoder is given when its caller
    // does no more than hand over the pictures.
    cmd_ = build_export_command(w, h, fps, mix, (dir / "encode_only.mp4").string(), FrameFormat::Bgr24);
    for (auto& a : cmd_)
      if (a == "-") a = raw_;
    cmd_.insert(cmd_.begin() + 1, {"-hide_banner", "-loglevel", "error"});
  }
  ~EncoderFloor() {
    std::error_code ec;
    fs::remove(raw_, ec);
  }
  bool ok() const { return ok_; }
  // Seconds of one encode; negative when ffmpeg failed.
  double time_once() const {
    const auto t0 = std::chrono::steady_clock::now();
    const ProcessResult e = run_process(cmd_, nullptr, encoder_environment());  // as the export runs it
    if (e.exit_code != 0) {
      std::fprintf(stderr, "encode failed: %s\n", e.err.c_str());
      return -1;
    }
    return seconds_since(t0);
  }

 private:
  std::string raw_;
  std::vector<std::string> cmd_;
  bool ok_ = false;
};

}  // namespace kr::bench
