#include "export/export_job.h"

#include <condition_variable>
#include <ctime>
#include <deque>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include <opencv2/core/utility.hpp>

#include "audio/mixdown.h"
#include "util/frame_memory.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {

// ---- pure rules -------------------------------------------------------------------

int export_frame_count(double total_time, int fps) {
  if (!(total_time > 0) || fps <= 0) return 0;
  return static_cast<int>(total_time * fps);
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

std::vector<std::string> build_export_command(int out_w, int out_h, int fps,
                                              const std::optional<std::string>& mix_path,
                                              const std::string& output_path) {
  std::vector<std::string> cmd = {"ffmpeg", "-y", "-f", "rawvideo", "-vcodec", "rawvideo",
                                  "-s", std::to_string(out_w) + "x" + std::to_string(out_h),
                                  "-pix_fmt", "bgr24", "-r", std::to_string(fps), "-i", "-"};
  if (mix_path) {
    cmd.push_back("-i");
    cmd.push_back(*mix_path);
  }
  cmd.push_back("-map");
  cmd.push_back("0:v");
  if (mix_path) {
    cmd.push_back("-map");
    cmd.push_back("1:a");
  }
  const auto [even_w, even_h] = even_output_size(out_w, out_h);
  if (even_w != out_w || even_h != out_h) {
    cmd.push_back("-vf");
    cmd.push_back("crop=" + std::to_string(even_w) + ":" + std::to_string(even_h) + ":0:0");
  }
  for (const char* a : {"-c:v", "libx264", "-preset", "medium", "-crf", "23", "-pix_fmt", "yuv420p"})
    cmd.push_back(a);
  cmd.push_back(output_path);
  return cmd;
}

// ---- frames ahead of the encoder ----------------------------------------------------

namespace {

// Frames rendered on their own thread, handed over in order through a small queue, so
// rendering overlaps the encoder instead of adding to it.
class FrameQueue {
 public:
  struct Item {
    cv::Mat frame;
    std::string error;  // non-empty: rendering failed here
  };

  FrameQueue(const ExportRequest& req, const FrameProducerFactory& factory, int total)
      : depth_(std::max(1, req.queue_depth)) {
    thread_ = std::thread([this, &req, factory, total] { render_all(req, factory, total); });
  }
  ~FrameQueue() { stop(); }

  // Next frame, or nothing when cancelled while waiting.
  std::optional<Item> pop(const std::atomic<bool>& cancel) {
    std::unique_lock lock(mutex_);
    while (items_.empty()) {
      if (cancel) return std::nullopt;
      cv_.wait_for(lock, std::chrono::milliseconds(20));
    }
    Item item = std::move(items_.front());
    items_.pop_front();
    cv_.notify_all();
    return item;
  }

  void stop() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    cv_.notify_all();
    if (thread_.joinable()) thread_.join();
  }

 private:
  void push(Item item) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return stop_ || static_cast<int>(items_.size()) < depth_; });
    if (stop_) return;
    items_.push_back(std::move(item));
    cv_.notify_all();
  }
  bool stopping() {
    std::lock_guard lock(mutex_);
    return stop_;
  }

  void render_all(const ExportRequest& req, const FrameProducerFactory& factory, int total) {
    const int w = req.snapshot.settings.out_w, h = req.snapshot.settings.out_h;
    try {
      std::unique_ptr<FrameProducer> producer =
          factory ? factory(req.snapshot, req.options) : make_pipeline_producer(req.snapshot, req.options);
      if (!producer) throw std::runtime_error("no frame renderer");
      producer->prepare();
      for (int f = 0; f < total && !stopping(); ++f) {
        // From the index, never accumulated: no drift over long exports.
        const double t = static_cast<double>(f) / req.fps;
        cv::Mat frame = producer->frame_at(t);
        if (frame.cols != w || frame.rows != h || frame.type() != CV_8UC3)
          throw std::runtime_error("frame " + std::to_string(f) + " has the wrong size or type");
        if (!frame.isContinuous()) frame = frame.clone();
        push({std::move(frame), {}});
      }
    } catch (const std::exception& e) {
      push({{}, e.what()});
    } catch (...) {
      push({{}, "unknown error"});
    }
  }

  int depth_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<Item> items_;
  bool stop_ = false;
  std::thread thread_;
};

// Sets OpenCV's thread count for the life of the object.
class OpenCvThreads {
 public:
  explicit OpenCvThreads(bool single) : saved_(cv::getNumThreads()), changed_(single) {
    if (changed_) cv::setNumThreads(1);
  }
  ~OpenCvThreads() {
    if (changed_) cv::setNumThreads(saved_);
  }

 private:
  int saved_;
  bool changed_;
};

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

// ---- the job ----------------------------------------------------------------------

