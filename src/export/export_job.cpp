#include "export/export_job.h"

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

extern "C" {
#include <libavformat/avformat.h>
}

#include "audio/mixdown.h"
#include "export/output_place.h"
#include "export/video_encoder.h"
#include "export/yuv420_frame.h"
#include "render/engine_context.h"
#include "render/media_check.h"
#include "util/atomic_file.h"
#include "util/frame_memory.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {

// ---- pure rules -------------------------------------------------------------------

long long export_frame_count(double total_time, int fps) {
  if (!(total_time > 0) || fps <= 0) return 0;
  const double frames = total_time * fps;
  // Far beyond any export that is allowed to start; only keeps the conversion defined.
  return frames < 1e15 ? static_cast<long long>(frames) : static_cast<long long>(1e15);
}

std::optional<int> export_progress_at(int f, int n) {
  if (n <= 0 || f % 15 != 0) return std::nullopt;
  return static_cast<int>(static_cast<double>(f) / n * 100.0);
}

std::string format_elapsed_ja(double seconds) {
  if (!(seconds > 0)) seconds = 0;
  const long long whole = static_cast<long long>(seconds);
  return std::to_string(whole / 60) + "分" + std::to_string(whole % 60) + "秒";
}

std::string export_output_path(const std::string& basename, const std::optional<std::string>& folder,
                               std::chrono::system_clock::time_point when) {
  const std::time_t tt = std::chrono::system_clock::to_time_t(when);
  std::tm local{};
  localtime_r(&tt, &local);
  char stamp[16];
  std::strftime(stamp, sizeof stamp, "%y%m%d%H%M", &local);
  std::string name = basename;
  for (char& c : name)
    if (c == '/' || c == '\\') c = '_';
  if (name == "." || name == "..") name = "_";
  const std::string file = name + "_" + stamp + ".mp4";
  fs::path dir;
  if (folder && !folder->empty()) {
    dir = *folder;
  } else {
    std::error_code ec;
    dir = fs::current_path(ec);
  }
  return (dir / file).string();
}

std::pair<int, int> even_output_size(int out_w, int out_h) { return {out_w - out_w % 2, out_h - out_h % 2}; }

const std::vector<std::string>& encoder_environment() {
  static const std::vector<std::string> env = frame_memory_environment();
  return env;
}

std::vector<std::string> build_export_command(int out_w, int out_h, int fps, const std::optional<MixInput>& mix,
                                              const std::string& output_path, FrameFormat frames) {
  const auto [even_w, even_h] = even_output_size(out_w, out_h);
  std::vector<std::string> cmd = {"ffmpeg", "-y"};
  if (frames == FrameFormat::H264Stream) {
    for (const char* a : {"-f", "nut", "-i", "-"}) cmd.push_back(a);
  } else {
    const bool yuv = frames == FrameFormat::Yuv420;
    const std::string size = yuv ? std::to_string(even_w) + "x" + std::to_string(even_h)
                                 : std::to_string(out_w) + "x" + std::to_string(out_h);
    for (const std::string& a : {std::string("-f"), std::string("rawvideo"), std::string("-vcodec"),
                                 std::string("rawvideo"), std::string("-s"), size, std::string("-pix_fmt"),
                                 std::string(yuv ? "yuv420p" : "bgr24"), std::string("-r"), std::to_string(fps),
                                 std::string("-i"), std::string("-")})
      cmd.push_back(a);
  }
  if (mix && mix->graph) {
    cmd.insert(cmd.end(), mix->graph->inputs.begin(), mix->graph->inputs.end());
    cmd.push_back("-filter_complex");
    cmd.push_back(mix->graph->filter);
  } else if (mix) {
    cmd.push_back("-i");
    cmd.push_back(media_file_argument(mix->file));
  }
  cmd.push_back("-map");
  cmd.push_back("0:v");
  if (mix) {
    cmd.push_back("-map");
    cmd.push_back(mix->graph ? "[outa]" : "1:a");
  }
  if (frames == FrameFormat::Bgr24 && (even_w != out_w || even_h != out_h)) {
    cmd.push_back("-vf");
    cmd.push_back("crop=" + std::to_string(even_w) + ":" + std::to_string(even_h) + ":0:0");
  }
  if (frames == FrameFormat::H264Stream) {
    // The MP4 counts time in the units it picks when it encodes itself: the frame rate
    // doubled until it reaches 10000.
    int timescale = std::max(1, fps);
    while (timescale < 10000) timescale *= 2;
    for (const char* a : {"-c:v", "copy", "-video_track_timescale"}) cmd.push_back(a);
    cmd.push_back(std::to_string(timescale));
  } else {
    for (const char* a : {"-c:v", "libx264", "-preset", X264_PRESET, "-crf", X264_CRF, "-pix_fmt", "yuv420p"})
      cmd.push_back(a);
  }
  cmd.push_back(media_file_argument(output_path));
  return cmd;
}

