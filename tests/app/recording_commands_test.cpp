// Voice-over recording in the window, without a microphone: the test capture source
// (KINOROLL_TEST_CAPTURE) stands in for the device. The microphone list, the warning
// without a device, the take as a clip where recording started, undo, a failed take, and
// closing the window while recording.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <regex>
#include <thread>

#include "app/kinoroll_gui.h"
#include "app/recording_commands.h"
#include "model/clip_records.h"
#include "support/qt_app.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "util/time_format.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

// Each test gets a fresh window that keeps its media folder and session file in `dir`. Recording
// is driven through the real record button, and the results are read back from the status line,
// the playback state and the document.
struct Recording : ::testing::Test {
  test::TempDir dir{"recording"};
  std::unique_ptr<KinorollGUI> gui;
  std::vector<std::pair<std::string, std::string>> warnings;

  void SetUp() override {
    test::ensure_qapp();
    gui = std::make_unique<KinorollGUI>(nullptr, false);
    gui->shell.session_file = dir.file("session.json");
    // Collects title and text in place of the dialog, so no box waits for an answer and the test
    // can check the words.
    gui->shell.dialogs.warning = [this](const std::string& title, const std::string& text) {
      warnings.emplace_back(title, text);
    };
    kr::test::set_media(*gui, {}, dir.path().string());
    gui->panel.notebook->setCurrentIndex(2);  // the audio tab
    // click_record sends mouse events instead of calling a handler, so the button is put on show
    // as it is for a user.
    gui->show();
  }
  void TearDown() override {
    // The environment belongs to the whole process; left set, the variable would choose the
    // devices of later tests too.
    unsetenv(TEST_CAPTURE_VARIABLE);
    // Destroyed by hand while `warnings`, which the dialog hook writes to, is still alive. Left to
    // the members' own order, `warnings` would go first, being declared last.
    gui.reset();
    QCoreApplication::processEvents();
  }

  // The system's devices replaced by the test source (see TEST_CAPTURE_VARIABLE).
  void list_devices(const char* capture) {
    // Has to be set before the refresh, which reads the list anew. The tests pass "none" for no
    // device, a length in seconds such as "4.5", or "live".
    setenv(TEST_CAPTURE_VARIABLE, capture, 1);
    refresh_audio_devices(*gui);
  }
  void click_record() { QTest::mouseClick(gui->panel.btn_record, Qt::LeftButton); }
  std::string status() const { return gui->shell.status_var.get(); }
  // `track` must name an existing track, as the result of find is dereferenced unchecked.
  const std::vector<ClipPtr>& clips(const char* track) { return *gui->document.tracks().find(track); }
};

// A fixed-length test take is written as fast as ffmpeg can; wait until all of it is on
// disk (48 kHz, 16-bit mono) before asking the recorder to stop.
void wait_for_take(const std::string& path, double seconds) {
  // Two bytes for each of 48000 samples a second: 4.5 s make 432000 bytes. After 6000 rounds of 5
  // ms, at least 30 s, the wait gives up without a word, and a take that is too short shows in the
  // caller's checks.
  const auto full = static_cast<std::uintmax_t>(seconds * 48000 * 2);
  std::error_code ec;
  for (int i = 0; i < 6000; ++i) {
    if (fs::exists(path, ec) && fs::file_size(path, ec) >= full) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

TEST_F(Recording, WithoutAMicrophoneTheButtonOnlyWarns) {
  list_devices("none");
  // The list has one entry even without a device, and that entry is the notice itself, so the
  // count alone does not tell whether there is a microphone.
  ASSERT_EQ(gui->panel.mic_combo->count(), 1);
  EXPECT_EQ(gui->panel.mic_combo->currentText().toStdString(), "マイクが見つかりません");
  click_record();
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], std::make_pair(std::string("警告"), std::string("有効なマイクを選択してください。")));
  EXPECT_FALSE(gui->playback.is_recording);
  EXPECT_FALSE(gui->playback.recording_process);
  EXPECT_FALSE(gui->playback.is_playing);
  EXPECT_EQ(gui->panel.btn_record->text().toStdString(), "🔴アフレコ録音");
  // No recording file either: the refusal comes before anything is written.
  for (const auto& entry : fs::directory_iterator(dir.path()))
    EXPECT_NE(entry.path().filename().string().rfind("rec_", 0), 0u) << entry.path();
}

