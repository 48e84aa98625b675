#pragma once
// The export job: renders every frame of a private snapshot of the project, encodes
// them as H.264 in this process and streams the video into an `ffmpeg` child that
// writes the MP4 and mixes the sound in the same run. The same engine serves the
// editor (on a worker thread) and the headless --export command.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <opencv2/core.hpp>

#include "audio/mixdown.h"
#include "export/output_place.h"
#include "model/document.h"
#include "model/project_file.h"
#include "render/pipeline_producer.h"
#include "render/render_context.h"

namespace kr {

class EngineContext;

// ---- pure rules -------------------------------------------------------------------

// int(total_time · fps), truncated; 0 for a non-positive length. In 64 bits: a hand-
// edited end time of 1e8 s must not wrap around to a small or negative count.
long long export_frame_count(double total_time, int fps);
// The longest project an export accepts; a longer one is refused at once, naming the
// clip that ends last (it is almost surely a typing slip in the file).
inline constexpr double MAX_EXPORT_SECONDS = 24 * 3600;
// Percent shown by the progress bar after frame f of n, or nothing when f is not a
// multiple of 15 (the bar is only updated every 15 frames).
std::optional<int> export_progress_at(int f, int n);
// "{m}分{s}秒", whole minutes and seconds truncated.
std::string format_elapsed_ja(double seconds);
// "{basename}_{yymmddHHMM}.mp4" in `folder`, or in the working directory when there is
// no folder. Path separators in the base name become '_' so it cannot point elsewhere.
std::string export_output_path(const std::string& basename, const std::optional<std::string>& folder,
                               std::chrono::system_clock::time_point when);
// The export's sound: a mixdown file, or the mix itself, made by the run that writes the
// MP4 (see build_mix_graph) so that no second ffmpeg has to start.
struct MixInput {
  MixInput(std::string mix_file) : file(std::move(mix_file)) {}
  MixInput(MixGraph mix) : graph(std::move(mix)) {}
  std::string file;
  std::optional<MixGraph> graph;
};
// What ffmpeg reads on its standard input: raw I420 frames (see yuv420_frame.h) or raw
// BGR frames, which it converts and encodes itself, or the H.264 video this process
// encoded (video_encoder.h) as a NUT stream, which it copies into the MP4.
enum class FrameFormat { Yuv420, Bgr24, H264Stream };
// The ffmpeg argument vector: the video on standard input, the sound (when there is
// some: a mixdown file, or the mix's own inputs and filter graph) after it, libx264
// medium crf 23, yuv420p (or the encoded video copied).
// 4:2:0 cannot hold an odd width or height, so an odd size is cropped by one pixel
// row/column to the even size below (see even_output_size): I420 frames and encoded
// video are made at that size, BGR frames are cropped by ffmpeg. Even sizes are passed
// through unchanged.
std::vector<std::string> build_export_command(int out_w, int out_h, int fps, const std::optional<MixInput>& mix,
                                              const std::string& output_path, FrameFormat frames);
// The size actually encoded: each dimension rounded down to an even number.
std::pair<int, int> even_output_size(int out_w, int out_h);
// What the encoder's environment adds to ours (frame_memory_environment): its C library
// keeps freed frame memory instead of handing it back to the system and faulting it in
// again for the next frame (a 20 s 1080p export: 120-170 thousand page faults down to
// under 50 thousand, 1-3 s less system time).
const std::vector<std::string>& encoder_environment();

// ---- frames -----------------------------------------------------------------------

using FrameProducerFactory = std::function<std::unique_ptr<FrameProducer>(const Document& snapshot,
                                                                         const RenderOptions& options)>;

// ---- the job ----------------------------------------------------------------------

struct ExportRequest {
  Document snapshot;                 // deep copy taken when the export starts
  RenderOptions options;
  int fps = 30;
  std::string output_path;
  // A finished mixdown for this export (the job deletes it when done), or nothing.
  std::optional<std::string> mix_path;
  // Mix the snapshot's sound as well (announced as "音声ミックス処理中..."): the run that
  // writes the MP4 mixes it as it goes.
  bool build_mix = false;
  // `last_project_path`, when set, is the project file: never written over.
  RelocationContext relocation;
  // Frames rendered ahead of the encoder.
  int queue_depth = 4;
  // While the encoder keeps every core busy, OpenCV's own worker threads only add
  // hand-over and spinning; the export renders on one thread (restored afterwards).
  bool single_threaded_render = true;
  // The caches the frames are made with and where the engine's own words go (ffmpeg's
  // log, clips that could not be drawn, sounds left out of the mix). When null the job
  // makes a context of its own, which reports to standard error.
  std::shared_ptr<EngineContext> engine;
};

// What the job tells while it runs: what happened, how serious it is and the facts the
// words need. The words are the caller's: the editor's status line and the command line
// each say it their own way.
enum class ExportLevel { Info, Success, Warning, Error };

enum class ExportCode {
  MixingSound,       // the sound is being mixed
  SoundLeftOut,      // subject: the sound file, seconds: where its clip starts, detail: why
  MediaUnreadable,   // subject: the medium, seconds: its first use
  SizeRounded,       // subject: the output size, width × height: the size encoded
  Rendering,         // frames are being made
  Done,              // seconds: the time it took
  Cancelled,
  OutputRefused,     // place: what is wrong with the output's place
  SizeInvalid,       // subject: the output size
  SizeTooLarge,      // subject: the output size, width: the largest side accepted
  SizeTooSmall,      // subject: the output size
  FrameRateInvalid,
  TooLong,           // seconds: the project's length, subject: the clip that ends last
  ShorterThanAFrame,
  EncoderFailed,     // detail: ffmpeg's line, seconds: the time until it stopped (or < 0)
  FrameFailed,       // detail: what stopped the frames
  Failed,            // detail: what went wrong (may be empty)
};

struct ExportEvent {
  ExportEvent(ExportCode code, ExportLevel level, std::string subject = {}, std::string detail = {})
      : code(code), level(level), subject(std::move(subject)), detail(std::move(detail)) {}