namespace {

// The encoder's frames: each rendered frame converted to I420 on the rendering thread,
// as ffmpeg would have converted BGR frames on this machine (the same video).
class EncoderFrames : public FrameProducer {
 public:
  EncoderFrames(std::unique_ptr<FrameProducer> inner, cv::Size size)
      : inner_(std::move(inner)), size_(size), slices_(ffmpeg_conversion_slices()) {}
  void prepare() override { inner_->prepare(); }
  cv::Mat frame_at(double t) override {
    const cv::Mat frame = inner_->frame_at(t);
    if (frame.size() != size_ || frame.type() != CV_8UC3)
      throw std::runtime_error("frame at " + std::to_string(t) + " s has the wrong size or type");
    cv::Mat picture;  // a buffer of its own: the pipe may still hold the one before
    bgr_to_yuv420(frame, picture, slices_);
    return picture;
  }

 private:
  std::unique_ptr<FrameProducer> inner_;
  cv::Size size_;
  int slices_;
};

// The export's frames, rendered and converted ahead of the encoder from its snapshot.
std::unique_ptr<FramesAhead> frames_ahead(const ExportRequest& req, EngineContext& engine,
                                          const FrameProducerFactory& factory, int total) {
  const cv::Size size(req.snapshot.settings.out_w, req.snapshot.settings.out_h);
  const auto [even_w, even_h] = even_output_size(size.width, size.height);
  FramesAhead::Plan plan;
  plan.end = total;
  plan.fps = req.fps;
  plan.depth = req.queue_depth;
  plan.size = cv::Size(even_w, even_h * 3 / 2);
  plan.type = CV_8UC1;
  plan.yield_to_taker = true;  // x264 keeps both processors busy; frames are made in its pauses
  return std::make_unique<FramesAhead>(plan, [&req, &engine, factory, size]() -> std::unique_ptr<FrameProducer> {
    auto inner = factory ? factory(req.snapshot, req.options) : make_pipeline_producer(req.snapshot, req.options, engine);
    if (!inner) return nullptr;
    return std::make_unique<EncoderFrames>(std::move(inner), size);
  });
}

void remove_file_quietly(const std::string& path) {
  std::error_code ec;
  if (!path.empty()) fs::remove(path, ec);
}

// Mixdown files this export made or was handed; removed when ffmpeg is done with them.
struct OwnedFile {
  std::optional<std::string> path;
  ~OwnedFile() {
    if (path) remove_file_quietly(*path);
  }
};

}  // namespace

// ---- checks before and after ---------------------------------------------------------

namespace {

// A failure: its line for the log and the command line, and what the job tells.
struct Refusal {
  std::string error;
  ExportEvent event;
};

ExportEvent error_event(ExportCode code, std::string subject = {}, std::string detail = {}) {
  return ExportEvent{code, ExportLevel::Error, std::move(subject), std::move(detail)};
}

std::string clip_label(const Json& clip) {
  for (const char* key : {"text", "file_path", "id"})
    if (!text(clip, key).empty()) return text(clip, key);
  return type_of(clip);
}

std::string seconds_text(double s) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.0f", s);
  return buf;
}

std::optional<Refusal> length_refusal(const TrackTable& tracks) {
  const double length = tracks.project_end();
  if (length <= MAX_EXPORT_SECONDS) return std::nullopt;
  std::string where, label;
  for (const auto& track : tracks.tracks())
    for (const auto& clip : track.clips)
      if (clip && end_time(*clip) == length) where = track.name, label = clip_label(*clip);
  const std::string clip = "\"" + label + "\" (" + where + ")";
  ExportEvent event = error_event(ExportCode::TooLong, clip);
  event.seconds = length;
  return Refusal{"the project is " + seconds_text(length) + " s long: clip " + clip + " ends last; at most " +
                     seconds_text(MAX_EXPORT_SECONDS) + " s (24 hours) can be exported",
                 event};
}

