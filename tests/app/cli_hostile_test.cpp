// --frame and --export under hostile input: special files, full disks, signals, the
// project's own media as output, absurd lengths, broken media. Nothing is lost and no
// failure is reported as success.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "model/project_file.h"
#include "support/kinoroll_program.h"
#include "support/special_files.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

// A folder with a picture, a movie and a project that shows both, and a way to run
// the program in that folder with its own PATH and TMPDIR.
struct HostileCli : ::testing::Test {
  test::TempDir dir{"hostile"};
  std::string project, picture, movie, tmp;
  // This is the PATH given to the program, not that of the test process. fake_ffmpeg() puts its
  // folder in front of it, and a test that needs the plain value again has to save it first.
  std::string path_env = std::getenv("PATH");

  // googletest builds a new fixture for each test, so the media, the project and the changed PATH
  // of one test do not reach the next.
  void SetUp() override {
    picture = dir.file("pic.png");
    movie = dir.file("movie.mp4");
    test::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:size=32x32", "-frames:v", "1", picture});
    test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=32x32:rate=10", "-t", "2", "-pix_fmt", "yuv420p", movie});
    // The picture fills the first second and the movie the second one, so an export at 30 fps has
    // 60 frames, and both kinds of media are files the project reads.
    project = write_project("p.json", R"("Video 1": [{"type": "video", "start_time": 0, "end_time": 1, "image_index": 0},
                                                     {"type": "movie", "start_time": 1, "end_time": 2, "file_path": "movie.mp4"}])");
    // The temporary folder lies inside the test folder, so leftovers() finds what the program
    // leaves there as well as what it leaves beside its output.
    tmp = dir.file("tmp");
    fs::create_directories(tmp);
  }

  // A project at 64 x 36 with pic.png as its first medium and the given tracks.
  std::string write_project(const std::string& name, const std::string& tracks) const {
    // The tracks come as the inside of a JSON object, without its braces. The picture is named
    // relative to the project, so the clips use image_index 0 for it.
    return dir.write(name, R"({"config": {"resolution": [64, 36], "media_paths": ["pic.png"]}, "tracks": {)" + tracks +
                               "}}");
  }

  // `env -C` starts the program inside the test folder, so the tests can pass short relative names
  // such as "p.json" or "../" forms, which is what several output checks are about. PATH and
  // TMPDIR are set for this one process, and path_env is read at the time of the call.
  std::vector<std::string> command(const std::vector<std::string>& args) const {
    std::vector<std::string> cmd = {"env", "-C", dir.path().string(), "PATH=" + path_env, "TMPDIR=" + tmp,
                                    test::kinoroll_bin()};
    cmd.insert(cmd.end(), args.begin(), args.end());
    return cmd;
  }
  ProcessResult run(const std::vector<std::string>& args) const { return run_process(command(args)); }

  // An `ffmpeg` first on PATH running this shell text; `$out` is its output file.
  void fake_ffmpeg(const std::string& body) {
    // The loop leaves the last argument in `$out`, and `${out#file:}` takes off a leading "file:"
    // so that the body can write to the plain path. A second call overwrites the script in the
    // same folder and puts the folder on PATH once more. The system folders stay behind it, so the
    // body can use `cat` and `sleep`.
    const std::string bin = dir.file("fakebin");
    test::write_file(bin + "/ffmpeg", "#!/bin/sh\nfor a; do out=$a; done; out=${out#file:}\n" + body + "\n");
    fs::permissions(bin + "/ffmpeg", fs::perms::owner_all);
    path_env = bin + ":" + path_env;
  }

  // Files left in the folder whose names mark them as temporary.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> found;
    // The search is recursive so that it covers the private TMPDIR too. A name counts if it
    // contains ".tmp-" anywhere or begins with "mix_"; rfind with position 0 tests the beginning
    // only.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      const std::string name = e.path().filename().string();
      if (name.find(".tmp-") != std::string::npos || name.rfind("mix_", 0) == 0) found.push_back(name);
    }
    return found;
  }
};

