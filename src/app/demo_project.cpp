// The demo project: its media written first, then the clips a user would have made with
// the panel (the same record builders the clip commands use), then the project file.
#include "app/demo_project.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

#include "audio/sound_file.h"
#include "model/project_file.h"
#include "model/clip_records.h"

namespace fs = std::filesystem;

namespace kr {

namespace {

// The project's output size and the shape of the camera regions both come from these two values,
// so changing one here changes both together.
constexpr int OUT_W = 1280;
constexpr int OUT_H = 720;

// A region of the output's shape, `fraction` of the panel's width (or as much as its
// height allows), centred at (cx, cy) given as fractions of the panel.
Region region_in(int page, int panel, double fraction, double cx, double cy) {
  // at() throws std::out_of_range for a panel number the page does not have.
  const DemoPanel& p = demo_page_panels(page).at(static_cast<size_t>(panel));
  int w = static_cast<int>(p.w * fraction);
  // Multiplying before dividing matters in integer arithmetic, because OUT_H / OUT_W alone would
  // be 0. For a 1000x400 panel and fraction 0.95, w is 950 and h is 534; that is taller than the
  // panel, so h becomes 400 and w 711.
  int h = w * OUT_H / OUT_W;
  if (h > p.h) {
    h = p.h;
    w = h * OUT_W / OUT_H;
  }
  // The box is kept inside the page, not the panel, so a centre near a panel's edge lets the
  // region reach over its neighbours. std::clamp needs w <= DEMO_PAGE_W and h <= DEMO_PAGE_H,
  // which holds as long as the panel itself fits on the page and fraction is at most 1.
  const int x = std::clamp(p.x + static_cast<int>(p.w * cx) - w / 2, 0, DEMO_PAGE_W - w);
  const int y = std::clamp(p.y + static_cast<int>(p.h * cy) - h / 2, 0, DEMO_PAGE_H - h);
  return {x, y, w, h};
}

struct DemoScene {
  int page;
  double st, et;
  Region from, to;
  const char* effect;
};

// The scenes follow one another without gaps from 0 to 16 seconds, the length of
// DEMO_MUSIC_SECONDS. They must stay in time order, because each crossfade is made with the clip
// added just before.
void add_scenes(TrackTable& tracks) {
  const DemoScene scenes[] = {
      {0, 0.0, 4.0, region_in(0, 0, 0.95, 0.5, 0.5), region_in(0, 0, 0.5, 0.7, 0.3), vocab::EFFECT_CAMERA_WORK},
      {0, 4.0, 8.0, region_in(0, 1, 0.95, 0.5, 0.5), region_in(0, 3, 0.7, 0.4, 0.5), vocab::EFFECT_CAMERA_WORK},
      {1, 8.0, 12.0, region_in(1, 0, 0.95, 0.5, 0.3), region_in(1, 2, 0.8, 0.5, 0.5), vocab::EFFECT_CAMERA_WORK},
      {2, 12.0, 14.5, region_in(2, 0, 0.95, 0.5, 0.5), region_in(2, 0, 0.95, 0.5, 0.5), vocab::EFFECT_FOCUS_LINES},
      {2, 14.5, 16.0, region_in(2, 1, 0.8, 0.5, 0.5), region_in(2, 1, 0.8, 0.5, 0.5), vocab::EFFECT_SHAKE},
  };
  auto& track = tracks[vocab::VIDEO_TRACKS[0]];
  for (const DemoScene& s : scenes) {
    SceneFields f;
    f.zoom_effect = s.effect;
    f.shuchu_radius = 30.0;
    f.shake_amp = 12.0;
    // The first scene has nothing before it to fade from.
    const bool crossfade = !track.empty();
    SceneMedium page;
    page.index = s.page;
    Json record = scene_record(page, s.st, s.et, s.from, s.to, f, crossfade);
    write_scene_fields(record, f);
    // A crossfade is noted on both sides: the flag given to scene_record for the incoming scene,
    // and transition_out on the outgoing one. This has to come before push_back, while back() is
    // still the previous clip.
    if (crossfade) (*track.back())["transition_out"] = vocab::TRANSITION_CROSSFADE;
    track.push_back(make_clip(std::move(record)));
  }
}

void add_captions(TrackTable& tracks) {
  const struct {
    const char* text;
    double st, et;
    const char* animation;
    int track;
  } captions[] = {
      {"Kinoroll デモ\n漫画のページが動き出す", 0.3, 4.0, vocab::ANIM_TYPEWRITER, 0},
      {"クライマックス！", 12.2, 15.8, vocab::ANIM_POPUP, 1},
  };
  for (const auto& c : captions) {
    TextFields f;
    f.text = c.text;
    f.font = "Noto Sans CJK JP";
    f.size = 56;
    f.bold = true;
    f.outline_width = 4;
    f.animation = c.animation;
    Json record = caption_record(f, c.st);
    // caption_record is given only the start time, so the wanted end is written into the record
    // afterwards.
    record["end_time"] = c.et;
    tracks[vocab::TEXT_TRACKS[static_cast<size_t>(c.track)]].push_back(make_clip(std::move(record)));
  }
}

// An arrow pointing at the speech bubble while the camera passes it.
void add_arrow(TrackTable& tracks) {
  ShapeFields f;
  f.shape_type = vocab::SHAPE_LINE;
  f.fill_color = "#ffd400";
  f.outline_width = 10;
  f.end_cap = vocab::CAP_ARROW;
  f.arrow_size = 40.0;
  f.fade_in = 0.3;
  f.fade_out = 0.3;
  // The arrow shows from 4.5 to 7.5 seconds, inside the second scene, which runs from 4 to 8. The
  // end time and the end points are set on the finished record, as shape_record takes only the
  // start.
  Json record = shape_record(f, 4.5);
  record["end_time"] = 7.5;
  record["x1_ratio"] = 0.2;
  record["y1_ratio"] = 0.75;
  record["x2_ratio"] = 0.4;
  record["y2_ratio"] = 0.5;
  tracks[vocab::SHAPE_TRACKS[0]].push_back(make_clip(std::move(record)));
}

// Reads the sound file back for its length and waveform, so the file must already be written. The
// clip's length is the measured duration, not DEMO_MUSIC_SECONDS.
void add_music(TrackTable& tracks, const std::string& wav) {
  const SoundSummary summary = analyse_sound_file(wav);
  SoundClip sound;
  sound.file_path = wav;
  sound.media_duration = summary.duration;
  sound.waveform = summary.waveform;
  sound.text = fs::path(wav).filename().string();
  sound.fade_in = 0.5;
  sound.fade_out = 3.0;
  tracks[vocab::AUDIO_TRACKS[0]].push_back(make_clip(audio_record(sound, 0.0, summary.duration)));
}

}  // namespace

std::string write_demo_project(const std::string& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  const fs::path dir = fs::absolute(folder, ec);
  // The call to absolute() resets ec, so a failure of create_directories shows up here through
  // is_directory.
  if (ec || !fs::is_directory(dir)) throw std::runtime_error("cannot make the folder " + folder);

  ProjectSettings settings;
  settings.media_folder_path = dir.string();
  for (int page = 0; page < 3; ++page) {
    const std::string png = (dir / ("page" + std::to_string(page + 1) + ".png")).string();
    write_demo_page(page, png);
    // Paths are added in page order, so a page's place in media_paths equals the number add_scenes
    // stores in SceneMedium::index.
    settings.media_paths.push_back(png);
  }
  const std::string wav = (dir / "music.wav").string();
  write_demo_music(wav);
  settings.out_w = OUT_W;
  settings.out_h = OUT_H;
  settings.basename = "kinoroll-demo";
  settings.waveform_x_pct = 88.0;
  settings.waveform_y_pct = 10.0;
  settings.show_waveform = true;

  TrackTable tracks = TrackTable::standard();
  add_scenes(tracks);
  add_captions(tracks);
  add_arrow(tracks);
  add_music(tracks, wav);

  const std::string project = (dir / DEMO_PROJECT_NAME).string();
  // The project is written last: an exception while the media are made or the tracks are filled
  // leaves any earlier project file untouched.
  write_file_atomically(project, dump_project_text(build_project_json(tracks, settings, project)));
  return project;
}

}  // namespace kr