std::optional<Refusal> size_refusal(int w, int h) {
  const std::string size = std::to_string(w) + "x" + std::to_string(h);
  if (w <= 0 || h <= 0) return Refusal{"invalid output size " + size, error_event(ExportCode::SizeInvalid, size)};
  if (w > MAX_OUTPUT_SIDE || h > MAX_OUTPUT_SIDE) {
    ExportEvent event = error_event(ExportCode::SizeTooLarge, size);
    event.width = MAX_OUTPUT_SIDE;
    return Refusal{"output size " + size + " is larger than the encoder accepts (" + std::to_string(MAX_OUTPUT_SIDE) +
                       " per side)",
                   event};
  }
  const auto [even_w, even_h] = even_output_size(w, h);
  if (even_w <= 0 || even_h <= 0)
    return Refusal{"output size " + size + " is too small to encode", error_event(ExportCode::SizeTooSmall, size)};
  return std::nullopt;
}

// Everything that can be known to fail before a frame is made.
std::optional<Refusal> request_refusal(const ExportRequest& req) {
  if (auto p = check_output(req.output_path, req.snapshot, req.relocation.last_project_path)) {
    ExportEvent event = error_event(ExportCode::OutputRefused);
    event.place = *p;
    return Refusal{output_problem_text(*p), event};
  }
  if (auto r = size_refusal(req.snapshot.settings.out_w, req.snapshot.settings.out_h)) return r;
  if (req.fps <= 0) return Refusal{"invalid frame rate " + std::to_string(req.fps), error_event(ExportCode::FrameRateInvalid)};
  if (auto r = length_refusal(req.snapshot.tracks)) return r;
  // ffmpeg turns an empty stream into a file without a picture and calls it a
  // success; a project shorter than one frame is refused before anything is written.
  if (export_frame_count(req.snapshot.tracks.project_end(), req.fps) == 0)
    return Refusal{"the project is shorter than one frame", error_event(ExportCode::ShorterThanAFrame)};
  return std::nullopt;
}

// The line of ffmpeg's log that says what went wrong, without the "[libx264 @ 0x…] "
// head: the first that looks like an error, else the last one.
std::string ffmpeg_failure_reason(const std::string& log) {
  if (log.find("No space left on device") != std::string::npos) return "no space left on the disk";
  static const char* const signs[] = {"Invalid", "invalid", "Error", "error", "Unknown", "Unrecognized",
                                      "Could not", "Permission denied", "not supported"};
  std::vector<std::string> lines;
  for (size_t begin = 0; begin < log.size();) {
    size_t end = log.find('\n', begin);
    if (end == std::string::npos) end = log.size();
    std::string line = log.substr(begin, end - begin);
    begin = end + 1;
    if (line.rfind("[", 0) == 0 && line.find("] ") != std::string::npos) line.erase(0, line.find("] ") + 2);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
  }
  for (const std::string& line : lines)
    for (const char* sign : signs)
      if (line.find(sign) != std::string::npos) return line;
  return lines.empty() ? std::string() : lines.back();
}