ExportResult run_export(const ExportRequest& req, const ExportEvents& events, const std::atomic<bool>& cancel,
                        const FrameProducerFactory& factory) {
  using clock = std::chrono::steady_clock;
  const auto started = clock::now();
  const std::string mode = req.render_mode;
  auto status = [&](const std::string& m, const std::string& level) {
    if (events.status) events.status(m, level);
  };
  auto elapsed = [&] { return std::chrono::duration<double>(clock::now() - started).count(); };
  keep_frame_buffers_mapped();

  ExportResult result;
  OwnedFile mix{req.mix_path};
  bool output_started = false;
  try {
    const int w = req.snapshot.settings.out_w, h = req.snapshot.settings.out_h;
    if (w <= 0 || h <= 0) throw std::runtime_error("invalid output size " + std::to_string(w) + "x" + std::to_string(h));
    if (req.fps <= 0) throw std::runtime_error("invalid frame rate " + std::to_string(req.fps));
    const auto [even_w, even_h] = even_output_size(w, h);
    if (even_w <= 0 || even_h <= 0)
      throw std::runtime_error("output size " + std::to_string(w) + "x" + std::to_string(h) + " is too small to encode");
    if (even_w != w || even_h != h)
      status("警告: 出力サイズ " + std::to_string(w) + "x" + std::to_string(h) + " は奇数を含むため " +
                 std::to_string(even_w) + "x" + std::to_string(even_h) + " で書き出します",
             "warning");

    // ffmpeg turns an empty stream into a file without a picture and calls it a
    // success; a project shorter than one frame is refused before anything is written.
    if (export_frame_count(req.snapshot.tracks.project_end(), req.fps) == 0) {
      result.outcome = ExportOutcome::Failed;
      result.error = "the project is shorter than one frame";
      result.elapsed_s = elapsed();
      status("エラー: プロジェクトが1フレームより短いため書き出せません", "error");
      return result;
    }

    const int total = export_frame_count(req.snapshot.tracks.project_end(), req.fps);
    result.total_frames = total;
    const OpenCvThreads threads(req.single_threaded_render);
    // The first frames are rendered (and the first pages decoded) while the mixdown runs,
    // so the encoder has them the moment it starts.
    std::optional<FrameQueue> queue;
    queue.emplace(req, factory, total);

    if (req.build_mix && !mix.path) {
      status("音声ミックス処理中...", "info");
      MixResult m = make_audio_mix(req.snapshot.tracks, req.relocation);
      mix.path = m.path;
    }
    if (cancel) throw std::runtime_error("cancelled");
    result.had_audio = mix.path.has_value();

    const std::vector<std::string> cmd = build_export_command(w, h, req.fps, mix.path, req.output_path);
    status("映像をレンダリング中...[" + mode + "モード]", "info");
    PipeProcess ffmpeg(cmd);
    output_started = true;

    const size_t frame_bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 3;
    std::string frame_error;
    {
      for (int f = 0; f < total; ++f) {
        std::optional<FrameQueue::Item> item = queue->pop(cancel);
        if (!item || cancel) break;
        if (!item->error.empty()) {
          frame_error = item->error;
          break;
        }
        try {
          ffmpeg.write_all(item->frame.data, frame_bytes);
        } catch (const std::exception& e) {
          frame_error = e.what();
          break;
        }
        result.frames_written = f + 1;
        if (events.frame_written) events.frame_written(f + 1, total);
        if (auto p = export_progress_at(f, total); p && events.progress) events.progress(*p);
      }
      if (cancel) ffmpeg.kill();  // before joining the renderer: stop the encoder at once
      queue.reset();
    }

    if (cancel) {
      ffmpeg.kill();
      ffmpeg.close_stdin();
      ffmpeg.wait();
      remove_file_quietly(req.output_path);
      result.outcome = ExportOutcome::Cancelled;
      result.elapsed_s = elapsed();
      status("書き出しをキャンセルしました", "warning");
      return result;
    }

    if (!frame_error.empty()) status("描画エラー: " + frame_error, "error");
    ffmpeg.close_stdin();
    result.ffmpeg_exit = ffmpeg.wait();
    result.ffmpeg_log = ffmpeg.error_log();
    result.elapsed_s = elapsed();
    if (!frame_error.empty()) {
      if (!result.ffmpeg_log.empty()) std::cout << "FFmpeg output:\n" << result.ffmpeg_log << std::endl;
      throw std::runtime_error(frame_error);
    }
    const std::string time = format_elapsed_ja(result.elapsed_s);
    if (result.ffmpeg_exit == 0) {
      result.outcome = ExportOutcome::Success;
      status("完了！[" + mode + "モード] 生成時間: " + time, "success");
    } else {
      result.outcome = ExportOutcome::FfmpegFailed;
      result.error = "ffmpeg exited with status " + std::to_string(result.ffmpeg_exit);
      std::cout << "FFmpeg output:\n" << result.ffmpeg_log << std::endl;
      status("FFmpegエラー発生[" + mode + "モード] 処理停止時間: " + time, "error");
    }
    return result;
  } catch (const std::exception& e) {
    result.elapsed_s = elapsed();
    if (cancel) {
      if (output_started) remove_file_quietly(req.output_path);
      result.outcome = ExportOutcome::Cancelled;
      status("書き出しをキャンセルしました", "warning");
      return result;
    }
    result.outcome = result.frames_written < result.total_frames && output_started ? ExportOutcome::FrameFailed
                                                                                     : ExportOutcome::Failed;
    result.error = e.what();
    std::cout << "Export Error: " << e.what() << std::endl;
    status("全体エラー発生", "error");
    return result;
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
