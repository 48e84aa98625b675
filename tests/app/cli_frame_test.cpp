// kinoroll --frame: a PNG of the right size on success; on every bad input a one-line
// message, a non-zero exit and no output file (an existing one is left as it was).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <opencv2/imgcodecs.hpp>

#include "support/kinoroll_program.h"
#include "support/temp_dir.h"
#include "util/process.h"

using namespace kr;
using namespace kr::test;

namespace {

std::string put_file(const TempDir& dir, const std::string& name, const std::string& content) {
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the path is handed to a program that reads the file. Binary mode keeps the bytes as given.
  std::ofstream(dir.path() / name, std::ios::binary) << content;
  return dir.file(name);
}

// A file that cannot be opened yields an empty string, so a comparison with known content fails
// for a missing file too.
std::string slurp_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Positions are ratios of the 320 x 180 frame, and the pixel checks below depend on them. The
// shape sits at x = 0.5 * 320 = 160 and y = 0.7 * 180 = 126, and the corner at (2, 2) is left to
// the first background colour.
const char* kProject = R"({"version": "4.0",
 "config": {"resolution": [320, 180], "bg_type": "単色", "bg_colors": ["#204060", "#000000"]},
 "tracks": {"Text 1": [{"type": "text", "start_time": 0.0, "end_time": 4.0, "text": "字幕 Caption",
                        "font": "Yu Gothic", "size": 40, "color": "#ffffff", "x_ratio": 0.1, "y_ratio": 0.1}],
            "Shape 1": [{"type": "shape", "start_time": 0.0, "end_time": 4.0, "x_ratio": 0.5, "y_ratio": 0.7,
                         "width_ratio": 0.2, "height_ratio": 0.2, "fill_color": "#ff0000"}]}})";

// The arguments are taken by value because the program's path is put in front of them.
ProcessResult run(std::vector<std::string> args) {
  args.insert(args.begin(), test::kinoroll_bin());
  return run_process(args);
}

}  // namespace