  ExportCode code;
  ExportLevel level;
  std::string subject;
  std::string detail;
  double seconds = 0.0;
  int width = 0, height = 0;
  std::optional<OutputProblem> place;
};

struct ExportEvents {
  std::function<void(const ExportEvent& event)> status;
  std::function<void(int percent)> progress;                 // every 15 frames
  std::function<void(int written, int total)> frame_written;  // every frame
};

enum class ExportOutcome { Success, FfmpegFailed, FrameFailed, Cancelled, Failed };

struct ExportResult {
  ExportOutcome outcome = ExportOutcome::Failed;
  int frames_written = 0;
  int total_frames = 0;
  double elapsed_s = 0.0;
  int ffmpeg_exit = -1;
  std::string error;       // what went wrong, for messages
  std::string ffmpeg_log;  // ffmpeg's error output
  bool had_audio = false;
};

// Runs the whole export on the calling thread. `cancel` may be set from any thread (or
// a signal handler); the job then stops ffmpeg at once. The video
// is written to a temporary file beside the output and renamed over it only when it
// is complete and readable, so a failure or a cancel leaves an earlier file as it was.
// The output place is checked first (a folder, a device, a missing or unwritable
// folder, the project or one of its media are refused). Messages go through
// `events.status`; `ExportResult::error` holds the reason as one line for the log and
// the command line.
ExportResult run_export(const ExportRequest& request, const ExportEvents& events,
                        const std::atomic<bool>& cancel, const FrameProducerFactory& factory = {});

// An export on its own thread (the editor's worker). Destroying it cancels and joins.
class ExportJob {
 public:
  ExportJob(ExportRequest request, ExportEvents events, std::function<void(const ExportResult&)> on_finished,
            FrameProducerFactory factory = {});
  ~ExportJob();
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;

  void cancel() { cancel_ = true; }
  bool cancelled() const { return cancel_; }
  bool finished() const { return finished_; }
  void wait();

 private:
  std::atomic<bool> cancel_{false};
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace kr
