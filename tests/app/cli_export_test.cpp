// `kinoroll --export`: the program itself, run headless.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "model/project_file.h"
#include "support/kinoroll_program.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

// A project of one shape clip of the given length at a small output size.
std::string write_project(const test::TempDir& dir, double length, std::optional<std::string> media_folder = {},
                          const std::string& name = "p.json", int fps = 30) {
  TrackTable t = TrackTable::standard();
  // A length of 0 leaves the standard tracks without a clip, which is how the empty timeline case
  // below gets its project.
  if (length > 0)
    t["Shape 1"].push_back(make_clip(Json{{"type", "shape"}, {"start_time", 0.0}, {"end_time", length},
                                          {"shape_type", "四角形"}, {"fill_color", "#ff8800"}}));
  ProjectSettings s;
  s.out_w = 64;
  s.out_h = 36;
  // The default name test looks for this base name at the start of the file it finds, so the two
  // must change together.
  s.basename = "clip";
  s.media_folder_path = media_folder;
  s.fps = fps;
  // The project goes through the model's own JSON builder and serialiser, so these tests read a
  // file of the shape the program itself saves. The returned path goes straight into the command
  // line.
  return test::write_file(dir.file(name), dump_project_text(build_project_json(t, s)));
}

ProcessResult run_cli(const std::vector<std::string>& args, const std::string& path_env = "") {
  // The command runs through `env` so that PATH changes for the program alone and not for the test
  // process. An empty path_env adds no assignment, and the program then inherits the PATH of the
  // tests.
  std::vector<std::string> cmd = {"env"};
  if (!path_env.empty()) cmd.push_back("PATH=" + path_env);
  cmd.push_back(test::kinoroll_bin());
  cmd.insert(cmd.end(), args.begin(), args.end());
  return run_process(cmd);
}

TEST(CliExport, WritesTheVideoAndPrintsItsPath) {
  test::TempDir dir;
  const std::string project = write_project(dir, 1.0);
  // The clip lasts exactly one second, so the expected number of frames equals the rate: 30 at 30
  // fps and 24 at 24 fps.
  const struct {
    const char* fps;
    int frames;
  } cases[] = {{"30", 30}, {"24", 24}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fps);
    const std::string out = dir.file(std::string("out") + c.fps + ".mp4");
    const ProcessResult r = run_cli({"--export", project, "--output", out, "--fps", c.fps});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // Standard output holds the path and a newline and nothing else, so a script can capture it;
    // progress goes to standard error.
    EXPECT_EQ(r.out, out + "\n");
    EXPECT_NE(r.err.find("frames"), std::string::npos) << r.err;  // the live progress line
    EXPECT_EQ(test::count_video_frames(out), c.frames);
  }
}

// The project's own frame rate, unless --fps says otherwise.
TEST(CliExport, FrameRateComesFromTheProjectUnlessGiven) {
  test::TempDir dir;
  const std::string project = write_project(dir, 1.0, {}, "p24.json", 24);
  // The project is stored at 24 fps. Without an option its one second gives 24 frames; with --fps
  // 30 the option wins and gives 30.
  const struct {
    std::vector<std::string> extra;
    int frames;
  } cases[] = {{{}, 24}, {{"--fps", "30"}, 30}};
  for (const auto& c : cases) {
    const std::string out = dir.file("out" + std::to_string(c.frames) + ".mp4");
    std::vector<std::string> args = {"--export", project, "--output", out};
    args.insert(args.end(), c.extra.begin(), c.extra.end());
    const ProcessResult r = run_cli(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(test::count_video_frames(out), c.frames);
  }
}

TEST(CliExport, DefaultNameGoesToTheMediaFolder) {
  test::TempDir dir;
  const std::string media = dir.file("media");
  fs::create_directories(media);
  const ProcessResult r = run_cli({"--export", write_project(dir, 0.5, media)});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  // The last character of the output is the newline after the path. The check above keeps size() -
  // 1 from wrapping round when nothing was printed.
  const fs::path written(r.out.substr(0, r.out.size() - 1));
  EXPECT_EQ(written.parent_path(), fs::path(media));
  const std::string name = written.filename().string();
  EXPECT_EQ(name.rfind("clip_", 0), 0u) << name;
  // Only the length is compared, because the ten characters between "clip_" and ".mp4" may differ
  // from run to run: 5 + 10 + 4 = 19.
  EXPECT_EQ(name.size(), std::string("clip_2601011200.mp4").size()) << name;
  EXPECT_TRUE(fs::exists(written));
}

TEST(CliExport, BadInputsGiveAMessageAndAFailingExit) {
  test::TempDir dir;
  const std::string good = write_project(dir, 1.0);
  const std::string empty = write_project(dir, 0.0, {}, "empty.json");
  const std::string broken = test::write_file(dir.file("broken.json"), "{\"tracks\": [1, 2");
  const std::string bin = dir.file("fakebin");
  test::write_file(bin + "/ffmpeg", "#!/bin/sh\ncat >/dev/null\necho 'encoder exploded' >&2\nexit 1\n");
  fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
  const std::string nothing = dir.file("nobin");
  fs::create_directories(nothing);
  // The real PATH follows the fake folder in the last case, because the script still needs `cat`;
  // the fake ffmpeg wins by coming first.
  const std::string sys_path = std::getenv("PATH");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string path_env;
    const char* says;
  } cases[] = {
      {"no ffmpeg", {"--export", good, "-o", dir.file("a.mp4")}, nothing, "ffmpeg"},
      {"malformed project", {"--export", broken, "-o", dir.file("b.mp4")}, "", "cannot read project"},
      {"missing project", {"--export", dir.file("none.json"), "-o", dir.file("c.mp4")}, "", "cannot read project"},
      {"empty timeline", {"--export", empty, "-o", dir.file("d.mp4")}, "", "empty"},
      {"ffmpeg fails", {"--export", good, "-o", dir.file("e.mp4")}, bin + ":" + sys_path, "encoder exploded"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ProcessResult r = run_cli(c.args, c.path_env);
    EXPECT_NE(r.exit_code, 0);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // A failed export prints no path, so a caller that reads standard output cannot take it for a
    // finished file.
    EXPECT_EQ(r.out, "");
  }
}

TEST(CliExport, InterruptCancelsAndRemovesThePartialFile) {
  test::TempDir dir;
  // At 30 fps, 600 seconds are 18000 frames, enough for the export to be still running when the
  // signal arrives.
  const std::string project = write_project(dir, 600.0);
  const std::string out = dir.file("long.mp4");
  PipeProcess p({test::kinoroll_bin(), "--export", project, "--output", out});
  // Wait until frames are flowing, then press Ctrl+C.
  for (int i = 0; i < 600 && p.error_log().find("frames") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // The loop gives up after 600 waits of 50 ms, about 30 seconds. Stopping here keeps a slow start
  // from being judged as a failed cancel.
  ASSERT_NE(p.error_log().find("frames"), std::string::npos) << p.error_log();
  ::kill(p.pid(), SIGINT);
  p.close_stdin();
  // 130 is 128 + 2, the shell convention for a program ended by SIGINT.
  EXPECT_EQ(p.wait(), 130) << p.error_log();
  EXPECT_NE(p.error_log().find("cancelled"), std::string::npos) << p.error_log();
  EXPECT_FALSE(fs::exists(out));
}

}  // namespace
}  // namespace kr
