// kinoroll --demo FOLDER: pages, music and a project that uses them as a user would, all
// made by the program; and the frames it renders are not empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "app/demo_project.h"
#include "audio/sound_file.h"
#include "model/project_file.h"
#include "model/vocabulary.h"
#include "support/kinoroll_program.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

ProcessResult run(std::vector<std::string> args) {
  args.insert(args.begin(), test::kinoroll_bin());
  return run_process(args);
}

const std::vector<ClipPtr>& clips_of(const Document& doc, const char* track) { return *doc.tracks.find(track); }

TEST(DemoProject, WritesPagesMusicAndAProjectThatUsesThem) {
  test::TempDir dir("demo");
  const fs::path folder = dir.path() / "new" / "demo";  // made with its parents
  const ProcessResult r = run({"--demo", folder.string()});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const std::string project = (folder / DEMO_PROJECT_NAME).string();
  EXPECT_EQ(r.out, project + "\n");

  const Document doc = load_project_file(project);
  ASSERT_EQ(doc.settings.media_paths.size(), 3u);
  for (const auto& page : doc.settings.media_paths) {
    SCOPED_TRACE(page);
    const cv::Mat png = cv::imread(page, cv::IMREAD_COLOR);
    ASSERT_EQ(png.cols, DEMO_PAGE_W);
    ASSERT_EQ(png.rows, DEMO_PAGE_H);
    // Drawn, not blank: black borders and ink, white paper and shaded colours.
    std::set<int> colours;
    for (int y = 0; y < png.rows; y += 7)
      for (int x = 0; x < png.cols; x += 7) {
        const cv::Vec3b p = png.at<cv::Vec3b>(y, x);
        colours.insert((p[0] >> 4) << 8 | (p[1] >> 4) << 4 | (p[2] >> 4));
      }
    EXPECT_GT(colours.size(), 50u);
  }

  // Camera work over the pages, joined by crossfades, then focus lines and shake.
  const auto& scenes = clips_of(doc, "Video 1");
  ASSERT_GE(scenes.size(), 4u);
  std::set<std::string> effects;
  for (size_t i = 0; i < scenes.size(); ++i) {
    const Json& s = *scenes[i];
    effects.insert(text(s, "zoom_effect"));
    for (const char* key : {"rect", "rect_end"}) {
      const Json& rect = s.at(key);
      EXPECT_GE(rect[0].get<int>(), 0);
      EXPECT_GE(rect[1].get<int>(), 0);
      EXPECT_LE(rect[0].get<int>() + rect[2].get<int>(), DEMO_PAGE_W);
      EXPECT_LE(rect[1].get<int>() + rect[3].get<int>(), DEMO_PAGE_H);
    }
    if (i == 0) continue;
    EXPECT_EQ(start_time(s), end_time(*scenes[i - 1]));
    EXPECT_EQ(text(s, "transition_in"), vocab::TRANSITION_CROSSFADE);
    EXPECT_EQ(text(*scenes[i - 1], "transition_out"), vocab::TRANSITION_CROSSFADE);
  }
  for (const char* e : {vocab::EFFECT_CAMERA_WORK, vocab::EFFECT_FOCUS_LINES, vocab::EFFECT_SHAKE})
    EXPECT_TRUE(effects.count(e)) << e;

  const auto& caption = clips_of(doc, "Text 1");
  ASSERT_FALSE(caption.empty());
  EXPECT_NE(text(*caption[0], "animation"), vocab::NONE);
  const auto& arrow = clips_of(doc, "Shape 1");
  ASSERT_FALSE(arrow.empty());
  EXPECT_EQ(text(*arrow[0], "shape_type"), vocab::SHAPE_LINE);
  EXPECT_EQ(text(*arrow[0], "end_cap"), vocab::CAP_ARROW);

  // The music fades out and lasts as long as the scenes.
  const auto& music = clips_of(doc, "Audio 1");
  ASSERT_EQ(music.size(), 1u);
  EXPECT_GT(num(*music[0], "fade_out", 0.0), 0.0);
  EXPECT_NEAR(end_time(*music[0]), end_time(*scenes.back()), 0.05);
  const DecodedSound sound = decode_sound_mono(text(*music[0], "file_path"), ENVELOPE_RATE);
  EXPECT_NEAR(sound.duration(), DEMO_MUSIC_SECONDS, 0.05);
  float loudest = 0;
  for (float v : sound.samples) loudest = std::max(loudest, std::abs(v));
  EXPECT_GT(loudest, 0.3f);
  EXPECT_EQ(music[0]->at("waveform").size(), static_cast<size_t>(DEMO_MUSIC_SECONDS * 100));

  // A frame of it, level bars included, is a picture with something in it.
  const std::string frame = dir.file("f.png");
  const ProcessResult f = run({"--frame", project, "--time", "6", "--output", frame, "--scale", "0.25", "--waveform"});
  ASSERT_EQ(f.exit_code, 0) << f.err;
  cv::Mat png = cv::imread(frame, cv::IMREAD_GRAYSCALE);
  ASSERT_FALSE(png.empty());
  cv::Scalar mean, dev;
  cv::meanStdDev(png, mean, dev);
  EXPECT_GT(dev[0], 20.0);
}

TEST(DemoProject, RefusesWhatItCannotDo) {
  test::TempDir dir("demo-bad");
  const std::string file = dir.write("taken", "a file, not a folder");
  const struct {
    std::vector<std::string> args;
    int code;
  } cases[] = {
      {{"--demo"}, 2},                              // no folder
      {{"--demo", dir.file("d"), "p.json"}, 2},     // nothing else goes with it
      {{"--demo", file}, 1},                        // cannot become a folder
      {{"--demo", file + "/below"}, 1},
  };
  for (const auto& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.code) << c.args.back();
    EXPECT_FALSE(r.err.empty());
    EXPECT_EQ(r.out, "");
  }
}

}  // namespace
}  // namespace kr
