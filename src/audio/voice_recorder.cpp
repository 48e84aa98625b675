/*
 * Runs ffmpeg as a child process to list capture devices and to record a take, then works out
 * where the take belongs on the timeline. Each platform's listing text has its own parser, which
 * yields labels and the input arguments that recorder_command later puts in front of the output
 * path. While a take runs, a watcher thread hands ffmpeg's error output to CaptureDating, whose
 * state is shared under mutex_ with callers asking for the first sample's time. That time, set
 * against the playhead's anchor, gives place_take the position of the finished take.
 */
#include "audio/voice_recorder.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "audio/sound_file.h"
#include "render/fonts.h"
#include "util/process.h"

namespace kr {

namespace {

namespace fs = std::filesystem;

// Accepts both line feeds and CR LF. A line feed at the very end adds no empty line, and empty
// text gives no lines.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  // Without this return, a blank string would reach substr with npos as its start, which throws.
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// One entry of ffmpeg's "-sources" listing: "* NAME [DESCRIPTION] (MEDIA TYPES)", the
// star marking the system's default. ALSA descriptions may run over several lines.
struct SourceEntry {
  bool is_default = false;
  std::string name;
  std::string description;
  std::string media_types;
};

// Collects description text until a closing "] (TYPES)" turns up. For "* hw:0 [Card" followed by
// "Mic] (audio)", the first line leaves "Card" pending; the second makes it "Card\nMic] (audio)",
// which splits into the description "Card\nMic" and the types "audio".
std::vector<SourceEntry> parse_source_entries(const std::string& listing) {
  static const std::regex head(R"(^([* ]) (\S+) \[(.*)$)");
  // The first group is greedy, so the last "] (" closes the description and brackets inside it
  // survive. [\s\S] is needed because a dot does not match the line feeds of a joined description.
  static const std::regex tail(R"(^([\s\S]*)\] \(([^()]*)\)\s*$)");
  std::vector<SourceEntry> entries;
  std::optional<SourceEntry> open;
  std::string pending;  // description text so far, closing bracket not yet seen
  for (const std::string& line : split_lines(listing)) {
    std::smatch m;
    if (std::regex_match(line, m, head)) {  // a new entry (an unfinished one is dropped)
      open = SourceEntry{m[1] == "*", m[2], "", ""};
      pending = m[3];
    } else if (open) {
      pending += "\n" + line;
    } else {
      // Text outside an entry, such as a heading before the first one, is skipped.
      continue;
    }
    if (std::regex_match(pending, m, tail)) {
      open->description = m[1];
      open->media_types = m[2];
      entries.push_back(std::move(*open));
      open.reset();
    }
  }
  return entries;
}

// Descriptions name the hardware; the device name is the fallback and tells apart two
// devices that describe themselves alike.
std::string readable_label(const SourceEntry& e) {
  // Joins the non-blank description lines, so "Card\nMic" is shown as "Card - Mic".
  std::string label;
  for (const std::string& part : split_lines(e.description)) {
    const std::string t = trim(part);
    if (t.empty()) continue;
    if (!label.empty()) label += " - ";
    label += t;
  }
  return label.empty() ? e.name : label;
}

bool offers_sound(const SourceEntry& e, const std::string& format) {
  if (format == "alsa" && e.name == "null") return false;  // silence, not a microphone
  return e.media_types == "none" || e.media_types.find("audio") != std::string::npos;
}

// The exit status is ignored on purpose: ffmpeg reports failure after listing AVFoundation or
// DirectShow devices, because no real input was opened.
std::string run_listing(const std::vector<std::string>& argv, bool with_output) {
  const ProcessResult r = run_process(argv);
  return with_output ? r.out + r.err : r.err;
}

// The reason a "-sources" listing gave, e.g. "Cannot list sources: Connection refused".
std::string listing_complaint(const std::string& listing) {
  for (const std::string& line : split_lines(listing))
    if (line.rfind("Cannot list sources", 0) == 0) return line;
  return {};
}

// ALSA is asked only when PulseAudio yields no usable device. If neither does, their complaints
// are joined with "; ", each behind its format's name.
DeviceListing list_sound_server_devices() {
  DeviceListing result;
  for (const char* format : {"pulse", "alsa"}) {
    const std::string listing = run_listing({"ffmpeg", "-hide_banner", "-sources", format}, true);
    result.devices = parse_source_devices(listing, format);
    if (!result.devices.empty()) return result;
    const std::string complaint = listing_complaint(listing);
    if (!complaint.empty()) result.error += (result.error.empty() ? "" : "; ") + std::string(format) + ": " + complaint;
  }
  return result;
}

// Strict conversion: an unknown encoding, an invalid byte sequence or one cut off at the end gives
// nothing, which lets the caller try another encoding.
std::optional<std::string> convert_to_utf8(const std::string& bytes, const char* encoding) {
  iconv_t cd = iconv_open("UTF-8", encoding);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // A UTF-8 character takes at most four bytes, so one iconv call has room for the whole result.
  std::string out(bytes.size() * 4 + 16, '\0');
  char* in_p = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* out_p = out.data();
  size_t out_left = out.size();
  const size_t rc = iconv(cd, &in_p, &in_left, &out_p, &out_left);
  iconv_close(cd);
  if (rc == static_cast<size_t>(-1) || in_left != 0) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
}

}  // namespace

// Video devices are listed first under indexes of their own, so nothing counts until the audio
// heading. After it, "[AVFoundation indev @ 0x7f] [0] Mic" becomes the label "0: Mic" and the
// input ":0"; the bracketed prefix is no match because it is not purely digits.
std::vector<CaptureDevice> parse_avfoundation_devices(const std::string& listing) {
  static const std::regex indexed(R"(\[(\d+)\]\s+(\S.*))");
  std::vector<CaptureDevice> devices;
  bool in_audio = false;
  for (const std::string& line : split_lines(listing)) {
    if (!in_audio) {
      in_audio = line.find("AVFoundation audio devices:") != std::string::npos;
      continue;
    }
    std::smatch m;
    if (std::regex_search(line, m, indexed)) {
      const std::string index = m[1];
      // ":" with no video device in front records sound only.
      devices.push_back({index + ": " + trim(m[2]), {"-f", "avfoundation", "-i", ":" + index}});
    } else if (line.find("AVFoundation") != std::string::npos) {
      // A further AVFoundation line without an index ends the audio part.
      break;
    }
  }
  return devices;
}

std::vector<CaptureDevice> parse_dshow_devices(const std::string& listing) {
  std::vector<CaptureDevice> devices;
  for (const std::string& line : split_lines(listing)) {
    // An "Alternative name" line repeats a device under its system path and would list it twice.
    if (line.find("(audio)") == std::string::npos || line.find("Alternative") != std::string::npos) continue;
    const auto open = line.find('"');
    // A missing opening quote carries npos over to close, so the one check below covers both
    // quotes.
    const auto close = open == std::string::npos ? open : line.find('"', open + 1);
    if (close == std::string::npos || close == open + 1) continue;
    const std::string name = line.substr(open + 1, close - open - 1);
    devices.push_back({name, {"-f", "dshow", "-i", "audio=" + name}});
  }
  return devices;
}

// Unusable sources go first, then defaults move to the front with the order otherwise kept, and
// only then are labels given out. A default device therefore has first claim on a plain label.
std::vector<CaptureDevice> parse_source_devices(const std::string& listing, const std::string& format) {
  std::vector<SourceEntry> entries = parse_source_entries(listing);
  std::erase_if(entries, [&](const SourceEntry& e) { return !offers_sound(e, format); });
  // The system's default device first: it is the one selected.
  std::stable_partition(entries.begin(), entries.end(), [](const SourceEntry& e) { return e.is_default; });

  std::vector<CaptureDevice> devices;
  std::set<std::string> labels;
  for (const SourceEntry& e : entries) {
    std::string label = readable_label(e);
    // Of two devices called "USB Mic", the second, named hw:2, becomes "USB Mic (hw:2)".
    if (!labels.insert(label).second) labels.insert(label += " (" + e.name + ")");
    devices.push_back({label, {"-f", format, "-i", e.name}});
  }
  return devices;
}

std::string decode_listing_text(const std::string& bytes) {
  // UTF-8 to UTF-8 serves as a validity check. It must come first, since many UTF-8 texts also
  // pass as CP932 and would turn into wrong characters.
  for (const char* encoding : {"UTF-8", "CP932", "SHIFT_JIS"})
    if (auto text = convert_to_utf8(bytes, encoding)) return *text;
  return u32_to_utf8(utf8_to_u32(bytes));
}

DeviceListing list_capture_devices(bool is_mac, bool is_win) {
  if (auto seam = test_capture_listing(std::getenv(TEST_CAPTURE_VARIABLE))) return *seam;
  try {
    if (is_mac)
      return {parse_avfoundation_devices(
                  run_listing({"ffmpeg", "-f", "avfoundation", "-list_devices", "true", "-i", ""}, false)),
              {}};
    if (is_win)
      return {parse_dshow_devices(decode_listing_text(
                  run_listing({"ffmpeg", "-list_devices", "true", "-f", "dshow", "-i", "dummy"}, false))),
              {}};
    return list_sound_server_devices();
  } catch (const std::exception& e) {
    // A failure to run ffmpeg becomes the listing's error text instead of reaching the caller.
    return {{}, e.what()};
  }
}

std::optional<DeviceListing> test_capture_listing(const char* value) {
  if (!value || !*value) return std::nullopt;
  const std::string tone = "sine=frequency=440:sample_rate=48000";
  const std::string text = value;
  if (text == "none") return DeviceListing{};
  if (text == "live") return DeviceListing{{{"テスト音源 (440 Hz)", {"-re", "-f", "lavfi", "-i", tone}}}, {}};
  char* end = nullptr;
  const double seconds = std::strtod(value, &end);
  // The whole text must be a number: "5s" stops at the "s" and is refused. strtod also accepts
  // "inf" and "nan", hence the finite check.
  if (*end != '\0' || !std::isfinite(seconds) || seconds <= 0 || seconds > 3600) return std::nullopt;
  return DeviceListing{
      {{"テスト音源 (440 Hz, " + text + " 秒)", {"-nostdin", "-f", "lavfi", "-i", tone + ":duration=" + text}}}, {}};
}

// The order matters to ffmpeg: input options stand before their "-i", and the output comes last.
// "-y" keeps it from stopping to ask about overwriting, so the path should be one
// new_recording_path found free.
std::vector<std::string> recorder_command(const CaptureDevice& device, const std::string& path) {
  std::vector<std::string> argv = {"ffmpeg", "-y", "-stats_period", "0.05"};
  argv.insert(argv.end(), device.input_args.begin(), device.input_args.end());
  argv.push_back(path);
  return argv;
}

std::string recording_file_name(const std::tm& when) {
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d_%H%M%S", &when);
  return std::string("rec_") + stamp + ".wav";
}

std::string new_recording_path(const std::optional<std::string>& folder, std::time_t now) {
  std::tm local{};
  localtime_r(&now, &local);
  std::error_code ec;
  const fs::path base = folder ? fs::path(*folder) : fs::current_path(ec);
  // Always absolute: ffmpeg must never read the output name as an option.
  const fs::path dir = fs::absolute(base, ec);
  const std::string name = recording_file_name(local);
  fs::path candidate = dir / name;
  const std::string stem = fs::path(name).stem().string();
  for (int n = 2; fs::exists(candidate, ec); ++n) candidate = dir / (stem + "_" + std::to_string(n) + ".wav");
  return candidate.string();
}

// The zero point is arbitrary, so only differences between two readings mean anything.
double steady_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void CaptureDating::read(const std::string& text, double clock_now, double unix_now) {
  // Only the first input's stamp counts; a later "start:" belongs to nothing we read.
  static const std::regex input_start(R"(Input #0,[^\n]*\n\s*Duration: [^,\n]*, start: (-?\d+(?:\.\d+)?))");
  static const std::regex progress(R"(time=(\d+):(\d{2}):(\d{2}(?:\.\d+)?))");
  // A stamp this close to the system clock is the system clock.
  constexpr double SYSTEM_CLOCK_WINDOW = 3600.0;
  // Ample for the banner and the input's description.
  constexpr size_t HEAD_LIMIT = 64 * 1024;
  // Text arrives in arbitrary pieces, so it is gathered until the input's description matches as a
  // whole.
  if (!head_read_) {
    head_ += text;
    std::smatch m;
    if (std::regex_search(head_, m, input_start)) {
      const double stamp = std::stod(m[1]);
      // With unix_now at 1000.0 and a stamp of 999.8, the sample is 0.2 s old and lands at
      // clock_now − 0.2. A stamp such as 0.0 is far outside the window and leaves stamped_ empty.
      if (std::fabs(unix_now - stamp) < SYSTEM_CLOCK_WINDOW) stamped_ = clock_now - (unix_now - stamp);
      head_read_ = true;
    }
    if (head_read_ || head_.size() > HEAD_LIMIT) std::string().swap(head_);
  }
  // Only the latest complete progress line is worth dating: the earlier ones were
  // printed before now, and dating them now would put them late.
  partial_ += text;
  // ffmpeg ends progress lines with a carriage return, so either character completes a line; the
  // rest waits in partial_ for the next call.
  const size_t end = partial_.find_last_of("\r\n");
  if (end == std::string::npos) return;
  std::optional<double> written;
  const auto lines_end = partial_.cbegin() + static_cast<std::ptrdiff_t>(end);
  for (auto it = std::sregex_iterator(partial_.cbegin(), lines_end, progress); it != std::sregex_iterator(); ++it)
    written = std::stod((*it)[1]) * 3600 + std::stod((*it)[2]) * 60 + std::stod((*it)[3]);
  // Must follow the loop, whose iterators point into partial_.
  partial_.erase(0, end + 1);
  // Reading 1.50 s written at clock 12.0 gives 10.5. A delayed reading can only come out later, so
  // the minimum is the tightest bound. Zero written says nothing about a first sample yet.
  if (written && *written > 0) bound_ = std::min(bound_.value_or(clock_now), clock_now - *written);
}

std::optional<double> CaptureDating::first_sample() const {
  std::optional<double> first = stamped_;
  if (bound_ && (!first || *bound_ < *first || *bound_ - *first > STAMP_TRUSTED_WITHIN)) first = bound_;
  if (!first) return std::nullopt;
  return std::max(started_, *first);
}

namespace {

double unix_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// The clock is read before ffmpeg starts, so started_ is a true lower limit for the first sample.
// The watcher starts last because it uses process_; if launching throws, no thread is left to
// join.
VoiceRecorder::VoiceRecorder(const CaptureDevice& device, std::string path, Clock clock)
    : path_(std::move(path)), clock_(std::move(clock)), started_(clock_()), dating_(started_) {
  process_ = std::make_unique<PipeProcess>(recorder_command(device, path_));
  watcher_ = std::thread([this] { watch_capture(); });
}

VoiceRecorder::~VoiceRecorder() {
  finish();
  stop_watching();
}

void VoiceRecorder::watch_capture() {
  // Often enough that a progress line is dated to within a few milliseconds.
  constexpr auto LOOK_EVERY = std::chrono::milliseconds(5);
  size_t read_up_to = 0;
  std::unique_lock lock(mutex_);
  for (;;) {
    // Read once more after being told to stop: a take stopped at once may hold its
    // stamp in the last lines.
    const bool last = stop_watching_;
    // The lock is released while reading the log and the clocks, so first_sample_time is not held
    // up by them.
    lock.unlock();
    const std::string text = process_->error_log_since(read_up_to);
    // Taken after the text was read: an earlier reading could date a sample before its capture and
    // break the bound.
    const double clock_now = clock_(), unix_now = unix_seconds();
    lock.lock();
    if (!text.empty()) dating_.read(text, clock_now, unix_now);
    if (last) return;
    wake_.wait_for(lock, LOOK_EVERY, [this] { return stop_watching_; });
  }
}

void VoiceRecorder::stop_watching() {
  {
    // Setting the flag under the mutex keeps the watcher from missing the wake-up between its
    // check and its wait.
    std::lock_guard lock(mutex_);
    stop_watching_ = true;
  }
  wake_.notify_all();
  // Joined without the lock, which the watcher needs for its last pass. A second call finds
  // nothing joinable.
  if (watcher_.joinable()) watcher_.join();
}

std::optional<double> VoiceRecorder::first_sample_time() const {
  std::lock_guard lock(mutex_);
  return dating_.first_sample();
}

VoiceRecorder::Ending VoiceRecorder::finish(std::chrono::milliseconds grace) {
  if (ending_) return *ending_;
  bool asked = true;
  try {
    process_->write_all("q\n", 2);
  } catch (const std::exception&) {
    asked = false;  // it stopped reading: gone already, or stuck
  }
  // When the request could not be written, waiting would gain nothing, so the process is only
  // checked once before being killed.
  const std::optional<int> status = process_->wait_for_exit(asked ? grace : std::chrono::milliseconds(0));
  if (status) {
    // Any exit of its own counts as finished, whatever the status.
    ending_ = Ending::finished;
  } else {
    process_->kill();
    process_->wait();
    ending_ = Ending::killed;
  }
  // Only after the process has ended, so the watcher's last pass can see its final output.
  stop_watching();
  return *ending_;
}

std::string VoiceRecorder::error_log() const { return process_->error_log(); }

std::unique_ptr<Recorder> start_voice_recorder(const CaptureDevice& device, const std::string& path,
                                               const Clock& clock) {
  return std::make_unique<VoiceRecorder>(device, path, clock);
}

// With the anchor at 5.0 on clock 100.0, a first sample at 100.3 and 2 s of sound give 5.3 to 7.3.
// If start comes to −0.3, the clip runs from 0 to 1.7 with 0.3 skipped. A take wholly before 0
// ends up with length 0. The duration must not be negative, as clamp requires ordered limits.
TakePlace place_take(double anchor_time, double anchor_clock, std::optional<double> first_sample, double duration) {
  const double start = anchor_time + (first_sample ? *first_sample - anchor_clock : 0.0);
  const double skipped = std::clamp(-start, 0.0, duration);
  const double start_time = std::max(start, 0.0);
  return {start_time, skipped, std::max(start + duration, start_time)};
}

RecordingSummary summarise_recording(const std::string& path) {
  try {
    SoundSummary s = analyse_sound_file(path);
    return {s.duration, std::move(s.waveform), {}};
  } catch (const std::exception& e) {
    return {3.0, {}, e.what()};
  }
}

}  // namespace kr
