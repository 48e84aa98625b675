#pragma once
// Voice-over recording without any window: listing capture devices through ffmpeg
// (AVFoundation on macOS, DirectShow on Windows, PulseAudio or ALSA elsewhere), the
// recorder child process, and what a finished recording becomes on the timeline.
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kr {

class PipeProcess;

struct CaptureDevice {
  std::string label;                    // what the microphone list shows
  std::vector<std::string> input_args;  // ffmpeg arguments that open it, e.g. -f pulse -i NAME
  bool operator==(const CaptureDevice&) const = default;
};

// The entry shown when no device was found.
inline constexpr const char* NO_MICROPHONE = "マイクが見つかりません";

// ---- device listing -----------------------------------------------------------
// Parsers of ffmpeg's own listing output (standard output and error together).
// "-f avfoundation -list_devices true -i ''": entries "{index}: {name}" from the audio part.
std::vector<CaptureDevice> parse_avfoundation_devices(const std::string& listing);
// "-list_devices true -f dshow -i dummy": the quoted names of the "(audio)" lines.
std::vector<CaptureDevice> parse_dshow_devices(const std::string& listing);
// "-sources pulse" / "-sources alsa" (`format`): devices shown by their descriptions,
// without ALSA's "null" device and without sources that offer no sound.
std::vector<CaptureDevice> parse_source_devices(const std::string& listing, const std::string& format);

// DirectShow prints device names in UTF-8, older builds in the console's code page:
// strict UTF-8 first, then CP932 and Shift_JIS, else UTF-8 with replacement characters.
std::string decode_listing_text(const std::string& bytes);

struct DeviceListing {
  std::vector<CaptureDevice> devices;
  std::string error;  // why nothing could be listed, empty when the listing ran
};

// Lists the capture devices of this system by running ffmpeg (macOS and Windows as their
// flags say, PulseAudio then ALSA otherwise). Never throws.
DeviceListing list_capture_devices(bool is_mac, bool is_win);

// Test seam. KINOROLL_TEST_CAPTURE, read only here and set only by tests, replaces the
// system's devices so the whole recording flow runs without a microphone: "none" lists
// no device; a number of seconds lists ffmpeg's sine generator writing a tone of exactly
// that length at once (it ignores the quit request, so the file is always complete);
// "live" lists a tone played in real time until the recorder is asked to quit.
// Nothing when the variable is unset or holds anything else.
inline constexpr const char* TEST_CAPTURE_VARIABLE = "KINOROLL_TEST_CAPTURE";
std::optional<DeviceListing> test_capture_listing(const char* value);

// ---- recording ------------------------------------------------------------------
// "ffmpeg -y -stats_period 0.05 {input} {path}": progress lines often enough to date
// the first sample by them.
std::vector<std::string> recorder_command(const CaptureDevice& device, const std::string& path);

// "rec_YYYYMMDD_HHMMSS.wav" for the local time `when`.
std::string recording_file_name(const std::tm& when);
// Path of a new recording in `folder` (the current folder when none). A recording of the
// same second gets "_2", "_3", ... so an earlier take is never overwritten.
std::string new_recording_path(const std::optional<std::string>& folder, std::time_t now);

// Seconds on a clock that never jumps; the window's playback clock is one.
using Clock = std::function<double()>;
double steady_seconds();

// What the window needs of a running take. VoiceRecorder is the real one; tests and
// benchmarks start recorders of their own (one that opens its device late, say).
class Recorder {
 public:
  virtual ~Recorder() = default;
  enum class Ending { finished, killed };
  // When the first sample of the take was captured, in seconds of the clock the recorder
  // was started with; nothing while capture has not begun. A device can take well over a
  // second to open on a busy machine, so this is what places the take, not the moment
  // the recorder was started.
  virtual std::optional<double> first_sample_time() const = 0;
  // Asks the recorder to quit and waits up to `grace`; kills it when the request cannot
  // be written or the time runs out. Later calls return the first ending.
  virtual Ending finish(std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) = 0;
  virtual const std::string& path() const = 0;
  // What the recorder printed to its error output (why a take failed).
  virtual std::string error_log() const = 0;
};

// Starts a recorder of `device` writing `path`, timed on `clock`. Throws
// std::runtime_error when it cannot be started.
using RecorderStarter =
    std::function<std::unique_ptr<Recorder>(const CaptureDevice& device, const std::string& path, const Clock& clock)>;

// When a take's first sample was captured, read from ffmpeg's error output as it comes,
// in seconds of the recorder's clock and never before `started`, when ffmpeg was started.
//
// Two readings date it. PulseAudio and ALSA stamp their samples with the system clock
// (the input's "start:"), exact to a few milliseconds whenever it is read. The progress
// lines ("time=" written so far) give a bound: the first sample came at most
// `now − written` ago, and the smallest of those, read every 50 ms, lies within a few
// milliseconds of a true stamp. A stamp the bound contradicts (later than it, or
// further before it than a slow progress line could explain) is not believed, and the
// bound counts. Inputs with a clock of their own (a test tone, other systems' devices)
// are dated by the bound alone.
class CaptureDating {
 public:
  explicit CaptureDating(double started) : started_(started) {}
  // `text` is what ffmpeg printed since the last call, read at clock time `clock_now`,
  // `unix_now` on the system clock at the same moment.
  void read(const std::string& text, double clock_now, double unix_now);
  std::optional<double> first_sample() const;
  // How much later than the stamp the bound may lie before the stamp is not believed.
  static constexpr double STAMP_TRUSTED_WITHIN = 0.1;

 private:
  double started_;
  std::string head_;     // the text up to the input's description, while it is awaited
  bool head_read_ = false;
  std::string partial_;  // an unfinished line
  std::optional<double> stamped_, bound_;
};

// The running ffmpeg recorder. Its standard input is a pipe: "q" and a line feed ask
// ffmpeg to finish the file properly. A thread of its own reads ffmpeg's error output
// while the take runs, to date its first sample.
class VoiceRecorder : public Recorder {
 public:
  // Throws std::runtime_error when ffmpeg cannot be started.
  VoiceRecorder(const CaptureDevice& device, std::string path, Clock clock = steady_seconds);
  ~VoiceRecorder() override;  // finishes a recorder still running, so the take is kept
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  std::optional<double> first_sample_time() const override;
  Ending finish(std::chrono::milliseconds grace = std::chrono::milliseconds(3000)) override;
  const std::string& path() const override { return path_; }
  std::string error_log() const override;

 private:
  void watch_capture();
  void stop_watching();

  std::string path_;
  Clock clock_;
  double started_ = 0.0;  // clock seconds just before ffmpeg was started
  std::unique_ptr<PipeProcess> process_;
  std::optional<Ending> ending_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_watching_ = false;
  CaptureDating dating_;
  std::thread watcher_;
};

// The window's starter: a VoiceRecorder.
std::unique_ptr<Recorder> start_voice_recorder(const CaptureDevice& device, const std::string& path, const Clock& clock);

// Where a take goes on the timeline. The playhead stood at `anchor_time` at clock time
// `anchor_clock` and ran on with the clock; the take's first sample was captured at
// `first_sample` (unknown: taken as the anchor) and the take holds `duration` seconds.
// A take that would begin before 0 starts at 0 with its beginning skipped.
struct TakePlace {
  double start_time = 0.0;
  double media_offset = 0.0;  // seconds of the file before the clip's part
  double end_time = 0.0;
  double length() const { return end_time - start_time; }
  bool operator==(const TakePlace&) const = default;
};
TakePlace place_take(double anchor_time, double anchor_clock, std::optional<double> first_sample, double duration);

// Length and peak envelope of a finished take. A take that cannot be decoded counts as
// 3.0 seconds without an envelope, with the reason in `error`.
struct RecordingSummary {
  double duration = 0.0;
  std::vector<double> waveform;
  std::string error;
};
RecordingSummary summarise_recording(const std::string& path);

}  // namespace kr
