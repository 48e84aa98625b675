#pragma once
// Voice-over recording without any window: listing capture devices through ffmpeg
// (AVFoundation on macOS, DirectShow on Windows, PulseAudio or ALSA elsewhere), the
// recorder child process, and what a finished recording becomes on the timeline.
#include <chrono>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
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
// "ffmpeg -y {input} {path}".
std::vector<std::string> recorder_command(const CaptureDevice& device, const std::string& path);

// "rec_YYYYMMDD_HHMMSS.wav" for the local time `when`.
std::string recording_file_name(const std::tm& when);
// Path of a new recording in `folder` (the current folder when none). A recording of the
// same second gets "_2", "_3", ... so an earlier take is never overwritten.
std::string new_recording_path(const std::optional<std::string>& folder, std::time_t now);

// The running recorder. Its standard input is a pipe: "q" and a line feed ask ffmpeg to
// finish the file properly.
class VoiceRecorder {
 public:
  // Throws std::runtime_error when ffmpeg cannot be started.
  VoiceRecorder(const CaptureDevice& device, std::string path);
  ~VoiceRecorder();  // finishes a recorder still running, so the take is kept
  VoiceRecorder(const VoiceRecorder&) = delete;
  VoiceRecorder& operator=(const VoiceRecorder&) = delete;

  enum class Ending { finished, killed };
  // Asks the recorder to quit and waits up to `grace`; kills it when the request cannot
  // be written or the time runs out. Later calls return the first ending.
  Ending finish(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
  const std::string& path() const { return path_; }
  // What ffmpeg printed to its error output (why a take failed).
  std::string error_log() const;

 private:
  std::string path_;
  std::unique_ptr<PipeProcess> process_;
  std::optional<Ending> ending_;
};

// Length and peak envelope of a finished take. A take that cannot be decoded counts as
// 3.0 seconds without an envelope, with the reason in `error`.
struct RecordingSummary {
  double duration = 0.0;
  std::vector<double> waveform;
  std::string error;
};
RecordingSummary summarise_recording(const std::string& path);

}  // namespace kr
