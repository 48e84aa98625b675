// Voice-over recording as the window does it: the microphone list, start and stop
// together with playback, and the take as a new clip on the chosen audio track.
#include <QComboBox>
#include <QPushButton>
#include <QStyle>

#include <ctime>
#include <filesystem>

#include "app/kinoroll_gui.h"
#include "app/recording_commands.h"
#include "model/clip_records.h"
#include "model/vocabulary.h"
#include "panel/panel_fields.h"

namespace fs = std::filesystem;

namespace {

// The last line ffmpeg printed: why a take failed.
std::string last_line(const std::string& log) {
  const auto end = log.find_last_not_of("\r\n");
  if (end == std::string::npos) return "(no output)";
  const auto newline = log.find_last_of("\r\n", end);
  const size_t begin = newline == std::string::npos ? 0 : newline + 1;
  return log.substr(begin, end + 1 - begin);
}

void show_record_button(QPushButton* button, bool recording) {
  if (!button) return;
  button->setText(QString::fromUtf8(recording ? "■ 停止" : "🔴アフレコ録音"));
  button->setProperty("krStyle", recording ? "accent" : "");
  button->style()->unpolish(button);
  button->style()->polish(button);
}

// The device behind the combo's choice; nothing for the "not found" entry or an empty list.
const kr::CaptureDevice* chosen_device(const QComboBox* combo, const std::vector<kr::CaptureDevice>& devices) {
  const std::string text = combo ? combo->currentText().toStdString() : "";
  if (text.empty() || text.find("見つかりません") != std::string::npos) return nullptr;
  const int index = combo->currentIndex();
  if (index >= 0 && index < static_cast<int>(devices.size()) && devices[index].label == text) return &devices[index];
  for (const auto& d : devices)
    if (d.label == text) return &d;
  return nullptr;
}

// Where the playhead is at this moment of the playback clock (the tick that moves it
// may be a frame behind).
double timeline_now(const kr::PlaybackRoom& p, double clock_now) {
  return p.play_start_timeline + (clock_now - p.play_start_realtime);
}

// The take is placed by when its first sample was captured, measured against the
// playback clock, and playback is not held back until the recorder is ready. Opening a
// capture device takes 0.1 s on an idle machine and well over a second on a busy one,
// and it varies from take to take: waiting for it would still leave us guessing how long
// before its first report the first sample was taken, and would make the button feel
// dead. The recorder stamps the first sample itself, so the take lands where it belongs
// however late it began.
void start_recording(KinorollGUI& gui) {
  const kr::CaptureDevice* device = chosen_device(gui.panel.mic_combo, gui.playback.mic_devices);
  if (!device) {
    gui.show_warning("警告", "有効なマイクを選択してください。");
    return;
  }
  // Playback first (with its mixdown build), the recorder after: the take can then
  // never begin before the playhead started moving.
  const bool started_playback = !gui.playback.is_playing;
  if (started_playback) gui.toggle_playback();
  kr::PlaybackRoom& p = gui.playback;
  const double clock_now = p.clock();
  const std::string path = kr::new_recording_path(gui.document.settings().media_folder_path, std::time(nullptr));
  try {
    p.recording_process = p.start_recorder(*device, path, p.clock);
  } catch (const std::exception& e) {
    if (started_playback) gui.pause_playback();
    gui.report_diagnostic(kr::Level::Info, std::string("Recording error: ") + e.what());
    gui.post_status(std::string("エラー: 録音を開始できませんでした: ") + e.what(), "error");
    return;
  }
  p.is_recording = true;
  show_record_button(gui.panel.btn_record, true);
  p.recording_file_path = path;
  p.recording_start_clock = clock_now;
  // The narrator speaks to what they hear, and the project's sound leaves the speakers
  // later than the playback clock hands it to the output.
  const bool sound_heard = gui.document.tracks().any_clips_on(kr::vocab::AUDIO_TRACKS);
  p.recording_start_time = timeline_now(p, clock_now) - (sound_heard ? p.heard_delay() : 0.0);
  gui.post_status("録音中...", "info");
}

void add_recording_clip(KinorollGUI& gui, const std::string& path, const std::optional<double>& first_sample) {
  kr::RecordingSummary take = kr::summarise_recording(path);
  if (!take.error.empty()) gui.report_diagnostic(kr::Level::Info, "Duration error: " + take.error);
  const std::string name = fs::path(path).filename().string();
  if (!first_sample)
    gui.report_diagnostic(kr::Level::Info,
                          "Recording: the recorder never said when capture began; " + name + " is placed where recording started");
  const kr::PlaybackRoom& p = gui.playback;
  const kr::TakePlace place = kr::place_take(p.recording_start_time, p.recording_start_clock, first_sample, take.duration);
  if (!(take.duration > 0) || !(place.length() > 0)) {
    // A file without a single sample would become a clip of no length.
    gui.post_status("エラー: 録音に音が入っていません: " + name, "error");
    return;
  }
  const kr::AudioFields fade = kr::read_audio_fields(gui.panel);
  kr::Json record = kr::recording_record(path, place.start_time, take.duration, fade, std::move(take.waveform), name);
  record["media_offset"] = place.media_offset;
  record["end_time"] = place.end_time;
  const kr::ClipPtr clip = kr::make_clip(std::move(record));
  const std::string track = kr::vocab::track_or_first(gui.panel.audio_track_var.get(), kr::vocab::TrackCategory::Audio);
  // The playhead follows what was captured, not where the button was pressed.
  gui.set_playhead(place.end_time);
  gui.document.edit("録音の追加", [&](kr::DocumentEdit& e) { e.track(track).push_back(clip); });
}

void stop_recording(KinorollGUI& gui) {
  gui.playback.is_recording = false;
  show_record_button(gui.panel.btn_record, false);
  if (gui.playback.is_playing) gui.pause_playback();
  // Dated once it has ended: a take stopped at once may only just have begun.
  std::optional<double> first_sample;
  if (kr::Recorder* recorder = gui.playback.recording_process.get()) {
    recorder->finish();
    first_sample = recorder->first_sample_time();
  }
  const std::string log = finish_recorder(gui);
  const std::string path = gui.playback.recording_file_path.value_or("");
  const std::string name = fs::path(path).filename().string();
  std::error_code ec;
  if (path.empty() || !fs::is_regular_file(path, ec)) {
    // The recorder never got going (device gone or busy, folder not writable).
    gui.report_diagnostic(kr::Level::Info, "Recording error: " + last_line(log));
    gui.post_status("エラー: 録音できませんでした。マイクを確認してください: " + name, "error");
    return;
  }
  gui.post_status("録音が完了しました: " + name, "success");
  add_recording_clip(gui, path, first_sample);
}

}  // namespace