// Newlines are counted, so a last line without one does not count. A message expected to be one
// line must therefore also end with a line break.
size_t line_count(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

TEST_F(HostileCli, OutputPlacesThatMustBeRefusedInBothModes) {
  // Opening a pipe for writing blocks until a reader comes, so a program that merely tried to open
  // this output would hang here.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  fs::create_symlink("/dev/null", dir.file("device_link"));
  fs::create_symlink(movie, dir.file("movie_link.mp4"));
  fs::create_directories(dir.file("folder"));
  test::write_file(dir.file("plain"), "a file");
  // The project's own files appear under different spellings: "./p.json", a symbolic link and
  // "sub/../pic.png". A comparison of path strings would miss these; the program has to find that
  // they lead to the same file. /proc/self serves as the unwritable folder because no file can be
  // created there, whatever user runs the tests.
  const struct {
    const char* what;
    std::string output;
    const char* says;
  } cases[] = {
      {"a pipe", "fifo", "not a regular file"},
      {"a link to a device", "device_link", "not a regular file"},
      {"a folder", "folder", "is a folder"},
      {"a missing folder", "no/such/x.out", "does not exist"},
      {"a parent that is a file", "plain/x.out", "not a folder"},
      {"a folder nobody may write", "/proc/self/x.out", "cannot be written"},
      {"the project file", "./p.json", "the project reads this file"},
      {"the movie of a clip", "movie.mp4", "the project reads this file"},
      {"the movie through a link", "movie_link.mp4", "the project reads this file"},
      {"a picture of the media list", "sub/../pic.png", "the project reads this file"},
  };
  // The system resolves "sub/../pic.png" only if "sub" exists. Without this folder the case would
  // test a missing folder instead.
  fs::create_directories(dir.file("sub"));
  const std::string movie_bytes = test::read_all(movie), picture_bytes = test::read_all(picture);
  for (const char* mode : {"--frame", "--export"}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(mode) + ": " + c.what);
      std::vector<std::string> args = {mode, "p.json", "--output", c.output};
      // --frame needs a time, while --export treats one as a usage mistake and exits with 2, so
      // the option is added for one mode only.
      if (std::string(mode) == "--frame") args.insert(args.end(), {"--time", "0.5"});
      const ProcessResult r = run(args);
      // Status 1 is for a request that is well formed but cannot be carried out; mistakes in the
      // options give 2.
      EXPECT_EQ(r.exit_code, 1) << r.err;
      EXPECT_EQ(line_count(r.err), 1u) << "one line says what is wrong: " << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
      EXPECT_EQ(r.out, "");
    }
  }
  // lstat looks at the entry itself without opening it or following a link, so it shows that the
  // pipe was not replaced by a regular file.
  struct stat st {};
  ASSERT_EQ(::lstat(dir.file("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(fs::is_symlink(dir.file("device_link")));
  EXPECT_EQ(test::read_all(movie), movie_bytes);
  EXPECT_EQ(test::read_all(picture), picture_bytes);
  EXPECT_EQ(leftovers(), std::vector<std::string>{});
}

TEST_F(HostileCli, OptionAndProtocolLikeNamesAreJustFileNames) {
  // ffmpeg would read a leading dash as an option and the text before a colon as a protocol, so
  // "pipe:x.mp4" handed over as it stands would not create a file of that name.
  for (const char* name : {"-final.mp4", "pipe:x.mp4", "file:y.mp4", "a b:c.mp4"}) {
    SCOPED_TRACE(name);
    const ProcessResult r = run({"--export", "p.json", "--output", name});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    // The file is looked up under the exact name given. The project lasts 2 seconds, which makes
    // 60 frames at 30 fps.
    EXPECT_EQ(test::count_video_frames(dir.file(name)), 60);
  }
}

// ffmpeg's own failures: each fails the export with one line saying why, and whatever
// was at the output path before is still there, whole.
TEST_F(HostileCli, EncoderFailuresKeepThePreviousFile) {
  // Exit status alone is not enough to judge the encoder. The first script ends with 0 although it
  // reports a full disk, and the last ends with 0 after writing something that is no movie. The
  // second leaves without reading its input, so the program may be writing to a closed pipe and
  // must still report the encoder's own message.
  const struct {
    const char* what;
    const char* script;
    const char* says;
  } cases[] = {
      {"a full disk that ffmpeg calls a success",
       "cat >/dev/null; printf 'mdat' > \"$out\"\n"
       "echo '[mp4 @ 0x55d1] Error writing trailer of file:x.mp4: No space left on device' >&2; exit 0",
       "no space left on the disk"},
      {"an encoder that refuses the size at once",
       "echo '[libx264 @ 0x55d2] invalid width x height (20000x2)' >&2\n"
       "echo 'Error initializing output stream 0:0 --' >&2; echo 'second line of the dump' >&2; exit 1",
       "invalid width x height (20000x2)"},
      {"a muxer that fails at the end", "cat >/dev/null; printf 'half' > \"$out\"; echo 'Conversion failed!' >&2; exit 1",
       "Conversion failed!"},
      {"a file that cannot be read back", "cat >/dev/null; printf 'not a movie' > \"$out\"; exit 0",
       "cannot be read back"},
  };
  const std::string out = dir.write("out.mp4", "the previous video");
  const std::string sys_path = path_env;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // fake_ffmpeg() adds to path_env on each call, so it is set back first to keep the folder from
    // piling up.
    path_env = sys_path;
    fake_ffmpeg(c.script);
    const ProcessResult r = run({"--export", "p.json", "--output", "out.mp4"});
    EXPECT_EQ(r.exit_code, 1) << r.err;
    // The search starts at size() - 2 to step over the final newline. For "a\nb\n" it finds index
    // 1 and gives "b\n". With a single line rfind returns npos, and npos + 1 is 0, so the whole
    // text is taken. Earlier lines may hold progress, so only the last is judged.
    const std::string last = r.err.substr(r.err.rfind('\n', r.err.size() - 2) + 1);
    EXPECT_EQ(last.rfind("kinoroll: export failed: ", 0), 0u) << r.err;
    EXPECT_NE(last.find(c.says), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("second line of the dump"), std::string::npos) << "the dump is in the log file: " << r.err;
    // This word means "done" and must not appear in a run that failed.
    EXPECT_EQ(r.err.find("完了"), std::string::npos) << r.err;
    // The scripts that wrote to `$out` did not touch this file, so the encoder was given some
    // other path than the final one.
    EXPECT_EQ(test::read_all(out), "the previous video");
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// Ctrl+C, a kill and a closed terminal each end the export at once, with the status
// of the signal; ffmpeg goes too, and the previous file and the temporary folder are
// as they were. In the middle of the mixdown as well (there ffmpeg never ends alone).
TEST_F(HostileCli, SignalsEndTheExportAndItsFfmpeg) {
  test::make_tone(dir.file("tone.wav"), 1.0);
  const std::string with_sound =
      write_project("sound.json", R"("Shape 1": [{"type": "shape", "start_time": 0, "end_time": 600}],
                                     "Audio 1": [{"type": "audio", "start_time": 0, "end_time": 1, "file_path": "tone.wav"}])");
  // The script calls the real ffmpeg by the path found here. Calling it by name would find the
  // script itself again, since its folder comes first on PATH.
  const std::string real = find_executable("ffmpeg").value();
  // The argument "anullsrc" is the sign of the mixdown: that call is replaced by a long sleep, so
  // the signal is sure to arrive during it. Other calls go on to the real ffmpeg with their
  // arguments unchanged. Both branches use exec, so no shell stays between the program and the
  // process it has to end.
  fake_ffmpeg("case \"$*\" in *anullsrc*) echo $$ > \"" + dir.file("mix.pid") + "\"; exec sleep 600;; esac\nexec " +
              real + " \"$@\"");
  const std::string silent = write_project("long.json", R"("Shape 1": [{"type": "shape", "start_time": 0, "end_time": 600}])");
  // The text to wait for decides which stage the signal hits: "frames" appears once encoding is
  // under way, and the other text, "mixing audio", is printed for the mixdown.
  const struct {
    const char* what;
    std::string project;
    const char* wait_for;  // on stderr before the signal
    int signal;
  } cases[] = {
      {"Ctrl+C while encoding", silent, "frames", SIGINT},
      {"kill while encoding", silent, "frames", SIGTERM},
      {"closed terminal while encoding", silent, "frames", SIGHUP},
      {"kill during the mixdown", with_sound, "音声ミックス処理中", SIGTERM},
  };
  const std::string out = dir.write("out.mp4", "the previous video");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PipeProcess p(command({"--export", c.project, "--output", "out.mp4"}));
    for (int i = 0; i < 1200 && p.error_log().find(c.wait_for) == std::string::npos; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait lasts at most 1200 * 50 ms, about a minute. A signal sent before the stage was
    // reached would test something else.
    ASSERT_NE(p.error_log().find(c.wait_for), std::string::npos) << p.error_log();
    EXPECT_EQ(test::read_all(out), "the previous video") << "the output path holds the old file while exporting";
    ::kill(p.pid(), c.signal);
    p.close_stdin();
    // The status is 130 for SIGINT, 143 for SIGTERM and 129 for SIGHUP. The "cancelled" message
    // checked next shows that the program handled the signal and did not simply die of it.
    EXPECT_EQ(p.wait(), 128 + c.signal) << p.error_log();
    EXPECT_NE(p.error_log().find("cancelled"), std::string::npos) << p.error_log();
    EXPECT_EQ(test::read_all(out), "the previous video");
    // The cases share one folder, so a file left by one interrupted run would also show up in the
    // later ones.
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// Even killed outright, the program takes its ffmpeg with it.
TEST_F(HostileCli, FfmpegDiesWithTheProgram) {
  const std::string pid_file = dir.file("ffmpeg.pid");
  // exec keeps the process number, so the `$$` written to the file is also the number of the
  // sleeping process. That process never reads its input and would not notice by itself that the
  // program is gone.
  fake_ffmpeg("echo $$ > \"" + pid_file + "\"; exec sleep 600");
  test::make_tone(dir.file("tone.wav"), 1.0);
  write_project("sound.json", R"("Audio 1": [{"type": "audio", "start_time": 0, "end_time": 1, "file_path": "tone.wav"}])");
  PipeProcess p(command({"--export", "sound.json", "--output", "out.mp4"}));
  for (int i = 0; i < 1200 && test::read_all(pid_file).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string pid = test::read_all(pid_file);
  ASSERT_FALSE(pid.empty());
  const std::string proc = "/proc/" + pid.substr(0, pid.find('\n'));
  ASSERT_TRUE(fs::exists(proc));
  ::kill(p.pid(), SIGKILL);
  // SIGKILL cannot be caught, so none of the program's own cleanup runs, and the child has to end
  // without its help.
  EXPECT_EQ(p.wait(), 128 + SIGKILL);
  // The child is ours no longer; it is gone once the kernel has delivered its signal.
  for (int i = 0; i < 200 && fs::exists(proc) && test::read_all(proc + "/stat").find(" Z ") == std::string::npos; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // An ended process can stay listed in /proc until its new parent collects it. State Z in its
  // stat file marks such a process, and it counts as gone.
  const std::string stat = fs::exists(proc) ? test::read_all(proc + "/stat") : "";
  EXPECT_TRUE(stat.empty() || stat.find(" Z ") != std::string::npos) << "ffmpeg still runs: " << stat;
}

TEST_F(HostileCli, AbsurdLengthsAreRefusedOrIgnored) {
  // The end times are raw JSON text, so a case can hold a number or a quoted string. One day is 24
  // * 60 * 60 = 86400 seconds, and 86401 is just past the limit. The message has to name the clip
  // that ends last by its text and track, so that a user can find it. Texts that are no finite
  // number drop the clip and let the export go on.
  const struct {
    const char* what;
    const char* end_time;
    int exit_code;
    const char* says;
  } cases[] = {
      {"end 1e8", "1e8", 1, "\"last one\" (Shape 2) ends last"},
      {"end 1e308", "1e308", 1, "\"last one\" (Shape 2) ends last"},
      {"just over a day", "86401", 1, "at most 86400 s"},
      {"end as the text inf", "\"inf\"", 0, ""},
      {"end as the text nan", "\"nan\"", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_project("len.json", std::string(R"("Shape 1": [{"type": "shape", "start_time": 0, "end_time": 1}],
        "Shape 2": [{"type": "shape", "text": "last one", "start_time": 0, "end_time": )") + c.end_time + "}]");
    const ProcessResult r = run({"--export", "len.json", "--output", "len.mp4"});
    EXPECT_EQ(r.exit_code, c.exit_code) << r.err;
    // For the accepted cases the expected text is empty, and a search for it always succeeds, so
    // only the exit status and the frames count there.
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    if (c.exit_code == 0) {
      // The clip on Shape 1 still lasts one second, so 30 frames show that the bad clip neither
      // lengthened nor emptied the timeline.
      EXPECT_EQ(test::count_video_frames(dir.file("len.mp4")), 30) << "the bad clip is left out";
    }
    EXPECT_EQ(leftovers(), std::vector<std::string>{});
  }
}

// A project that is a pipe, a device, a folder or absurdly large is refused with its
// reason; media that are pipes are named and skipped. The program never waits on a pipe.
TEST_F(HostileCli, ProjectsAndMediaThatAreNoRegularFilesAreNeverWaitedFor) {
  // Each entry brings its path and the reason expected in the message. The first path goes to the
  // guard below, which fails the test if the work inside it blocks on that file.
  const auto projects = test::special_files(dir.path() / "in", ".json", MAX_PROJECT_FILE_BYTES);
  EXPECT_TRUE(test::finishes_without_blocking_on(projects.front().path, [&] {
    for (const char* mode : {"--frame", "--export"}) {
      for (const auto& f : projects) {
        SCOPED_TRACE(std::string(mode) + ": " + f.name);
        std::vector<std::string> args = {mode, f.path, "--output", "x.out"};
        if (std::string(mode) == "--frame") args.insert(args.end(), {"--time", "0"});
        const ProcessResult r = run(args);
        EXPECT_EQ(r.exit_code, 1) << r.err;
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_NE(r.err.find(f.problem), std::string::npos) << r.err;
      }
    }
  }));

  const std::string pipe = test::make_fifo(dir.path() / "pipe.png");
  // The pipe is used twice, once as a picture through the media list and once as a movie by its
  // path, while the export below may name it only once.
  dir.write("piped.json", R"({"config": {"resolution": [64, 36], "media_paths": ["pic.png", "pipe.png"]},
      "tracks": {"Video 1": [{"type": "video", "start_time": 0, "end_time": 1, "image_index": 1}],
                 "Video 2": [{"type": "movie", "start_time": 0, "end_time": 1, "file_path": "pipe.png"}]}})");
  EXPECT_TRUE(test::finishes_without_blocking_on(pipe, [&] {
    const ProcessResult frame = run({"--frame", "piped.json", "--time", "0.5", "--output", "f.png"});
    EXPECT_EQ(frame.exit_code, 0) << frame.err;
    EXPECT_NE(frame.err.find("pipe.png"), std::string::npos) << frame.err;
    const ProcessResult video = run({"--export", "piped.json", "--output", "v.mp4"});
    EXPECT_EQ(video.exit_code, 0) << video.err;
    const size_t named = video.err.find("pipe.png");
    // Inside a lambda, ASSERT leaves only the lambda. The check after the block still runs.
    ASSERT_NE(named, std::string::npos) << video.err;
    EXPECT_EQ(video.err.find("pipe.png", named + 1), std::string::npos) << "named once: " << video.err;
  }));
  EXPECT_TRUE(fs::exists(dir.file("v.mp4")));
}

// Each unreadable picture or movie is named once, with the first time it is used; the
// export goes on and the rest is rendered.
TEST_F(HostileCli, BrokenMediaIsNamedOnce) {
  dir.write("empty.png", "");
  dir.write("text.png", "this is not a picture");
  dir.write("text.mp4", "this is not a movie");
  const std::string whole = test::read_all(picture);
  // Half of a real PNG keeps a valid beginning, so this file looks like a picture until its data
  // runs out. The other files fail earlier: one is empty and two hold plain text.
  dir.write("cut.png", whole.substr(0, whole.size() / 2));
  // Seven clips of one second follow each other, one for each kind of damage and a good picture at
  // the end. gone.png is used at 0 s and again at 4 s, which shows that the second use adds no
  // second message and that the time given is the first.
  dir.write("bad.json", R"({"config": {"resolution": [64, 36],
      "media_paths": ["pic.png", "gone.png", "empty.png", "text.png", "cut.png"]},
    "tracks": {"Video 1": [
      {"type": "video", "start_time": 0, "end_time": 1, "image_index": 1},
      {"type": "video", "start_time": 1, "end_time": 2, "image_index": 2},
      {"type": "video", "start_time": 2, "end_time": 3, "image_index": 3},
      {"type": "video", "start_time": 3, "end_time": 4, "image_index": 4},
      {"type": "video", "start_time": 4, "end_time": 5, "image_index": 1},
      {"type": "movie", "start_time": 5, "end_time": 6, "file_path": "text.mp4"},
      {"type": "video", "start_time": 6, "end_time": 7, "image_index": 0}]}})");
  const struct {
    const char* name;
    const char* at;
  } broken[] = {{"gone.png", "00:00.0"}, {"empty.png", "00:01.0"}, {"text.png", "00:02.0"},
                {"cut.png", "00:03.0"},  {"text.mp4", "00:05.0"}};
  const ProcessResult r = run({"--export", "bad.json", "--output", "bad.mp4"});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  // 7 seconds at 30 fps make 210 frames, so the broken clips keep their place in time and are not
  // cut out.
  EXPECT_EQ(test::count_video_frames(dir.file("bad.mp4")), 210);
  for (const auto& b : broken) {
    SCOPED_TRACE(b.name);
    const size_t first = r.err.find(b.name);
    ASSERT_NE(first, std::string::npos) << r.err;
    EXPECT_EQ(r.err.find(b.name, first + 1), std::string::npos) << "named once: " << r.err;
    // The text from the name to the end of its line is taken, so the time has to stand after the
    // name on the same line; a time in another message does not count.
    const std::string line = r.err.substr(first, r.err.find('\n', first) - first);
    EXPECT_NE(line.find(b.at), std::string::npos) << line;
  }
  EXPECT_EQ(r.err.find("pic.png"), std::string::npos) << "a good picture is not named: " << r.err;

  // At 3.5 s only the clip with image_index 4 is active, and that is cut.png. A single frame
  // reports the media it needs and leaves out the others, even though they are broken too.
  const ProcessResult frame = run({"--frame", "bad.json", "--time", "3.5", "--output", "f.png"});
  ASSERT_EQ(frame.exit_code, 0) << frame.err;
  EXPECT_NE(frame.err.find("cut.png"), std::string::npos) << frame.err;
  EXPECT_EQ(frame.err.find("gone.png"), std::string::npos) << "only what the frame shows: " << frame.err;
}

TEST_F(HostileCli, UsageMistakesExitWithTwo) {
  // "nan" and "inf" parse as floating point values, and 1e999 is beyond the range of a double, so
  // a check for "is it a number" would not be enough. The other rows give an option to the mode it
  // does not belong to.
  const std::vector<std::vector<std::string>> cases = {
      {"--frame", "p.json", "--time", "nan", "--output", "f.png"},
      {"--frame", "p.json", "--time", "inf", "--output", "f.png"},
      {"--frame", "p.json", "--time", "1e999", "--output", "f.png"},
      {"--frame", "p.json", "--time", "1", "--output", "f.png", "--fps", "30"},
      {"--export", "p.json", "--time", "1"},
      {"--export", "p.json", "--scale", "0.5"},
  };
  for (const auto& args : cases) {
    // The label uses the fourth argument, so each row needs at least four.
    SCOPED_TRACE(args[3] + " " + args.back());
    const ProcessResult r = run(args);
    EXPECT_EQ(r.exit_code, 2) << r.err;
    EXPECT_FALSE(fs::exists(dir.file("f.png")));
  }
}

TEST_F(HostileCli, MalformedProjectsGiveOneCleanLine) {
  // A parser that calls itself for each bracket could run out of stack on 100000 levels. The depth
  // has to be refused before that, with a message and not a crash.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // The second case expects the bad byte spelled out as a backslash and "xFF", and the last check
  // of the loop makes sure the byte itself does not reach the terminal. In the third case the
  // message has to give the largest size allowed, since 100000 is over 16384.
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"deep nesting in a clip", R"({"tracks": {"Shape 1": [{"type": "shape", "x": )" + deep + "}]}}", "nested deeper"},
      {"bytes that are not UTF-8", "{\"tracks\": \xff\xfe}", "\\xFF"},
      {"a size beyond the encoder", R"({"config": {"resolution": [100000, 100000]}})", "16384"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("bad.json", c.text);
    // Both modes have to refuse the same file in the same way, so neither can leave the checks to
    // a later stage such as the encoder.
    for (const char* mode : {"--frame", "--export"}) {
      std::vector<std::string> args = {mode, "bad.json", "--output", "bad.out"};
      if (std::string(mode) == "--frame") args.insert(args.end(), {"--time", "0"});
      const ProcessResult r = run(args);
      EXPECT_EQ(r.exit_code, 1) << mode << ": " << r.err;
      EXPECT_EQ(line_count(r.err), 1u) << mode << ": " << r.err;
      EXPECT_NE(r.err.find(c.says), std::string::npos) << mode << ": " << r.err;
      EXPECT_EQ(r.err.find('\xff'), std::string::npos) << "the raw byte is not printed";
    }
  }
}

}  // namespace
}  // namespace kr