TEST_F(Recording, TheTakeBecomesAClipOnTheChosenTrack) {
  struct Case {
    const char* seconds;
    double seconds_long;
    double start;
    const char* track;
    // The waveform holds 100 values for each second of sound, so 4.5 s give 450.
    size_t envelope_values;
  };
  const Case cases[] = {
      {"4.5", 4.5, 12.0, "Audio 2", 450},
      {"1.0", 1.0, 0.0, "Audio 1", 100},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    list_devices(c.seconds);
    ASSERT_EQ(gui->panel.mic_combo->count(), 1);
    EXPECT_NE(gui->panel.mic_combo->currentText().toStdString().find("テスト音源"), std::string::npos);
    // Track, volume and fade are set on the panel before recording; the new clip must take them
    // over, as checked below.
    gui->panel.audio_track_var.set(c.track);
    gui->panel.clip_volume_var.set(80);
    gui->panel.fade_in_var.set(0.5);
    gui->playback.current_playback_time = c.start;
    // Read anew for each case, so that what is checked is the growth by one: the whole take is a
    // single undo step.
    const size_t undo_depth = gui->document.undo_depth();

    click_record();
    ASSERT_TRUE(gui->playback.is_recording);
    EXPECT_TRUE(gui->playback.is_playing);
    EXPECT_EQ(gui->panel.btn_record->text().toStdString(), "■ 停止");
    EXPECT_EQ(status(), "録音中...");
    const std::string path = gui->playback.recording_file_path.value();
    EXPECT_EQ(fs::path(path).parent_path(), dir.path());
    EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex(R"(rec_\d{8}_\d{6}(_\d+)?\.wav)")));
    // Stopping earlier would cut the take short, and the exact lengths expected below would not
    // hold.
    wait_for_take(path, std::stod(c.seconds));

    click_record();
    EXPECT_FALSE(gui->playback.is_recording);
    EXPECT_FALSE(gui->playback.is_playing);
    EXPECT_FALSE(gui->playback.recording_process);
    EXPECT_EQ(gui->panel.btn_record->text().toStdString(), "🔴アフレコ録音");
    EXPECT_EQ(status(), "録音が完了しました: " + fs::path(path).filename().string());
    ASSERT_EQ(clips(c.track).size(), 1u);
    const Json& clip = *clips(c.track)[0];
    EXPECT_EQ(clip["type"], "audio");
    EXPECT_EQ(clip["file_path"], path);
    // The test source starts writing at once, so the take begins where recording started
    // or just after (by when ffmpeg was running).
    const double start = clip["start_time"].get<double>();
    EXPECT_GE(start, c.start);
    EXPECT_NEAR(clip["end_time"].get<double>(), start + c.seconds_long, 1e-9);
    EXPECT_DOUBLE_EQ(clip["media_offset"].get<double>(), 0.0);
    EXPECT_DOUBLE_EQ(clip["media_duration"].get<double>(), c.seconds_long);
    EXPECT_EQ(clip["volume"], 80);
    EXPECT_EQ(clip["fade_in"], 0.5);
    EXPECT_EQ(clip["waveform"].size(), c.envelope_values);
    EXPECT_EQ(clip["text"], fs::path(path).filename().string());
    EXPECT_DOUBLE_EQ(gui->playback.current_playback_time, clip["end_time"].get<double>());
    EXPECT_EQ(gui->playback.time_var.get(), format_time_label(clip["end_time"].get<double>()));
    EXPECT_TRUE(gui->playback.audio_needs_update);
    EXPECT_EQ(gui->document.undo_depth(), undo_depth + 1);

    // Undo takes the clip away; the recording stays in the media folder.
    gui->undo();
    EXPECT_TRUE(clips(c.track).empty());
    EXPECT_TRUE(fs::exists(path));
  }
}