TEST(CliFrame, WritesAnRgbPngOfTheScaledSize) {
  TempDir dir("frame");
  const std::string project = put_file(dir, "p.json", kProject);
  // Scaled sizes are cut to whole pixels, not rounded: 0.33 * 320 = 105.6 gives 105, and 0.33 *
  // 180 = 59.4 gives 59. Odd sizes are therefore valid for a picture.
  struct Case {
    std::vector<std::string> extra;
    int w, h;
  } cases[] = {{{}, 320, 180}, {{"--scale", "0.5"}, 160, 90}, {{"--scale", "0.33", "--waveform"}, 105, 59}};
  for (const Case& c : cases) {
    const std::string out = dir.file("frame.png");
    std::vector<std::string> args = {"--frame", project, "--time", "1.5", "--output", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // IMREAD_UNCHANGED keeps the channels as stored. The default mode converts to three channels,
    // and the check for an RGB file without alpha would then pass whatever was written.
    const cv::Mat png = cv::imread(out, cv::IMREAD_UNCHANGED);
    ASSERT_FALSE(png.empty());
    EXPECT_EQ(png.cols, c.w);
    EXPECT_EQ(png.rows, c.h);
    EXPECT_EQ(png.channels(), 3);
    // Without this, a run that wrote nothing could pass on the picture of the case before it.
    std::filesystem::remove(out);
  }
  const ProcessResult r = run({"--frame", project, "--time", "1.5", "--output", dir.file("f.png")});
  const cv::Mat png = cv::imread(dir.file("f.png"));
  ASSERT_FALSE(png.empty());
  // OpenCV holds pixels as blue, green, red, so #204060 reads back as 0x60, 0x40, 0x20. The
  // arguments of at() are row first, then column.
  EXPECT_EQ(png.at<cv::Vec3b>(2, 2), cv::Vec3b(0x60, 0x40, 0x20)) << "background colour";
  // Row 126, column 160 is the shape's position, and its red #ff0000 is (0, 0, 255) in this
  // channel order.
  EXPECT_EQ(png.at<cv::Vec3b>(126, 160), cv::Vec3b(0, 0, 255)) << "the shape is drawn";
  // The folder is searched after several successful runs, so a temporary file left by one of them
  // would be found here.
  for (const auto& e : std::filesystem::directory_iterator(dir.path()))
    EXPECT_EQ(e.path().string().find(".tmp"), std::string::npos) << "left behind: " << e.path();
}

TEST(CliFrame, BadInputFailsCleanly) {
  TempDir dir("frame");
  const std::string good = put_file(dir, "good.json", kProject);
  const std::string broken = put_file(dir, "broken.json", "{\"version\": \"4.0\", \"tracks\": [");
  const std::string wrong = put_file(dir, "wrong.json", R"({"tracks": {"Text 1": "not a list"}})");
  const std::string bad_size = put_file(dir, "size.json", R"({"config": {"resolution": [0, 100]}})");
  const std::string out = dir.file("out.png");
  // The cases cover three stages: reading the project, checking the output place and parsing the
  // options. The expected text is the part a user needs to find the mistake, such as the name of
  // the file or of the option.
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* message;  // part of the one-line message
  } cases[] = {
      {"missing project", {"--frame", dir.file("none.json"), "--time", "1", "--output", out}, "none.json"},
      {"malformed JSON", {"--frame", broken, "--time", "1", "--output", out}, "broken.json"},
      {"tracks of the wrong kind", {"--frame", wrong, "--time", "1", "--output", out}, "wrong.json"},
      {"unusable output size", {"--frame", bad_size, "--time", "1", "--output", out}, "size.json"},
      {"output folder missing", {"--frame", good, "--time", "1", "--output", dir.file("no/such/dir/out.png")}, "out.png"},
      {"output is a folder", {"--frame", good, "--time", "1", "--output", dir.path().string()}, "folder"},
      {"negative time", {"--frame", good, "--time", "-1", "--output", out}, "--time"},
      {"time not a number", {"--frame", good, "--time", "soon", "--output", out}, "--time"},
      {"no time", {"--frame", good, "--output", out}, "--time"},
      {"no output", {"--frame", good, "--time", "1"}, "--output"},
      {"scale zero", {"--frame", good, "--time", "1", "--output", out, "--scale", "0"}, "--scale"},
      {"bad waveform colour", {"--frame", good, "--time", "1", "--output", out, "--waveform-color", "red"}, "colour"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_NE(r.exit_code, 0) << c.what;
    // Without a newline, find() returns npos and substr() takes the whole text, so a message with
    // no line end is still examined.
    const std::string first_line = r.err.substr(0, r.err.find('\n'));
    EXPECT_NE(first_line.find(c.message), std::string::npos) << c.what << ": " << r.err;
    // The cases share this path, and a file left by one of them would make the later ones fail as
    // well.
    EXPECT_FALSE(std::filesystem::exists(out)) << c.what;
  }
}

TEST(CliFrame, FailedRunLeavesAnEarlierPictureAlone) {
  TempDir dir("frame");
  const std::string broken = put_file(dir, "broken.json", "not json at all");
  // The earlier content is not a PNG on purpose: a plain byte comparison then shows any rewrite,
  // even one that produced a valid picture.
  const std::string out = put_file(dir, "frame.png", "previous picture");
  const ProcessResult r = run({"--frame", broken, "--time", "0", "--output", out});
  EXPECT_NE(r.exit_code, 0);
  EXPECT_EQ(slurp_file(out), "previous picture");
}

TEST(CliFrame, MissingMediaStillRendersTheRest) {
  TempDir dir("frame");
  // The clip covers 0 to 2 s, so at 1 s the frame does call for the absent picture. This is not an
  // error for the run: the exit status stays 0.
  const std::string project = put_file(dir, "p.json", R"({"config": {"resolution": [64, 48], "media_paths": ["/gone/pic.png"],
    "bg_colors": ["#00ff00", "#000000"]},
    "tracks": {"Video 1": [{"type": "video", "start_time": 0, "end_time": 2, "image_index": 0}]}})");
  const ProcessResult r = run({"--frame", project, "--time", "1", "--output", dir.file("f.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  const cv::Mat png = cv::imread(dir.file("f.png"));
  ASSERT_FALSE(png.empty());
  // With the picture gone, the first background colour shows at this pixel. Pure green reads the
  // same in either channel order.
  EXPECT_EQ(png.at<cv::Vec3b>(10, 10), cv::Vec3b(0, 255, 0));
}
