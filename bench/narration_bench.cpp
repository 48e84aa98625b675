// Where a recorded narration lands against the picture, measured end to end with the
// real window (offscreen), the real music output and the real recorder.
//
// A project's music holds one loud click at --click seconds. The window records from a
// capture device that hears the output (PulseAudio's monitor of the sink the music plays
// on) while it plays the project from --from seconds, exactly as the record button does;
// the click inside the take, placed where the window put the take, must land where the
// music has it. Prints the error of every take and a summary.
//
//   SDL_AUDIODRIVER=pulseaudio build/bench/narration_bench --source krnull.monitor --runs 10
//
// bench/narration_measure.sh sets up a null sink and runs this idle and under load.
#include <QApplication>
#include <QComboBox>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/kinoroll_gui.h"
#include "app/recording_commands.h"
#include "audio/sound_file.h"
#include "model/clip_records.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace {

struct Options {
  std::string source = "krnull.monitor";
  int runs = 10;
  double from = 0.0;    // playhead when recording starts
  double click = 2.0;   // the click's place in the music (and on the timeline)
  double after = 1.5;   // seconds recorded past the click
};

Options parse_options(int argc, char** argv) {
  Options o;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i], value = argv[i + 1];
    if (key == "--source") o.source = value;
    else if (key == "--runs") o.runs = std::stoi(value);
    else if (key == "--from") o.from = std::stod(value);
    else if (key == "--click") o.click = std::stod(value);
    else if (key == "--after") o.after = std::stod(value);
  }
  return o;
}

// More than the null sink's largest latency (2 s).
constexpr double OUTPUT_SETTLES_SEC = 3.0;

void run_event_loop_for(double seconds) {
  QEventLoop loop;
  QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
  loop.exec();
}

// Silence with a 3 ms full-scale click at `click` seconds.
std::string make_click_music(const fs::path& dir, double click, double length) {
  const std::string path = (dir / "click.wav").string();
  char expr[160];
  std::snprintf(expr, sizeof expr, "aevalsrc=if(between(t\\,%.3f\\,%.3f)\\,0.9\\,0)|if(between(t\\,%.3f\\,%.3f)\\,0.9\\,0):s=44100:d=%.3f",
                click, click + 0.003, click, click + 0.003, length);
  const kr::ProcessResult r = kr::run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i", expr, path});
  if (r.exit_code != 0) throw std::runtime_error("cannot make the click music: " + r.err);
  return path;
}

bool choose_device(KinorollGUI& gui, const std::string& source) {
  refresh_audio_devices(gui);
  for (size_t i = 0; i < gui.playback.mic_devices.size(); ++i)
    if (gui.playback.mic_devices[i].input_args.back() == source) {
      gui.panel.mic_combo->setCurrentIndex(static_cast<int>(i));
      return true;
    }
  return false;
}

// The first sample of the take louder than a quarter of full scale, in seconds into the file.
std::optional<double> click_in_take(const std::string& path) {
  const kr::DecodedSound s = kr::decode_sound_mono(path, 48000);
  for (size_t i = 0; i < s.samples.size(); ++i)
    if (std::fabs(s.samples[i]) > 0.25f) return static_cast<double>(i) / s.rate;
  return std::nullopt;
}

struct Take {
  double start = 0.0, end = 0.0, offset = 0.0;
  std::optional<double> click;  // timeline place of the click heard in the take
};

Take record_one(KinorollGUI& gui, const Options& o) {
  gui.set_playhead(o.from);
  const size_t before = gui.document.tracks().find("Audio 2")->size();
  toggle_recording(gui);
  run_event_loop_for(o.click - o.from + o.after);
  toggle_recording(gui);
  const auto& takes = *gui.document.tracks().find("Audio 2");
  if (takes.size() == before) throw std::runtime_error("no take was added: " + gui.shell.status_var.get());
  const kr::Json& clip = *takes.back();
  Take t;
  t.start = clip["start_time"].get<double>();
  t.end = clip["end_time"].get<double>();
  t.offset = clip.value("media_offset", 0.0);
  if (auto c = click_in_take(clip["file_path"].get<std::string>())) t.click = t.start + *c - t.offset;
  // The next take must hear the music alone, not this take's copy of the click.
  gui.undo();
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = parse_options(argc, argv);
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const fs::path dir = fs::temp_directory_path() / ("narration-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  KinorollGUI gui(nullptr, false);
  if (!gui.shell.audio_device_open) {
    std::fprintf(stderr, "no audio output (set SDL_AUDIODRIVER=pulseaudio)\n");
    return 2;
  }
  if (!choose_device(gui, o.source)) {
    std::fprintf(stderr, "capture device %s not listed (is PulseAudio running with it?)\n", o.source.c_str());
    return 2;
  }
  const double length = o.click + o.after + 3.0;
  const std::string music = make_click_music(dir, o.click, length);
  kr::Document doc = gui.document.data();
  doc.settings.media_folder_path = dir.string();
  doc.tracks["Audio 1"].push_back(kr::make_clip(kr::recording_record(music, 0.0, length, {}, {}, "click.wav")));
  gui.document.replace(std::move(doc));
  gui.playback.audio_needs_update = true;
  gui.panel.audio_track_var.set("Audio 2");

  // A PulseAudio null sink takes in its first seconds of sound at once when the output
  // opens (pactl shows a sink latency of 1.4 s half a second after the window opens),
  // so what its monitor hears in those seconds is early by that much, whatever the
  // editor does. No one presses record that soon after the window appears: the takes
  // begin once the output runs in real time.
  run_event_loop_for(OUTPUT_SETTLES_SEC);
  std::printf("run  take start  take end  click on timeline  error ms\n");
  std::vector<double> errors;
  int missed = 0;
  for (int run = 1; run <= o.runs; ++run) {
    Take t;
    try {
      t = record_one(gui, o);
    } catch (const std::exception& e) {
      ++missed;
      std::printf("%3d  %s\n", run, e.what());
      continue;
    }
    if (t.click) {
      const double error_ms = (*t.click - o.click) * 1000.0;
      errors.push_back(error_ms);
      std::printf("%3d  %10.3f  %8.3f  %16.3f  %8.1f\n", run, t.start, t.end, *t.click, error_ms);
    } else {
      ++missed;
      std::printf("%3d  %10.3f  %8.3f  %16s  %8s\n", run, t.start, t.end, "(not in take)", "-");
    }
    std::fflush(stdout);
  }
  if (!errors.empty()) {
    const auto [lo, hi] = std::minmax_element(errors.begin(), errors.end());
    const double mean = std::accumulate(errors.begin(), errors.end(), 0.0) / errors.size();
    double worst = 0;
    for (double e : errors) worst = std::max(worst, std::fabs(e));
    std::printf("takes %zu (click missed in %d): error mean %.1f ms, min %.1f ms, max %.1f ms, worst |%.1f| ms\n",
                errors.size(), missed, mean, *lo, *hi, worst);
  } else {
    std::printf("the click was in no take (%d runs)\n", missed);
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