// A recorder whose first sample was captured `delay` seconds of the test's clock after it
// was started (nothing when it never says) and that holds `seconds` of sound when it ends.
class LateRecorder : public Recorder {
 public:
  LateRecorder(std::string path, std::optional<double> first_sample, double seconds)
      : path_(std::move(path)), first_sample_(first_sample), seconds_(seconds) {}
  // A reading of the test's clock, not a delay: start_recorder below has already added the delay
  // to the time of the start.
  std::optional<double> first_sample_time() const override { return first_sample_; }
  // Nothing is captured while "recording"; the sound is made here, as a sine of the wanted length.
  // `written_` keeps a second call from running ffmpeg on the same path again. The time limit is
  // ignored.
  Ending finish(std::chrono::milliseconds) override {
    if (!written_) test::run_ffmpeg({"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=" + std::to_string(seconds_), path_});
    written_ = true;
    return Ending::finished;
  }
  const std::string& path() const override { return path_; }
  std::string error_log() const override { return {}; }

 private:
  std::string path_;
  std::optional<double> first_sample_;
  double seconds_;
  bool written_ = false;
};

TEST_F(Recording, ALateRecorderStillLandsWhereItsFirstSampleWasTaken) {
  struct Case {
    const char* what;
    double playhead;                // when the button is pressed
    std::optional<double> playing;  // already playing since this many clock seconds
    std::optional<double> delay;    // of the first sample after the recorder started
    double seconds;                 // captured
    // The clip starts where playback was heard when the first sample was taken. Playing already:
    // 5.0 + 2.0 + 0.3 = 7.3, and 3.0 s of sound end at 10.3. With music the 50 ms come off: 12.0 +
    // 0.15 - 0.05 = 12.1. A place before 0 becomes an offset into the take: 0.02 - 0.05 = -0.03
    // gives start 0, offset 0.03 and end 2.0 - 0.03 = 1.97.
    double start, offset, end;      // of the clip; the playhead ends at `end`
    bool music = false;             // the project has sound, heard 50 ms after it is played
  };
  const Case cases[] = {
      {"at once", 12.0, {}, 0.0, 3.0, 12.0, 0.0, 15.0},
      {"an idle machine", 12.0, {}, 0.15, 3.0, 12.15, 0.0, 15.15},
      {"a busy machine", 12.0, {}, 1.5, 1.5, 13.5, 0.0, 15.0},
      {"later than the take is long", 12.0, {}, 4.0, 0.5, 16.0, 0.0, 16.5},
      {"playing already, the playhead a tick behind", 5.0, 2.0, 0.3, 3.0, 7.3, 0.0, 10.3},
      {"stamped before playback began, at 0", 0.0, {}, -0.25, 2.0, 0.0, 0.25, 1.75},
      {"never said when it began: where recording started", 12.0, {}, {}, 3.0, 12.0, 0.0, 15.0},
      {"spoken to music that leaves the speakers late", 12.0, {}, 0.15, 3.0, 12.1, 0.0, 15.1, true},
      {"... and at 0, where the take begins with what was heard", 0.0, {}, 0.02, 2.0, 0.0, 0.03, 1.97, true},
  };
  const std::string music = test::make_tone(dir.file("music.wav"), 30.0, 0.1);
  // The device only has to be there to be chosen; its arguments go unused because start_recorder
  // is replaced below.
  show_audio_devices(*gui, {{"テストマイク", {"-f", "lavfi", "-i", "unused"}}});
  double now = 100.0;
  // Time moves only when the test changes `now`, so the expected places are exact and a tolerance
  // of 1e-9 can hold.
  gui->playback.clock = [&] { return now; };
  gui->playback.heard_delay = [] { return 0.05; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.music) {
      // Goes on a track of its own, so that Audio 1 holds nothing but the take. The music stays in
      // the document for the following rounds, which is why the cases with music stand last in the
      // table.
      Document doc = gui->document.data();
      doc.tracks["Audio 3"] = {make_clip(recording_record(music, 0.0, 30.0, {}, {}, "music.wav"))};
      gui->document.replace(std::move(doc));
    }
    gui->set_playhead(c.playhead);
    if (c.playing) {
      gui->toggle_playback();
      now += *c.playing;  // no tick has run: the playhead still shows where playback began
    }
    // Set again in each round because it captures `c`. The clock is read at the moment the
    // recorder is started, before the test moves it on.
    gui->playback.start_recorder = [&](const CaptureDevice&, const std::string& path, const Clock& clock) {
      const std::optional<double> first = c.delay ? std::optional(clock() + *c.delay) : std::nullopt;
      return std::make_unique<LateRecorder>(path, first, c.seconds);
    };
    click_record();
    ASSERT_TRUE(gui->playback.is_recording);
    // Five seconds pass however much was captured, so the clip's end must come from the sound and
    // not from the time between the clicks: the first case ends at 15.0, not 17.0.
    now += 5.0;
    click_record();
    ASSERT_FALSE(gui->playback.is_recording);
    ASSERT_EQ(clips("Audio 1").size(), 1u) << status();
    const Json& clip = *clips("Audio 1")[0];
    EXPECT_NEAR(clip["start_time"].get<double>(), c.start, 1e-9);
    EXPECT_NEAR(clip["media_offset"].get<double>(), c.offset, 1e-9);
    EXPECT_NEAR(clip["end_time"].get<double>(), c.end, 1e-9);
    EXPECT_NEAR(clip["media_duration"].get<double>(), c.seconds, 1e-9);
    EXPECT_NEAR(gui->playback.current_playback_time, c.end, 1e-9);
    // Removes the take, since the next round again expects exactly one clip on Audio 1.
    gui->undo();
  }
}