namespace {

// The frames of the file's video as its container gives them (or its length times its
// frame rate); 0 when it cannot be opened or holds no video.
double video_frame_count(const std::string& path, const DiagnosticSink& diagnostics) {
  AVFormatContext* raw = nullptr;
  if (const int e = avformat_open_input(&raw, path.c_str(), nullptr, nullptr); e < 0) {
    report(diagnostics, Level::Info, "Cannot open the written video: " + path);
    return 0;
  }
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmt(raw, [](AVFormatContext* f) { avformat_close_input(&f); });
  // An MP4's index counts its frames; only without one are frames decoded to learn more.
  for (unsigned i = 0; i < fmt->nb_streams; ++i)
    if (fmt->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO && fmt->streams[i]->nb_frames > 0)
      return static_cast<double>(fmt->streams[i]->nb_frames);
  if (avformat_find_stream_info(fmt.get(), nullptr) < 0) return 0;
  const int index = av_find_best_stream(fmt.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return 0;
  const AVStream* video = fmt->streams[index];
  if (video->nb_frames > 0) return static_cast<double>(video->nb_frames);
  const double rate = av_q2d(video->avg_frame_rate);
  const double seconds = fmt->duration > 0 ? static_cast<double>(fmt->duration) / AV_TIME_BASE : 0.0;
  return std::floor(seconds * rate + 0.5);
}

}  // namespace

// ffmpeg may end with status 0 although the disk filled up under it: the file is then
// unplayable. What is wrong with the finished file, or nothing.
std::optional<std::string> written_video_problem(const std::string& path, const std::string& log,
                                                 const DiagnosticSink& diagnostics) {
  for (const char* sign : {"No space left on device", "Error writing trailer", "Error muxing", "I/O error"})
    if (log.find(sign) != std::string::npos) return ffmpeg_failure_reason(log);
  if (!(video_frame_count(path, diagnostics) > 0))
    return std::string("ffmpeg ended without error but the video cannot be read back");
  return std::nullopt;
}

// ffmpeg's whole log in the temporary folder, for a failure line to point at.
std::string save_ffmpeg_log(const std::string& log) {
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  const std::string path = (dir / ("kinoroll_ffmpeg_" + new_uuid4_hex() + ".log")).string();
  try {
    write_file_atomically(path, log);
    return path;
  } catch (const std::exception&) {
    return {};
  }
}

std::string failure_line(const std::string& reason, const std::string& log) {
  const std::string log_file = log.empty() ? std::string() : save_ffmpeg_log(log);
  return (reason.empty() ? std::string("ffmpeg failed") : reason) +
         (log_file.empty() ? std::string() : " (ffmpeg's log: " + log_file + ")");
}

// The unfinished video beside the output: removed unless it became the output.
struct PartialVideo {
  std::string path;
  bool kept = false;
  ~PartialVideo() {
    if (!kept) remove_file_quietly(path);
  }
};

}  // namespace

// ---- the job ----------------------------------------------------------------------

namespace {

struct ExportPass {
  ExportPass(const ExportRequest& r, const ExportEvents& e, const std::atomic<bool>& c, EngineContext& engine)
      : req(r), events(e), cancel(c), engine(engine) {}

  const ExportRequest& req;
  const ExportEvents& events;
  const std::atomic<bool>& cancel;
  EngineContext& engine;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
  ExportResult result;

  void tell(ExportEvent event) const {
    if (events.status) events.status(event);
  }
  void tell(ExportCode code, ExportLevel level) const { tell(ExportEvent{code, level}); }
  double elapsed() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count(); }

  ExportResult& fail(ExportOutcome outcome, const std::string& error, ExportEvent event) {
    result.outcome = outcome;
    result.error = error;
    result.elapsed_s = elapsed();
    event.level = ExportLevel::Error;
    tell(std::move(event));
    return result;
  }
  ExportResult& cancelled() {
    result.outcome = ExportOutcome::Cancelled;
    result.elapsed_s = elapsed();
    tell(ExportCode::Cancelled, ExportLevel::Warning);
    return result;
  }

  // Pictures and movies that will show as empty clips, named once each; the frames are
  // then made from a copy that no longer asks for them.
  void check_media() {
    const std::vector<UnreadableMedia> bad = unreadable_media(req.snapshot);
    for (const UnreadableMedia& m : bad) {
      ExportEvent event{ExportCode::MediaUnreadable, ExportLevel::Warning, m.path};
      event.seconds = m.first_use;
      tell(std::move(event));
    }
    if (bad.empty()) return;
    without_bad_media = req;
    without_bad_media->snapshot = without_media(req.snapshot, bad);
  }
  const ExportRequest& frames_request() const { return without_bad_media ? *without_bad_media : req; }
  std::optional<ExportRequest> without_bad_media;