void refresh_audio_devices(KinorollGUI& gui) {
  kr::DeviceListing listing = kr::list_capture_devices(gui.IS_MAC, gui.IS_WIN);
  if (!listing.error.empty()) gui.report_diagnostic(kr::Level::Info, "Mic get error: " + listing.error);
  show_audio_devices(gui, std::move(listing.devices));
}

void show_audio_devices(KinorollGUI& gui, std::vector<kr::CaptureDevice> devices) {
  gui.playback.mic_devices = std::move(devices);
  QComboBox* combo = gui.panel.mic_combo;
  if (!combo) return;
  combo->clear();
  for (const auto& d : gui.playback.mic_devices) combo->addItem(QString::fromStdString(d.label));
  if (gui.playback.mic_devices.empty()) combo->addItem(QString::fromUtf8(kr::NO_MICROPHONE));
  combo->setCurrentIndex(0);
}

void toggle_recording(KinorollGUI& gui) {
  if (gui.playback.is_recording)
    stop_recording(gui);
  else
    start_recording(gui);
}

std::string finish_recorder(KinorollGUI& gui) {
  std::unique_ptr<kr::Recorder> recorder = std::move(gui.playback.recording_process);
  if (!recorder) return {};
  if (recorder->finish() == kr::Recorder::Ending::killed)
    gui.report_diagnostic(kr::Level::Info, "Recording: the recorder did not finish within 3 s and was stopped; " +
                                           recorder->path() + " may be incomplete");
  return recorder->error_log();
}