TEST_F(Recording, ARecorderThatCannotStartLeavesPlaybackAsItWas) {
  show_audio_devices(*gui, {{"テストマイク", {"-f", "lavfi", "-i", "unused"}}});
  gui->playback.start_recorder = [](const CaptureDevice&, const std::string&, const Clock&) -> std::unique_ptr<Recorder> {
    // The exception must end as a message on the status line and not escape from the click.
    throw std::runtime_error("cannot start ffmpeg: No such file or directory");
  };
  click_record();
  EXPECT_FALSE(gui->playback.is_recording);
  EXPECT_FALSE(gui->playback.is_playing);
  EXPECT_EQ(gui->panel.btn_record->text().toStdString(), "🔴アフレコ録音");
  EXPECT_EQ(status().rfind("エラー: 録音を開始できませんでした", 0), 0u) << status();
}

TEST_F(Recording, ATakeThatNeverStartedAddsNothingAndSaysSo) {
  // ffmpeg has no source of this name, so the process starts and then fails. That is why recording
  // still counts as running after the first click, and the error is told only at the second.
  show_audio_devices(*gui, {{"壊れたマイク", {"-f", "lavfi", "-i", "no_such_source_kinoroll"}}});
  click_record();
  ASSERT_TRUE(gui->playback.is_recording);
  click_record();
  EXPECT_FALSE(gui->playback.is_recording);
  EXPECT_EQ(status().rfind("エラー: 録音できませんでした", 0), 0u) << status();
  for (const char* track : {"Audio 1", "Audio 2", "Audio 3"}) EXPECT_TRUE(clips(track).empty());
  // A failed take must not leave an empty undo step behind.
  EXPECT_EQ(gui->document.undo_depth(), 0u);
}

TEST_F(Recording, ClosingTheWindowWhileRecordingKeepsTheTake) {
  list_devices("live");
  click_record();
  ASSERT_TRUE(gui->playback.is_recording);
  const std::string path = gui->playback.recording_file_path.value();
  // Without this wait the window could close before any sound was captured, and there would be no
  // take to keep.
  test::wait_until_recording(*gui->playback.recording_process);
  gui->close();
  EXPECT_FALSE(gui->playback.recording_process);
  // Reads the file back from disk: no error and a length above 0 show that closing ended the
  // recorder with a readable file.
  const RecordingSummary take = summarise_recording(path);
  EXPECT_EQ(take.error, "");
  EXPECT_GT(take.duration, 0.0);
}

}  // namespace
}  // namespace kr