  // The mix, made by the run that writes the MP4 as it muxes the video: which sounds it
  // takes (the files are probed). A bad clip is left out with a warning; no usable clip,
  // no sound.
  std::optional<MixGraph> plan_mix() {
    tell(ExportCode::MixingSound, ExportLevel::Info);
    RelocationContext relocation = req.relocation;
    relocation.diagnostics = engine.diagnostics();
    const MixPlan plan = plan_audio_mix(req.snapshot.tracks, relocation);
    for (const LeftOutSound& s : plan.left_out) {
      ExportEvent event{ExportCode::SoundLeftOut, ExportLevel::Warning, s.path, s.reason};
      event.seconds = s.start_time;
      tell(std::move(event));
    }
    if (plan.used.empty() || plan.length <= 0.0) return std::nullopt;
    return build_mix_graph(plan.used, plan.length, /*first_input=*/1);  // after the video
  }

  ExportResult& run(const FrameProducerFactory& factory);
  std::string stream_frames(PipeProcess& ffmpeg, FramesAhead& queue, int total);
  ExportResult& finish(PipeProcess& ffmpeg, PartialVideo& partial, const std::string& frame_error);
};

// Encodes every frame the queue renders and streams the video to ffmpeg; what stopped
// it early, or "".
std::string ExportPass::stream_frames(PipeProcess& ffmpeg, FramesAhead& queue, int total) {
  const auto [even_w, even_h] = even_output_size(req.snapshot.settings.out_w, req.snapshot.settings.out_h);
  std::optional<VideoEncoder> encoder;
  try {
    encoder.emplace(even_w, even_h, req.fps,
                    [&ffmpeg](const std::uint8_t* data, std::size_t size) { ffmpeg.write_all(data, size); });
  } catch (const std::exception& e) {
    return e.what();
  }
  std::string stopped;
  for (int f = 0; f < total; ++f) {
    std::optional<FramesAhead::Item> item = queue.pop(cancel);
    if (!item || cancel) break;
    if (!item->error.empty()) {
      stopped = item->error;
      break;
    }
    // The encoded video is small enough to sit in the pipe for a long while, so no
    // write would tell that ffmpeg has given up on it.
    if (ffmpeg.wait_for_exit(std::chrono::milliseconds(0))) return "ffmpeg stopped reading the video";
    try {
      encoder->encode(item->frame, f);
    } catch (const std::exception& e) {
      return e.what();
    }
    result.frames_written = f + 1;
    if (events.frame_written) events.frame_written(f + 1, total);
    if (auto p = export_progress_at(f, total); p && events.progress) events.progress(*p);
  }
  if (cancel) return {};  // ffmpeg is stopped, not finished
  // The frames made before a rendering failure still end as a proper stream, so
  // ffmpeg finishes the file and says nothing of its own.
  try {
    encoder->finish();
  } catch (const std::exception& e) {
    if (stopped.empty()) return e.what();
  }
  return stopped;
}

ExportResult& ExportPass::finish(PipeProcess& ffmpeg, PartialVideo& partial, const std::string& frame_error) {
  ffmpeg.close_stdin();
  result.ffmpeg_exit = ffmpeg.wait();
  result.ffmpeg_log = ffmpeg.error_log();
  result.elapsed_s = elapsed();
  if (!result.ffmpeg_log.empty() && (result.ffmpeg_exit != 0 || !frame_error.empty()))
    report(engine.diagnostics(), Level::Info, "FFmpeg output:\n" + result.ffmpeg_log);
  if (result.ffmpeg_exit != 0) {
    // A write that failed because ffmpeg stopped reading says nothing; ffmpeg's log does.
    const std::string line = failure_line(ffmpeg_failure_reason(result.ffmpeg_log), result.ffmpeg_log);
    const ExportOutcome outcome = frame_error.empty() ? ExportOutcome::FfmpegFailed : ExportOutcome::FrameFailed;
    ExportEvent event = error_event(ExportCode::EncoderFailed, {}, line);
    event.seconds = result.elapsed_s;
    return fail(outcome, line, event);
  }
  if (!frame_error.empty()) {
    report(engine.diagnostics(), Level::Info, "Export Error: " + frame_error);
    tell(error_event(ExportCode::FrameFailed, {}, frame_error));
    return fail(ExportOutcome::FrameFailed, frame_error, error_event(ExportCode::Failed));
  }
  if (auto problem = written_video_problem(partial.path, result.ffmpeg_log, engine.diagnostics())) {
    const std::string line = failure_line(*problem, result.ffmpeg_log);
    ExportEvent event = error_event(ExportCode::EncoderFailed, {}, line);
    event.seconds = -1;  // it ran to the end
    return fail(ExportOutcome::FfmpegFailed, line, event);
  }
  try {
    replace_with_temporary(partial.path, req.output_path);
    partial.kept = true;
  } catch (const std::exception& e) {
    return fail(ExportOutcome::Failed, e.what(), error_event(ExportCode::Failed, {}, e.what()));
  }
  result.outcome = ExportOutcome::Success;
  ExportEvent done{ExportCode::Done, ExportLevel::Success};
  done.seconds = result.elapsed_s;
  tell(std::move(done));
  return result;
}

ExportResult& ExportPass::run(const FrameProducerFactory& factory) {
  if (auto r = request_refusal(req)) return fail(ExportOutcome::Failed, r->error, r->event);
  const int w = req.snapshot.settings.out_w, h = req.snapshot.settings.out_h;
  const auto [even_w, even_h] = even_output_size(w, h);
  if (even_w != w || even_h != h) {
    ExportEvent event{ExportCode::SizeRounded, ExportLevel::Warning,
                      std::to_string(w) + "x" + std::to_string(h)};
    event.width = even_w;
    event.height = even_h;
    tell(std::move(event));
  }
  const int total = static_cast<int>(export_frame_count(req.snapshot.tracks.project_end(), req.fps));
  result.total_frames = total;

  // A large JPEG page takes longer to decode than the encoder takes to start.
  std::jthread first_pictures;
  if (!factory) first_pictures = decode_first_pictures(req.snapshot, req.options, engine);

  // ffmpeg takes a fifth of a second to start, so it is started as soon as it is known
  // whether there is sound (and it then mixes the sound itself); the media check and the
  // first frames (and pages) follow while it starts.
  OwnedFile mix{req.mix_path};
  std::optional<MixInput> sound;
  if (mix.path) {
    sound = MixInput{*mix.path};
  } else if (req.build_mix) {
    if (std::optional<MixGraph> graph = plan_mix()) sound = MixInput{std::move(*graph)};
  }
  if (cancel) return cancelled();
  result.had_audio = sound.has_value();

  PartialVideo partial{temporary_path_beside(req.output_path)};
  PipeProcess ffmpeg(build_export_command(w, h, req.fps, sound, partial.path, FrameFormat::H264Stream),
                     encoder_environment());

  check_media();
  std::optional<EngineContext::SingleThreadedRender> one_thread;
  if (req.single_threaded_render) one_thread.emplace(&engine);
  std::unique_ptr<FramesAhead> queue = frames_ahead(frames_request(), engine, factory, total);
  tell(ExportCode::Rendering, ExportLevel::Info);
  const std::string frame_error = stream_frames(ffmpeg, *queue, total);
  if (cancel) ffmpeg.kill();  // before joining the renderer: stop the encoder at once
  queue.reset();
  if (cancel) {
    ffmpeg.close_stdin();
    ffmpeg.wait();
    return cancelled();
  }
  return finish(ffmpeg, partial, frame_error);
}

}  // namespace

ExportResult run_export(const ExportRequest& req, const ExportEvents& events, const std::atomic<bool>& cancel,
                        const FrameProducerFactory& factory) {
  const std::shared_ptr<EngineContext> engine = req.engine ? req.engine : std::make_shared<EngineContext>();
  engine->prepare_frame_memory();
  ExportPass job{req, events, cancel, *engine};
  try {
    return job.run(factory);
  } catch (const std::exception& e) {
    if (cancel) return job.cancelled();
    report(engine->diagnostics(), Level::Info, std::string("Export Error: ") + e.what());
    return job.fail(ExportOutcome::Failed, e.what(), error_event(ExportCode::Failed));
  }
}

ExportJob::ExportJob(ExportRequest request, ExportEvents events, std::function<void(const ExportResult&)> on_finished,
                     FrameProducerFactory factory) {
  thread_ = std::thread([this, request = std::move(request), events = std::move(events),
                         on_finished = std::move(on_finished), factory = std::move(factory)] {
    ExportResult result = run_export(request, events, cancel_, factory);
    finished_ = true;
    if (on_finished) on_finished(result);
  });
}

ExportJob::~ExportJob() {
  cancel_ = true;
  wait();
}

void ExportJob::wait() {
  if (thread_.joinable()) thread_.join();
}

}  // namespace kr
