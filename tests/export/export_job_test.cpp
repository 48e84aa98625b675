// The export job end to end with a real ffmpeg: frames, sound, progress, failures, cancel.
#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include <atomic>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "audio/sound_file.h"
#include "export/export_job.h"
#include "render/engine_context.h"
#include "render/movie_source.h"
#include "support/render_fixtures.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {
namespace {

// Plain grey frames; remembers the times it was asked for and can fail or dawdle.
struct FakeFrames : FrameProducer {
  // Kept apart from the producer, which is handed over to the job and may be gone before the test
  // reads the times. The mutex is for the cancel test, whose second thread watches the count.
  struct Log {
    std::mutex m;
    std::vector<double> times;
  };
  FakeFrames(int w, int h, Log* log, int fail_at, int delay_ms) : w(w), h(h), log(log), fail_at(fail_at), delay_ms(delay_ms) {}
  cv::Mat frame_at(double t) override {
    std::lock_guard lock(log->m);
    // The count before the push is the number of this frame, from 0, so fail_at does not depend on
    // t.
    const int f = static_cast<int>(log->times.size());
    log->times.push_back(t);
    // The time is logged before the failure, so the log holds the failing frame too.
    if (f == fail_at) throw std::runtime_error("boom");
    if (delay_ms) std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
    return cv::Mat(h, w, CV_8UC3, cv::Scalar(f % 256, 128, 64));
  }
  int w, h;
  Log* log;
  int fail_at, delay_ms;
};

ClipPtr clip_of(const char* type, double start, double end) {
  return make_clip(Json{{"type", type}, {"start_time", start}, {"end_time", end}});
}

// Runs an export and records what it reports: a test sets fail_at, delay_ms or cancel, calls run,
// then reads statuses, progress and console. gtest builds a new fixture for each test, but within
// one test the records pile up, so a test with several runs clears those it checks again.
struct ExportFixture : ::testing::Test {
  test::TempDir dir;
  FakeFrames::Log log;
  std::vector<ExportEvent> statuses;
  std::vector<int> progress;
  // Frames are numbered from 0, so -1 matches none of them.
  int fail_at = -1, delay_ms = 0;
  // Atomic because a test sets it from another thread while the export is running.
  std::atomic<bool> cancel{false};

  ExportRequest request(double length, int fps, int w = 32, int h = 32) {
    ExportRequest r;
    r.snapshot.settings.out_w = w;
    r.snapshot.settings.out_h = h;
    // One clip from 0 gives the timeline its length, and with it the number of frames.
    r.snapshot.tracks["Shape 1"].push_back(clip_of("shape", 0.0, length));
    r.fps = fps;
    r.output_path = dir.file("out.mp4");
    return r;
  }
  ExportResult run(const ExportRequest& r, bool fake = true) {
    ExportEvents ev;
    ev.status = [this](const ExportEvent& e) { statuses.push_back(e); };
    ev.progress = [this](int p) { progress.push_back(p); };
    // Left empty for the real pipeline, which then draws the frames itself.
    FrameProducerFactory factory;
    if (fake)
      factory = [this](const Document& d, const RenderOptions&) {
        return std::make_unique<FakeFrames>(d.settings.out_w, d.settings.out_h, &log, fail_at, delay_ms);
      };
    // A copy, because the caller's request is const and the engine set here belongs to this run.
    ExportRequest told = r;
    told.engine = std::make_shared<EngineContext>([this](Level level, const std::string& message) {
      // Guards console and warnings in case messages arrive from several threads.
      std::lock_guard lock(console_mutex);
      console += message + "\n";
      if (level == Level::Warning) warnings.push_back(message);
    });
    testing::internal::CaptureStdout();
    ExportResult res = run_export(told, ev, cancel, factory);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the engine prints nothing";
    return res;
  }
  std::vector<ExportCode> codes() const {
    std::vector<ExportCode> c;
    for (const auto& s : statuses) c.push_back(s.code);
    return c;
  }
  // Gives the first match, or null if there is none. The pointer goes into statuses, so it is good
  // until the next run or clear.
  const ExportEvent* find(ExportCode code, ExportLevel level) const {
    for (const auto& s : statuses)
      if (s.code == code && s.level == level) return &s;
    return nullptr;
  }
  std::string console;  // what the export told its diagnostics sink
  std::vector<std::string> warnings;  // the part of it told as warnings
  std::mutex console_mutex;
};

TEST_F(ExportFixture, FrameCountsAndTimesFromTheIndex) {
  const struct {
    double length;
    int fps;
    int frames;
  } cases[] = {{10.0, 30, 300}, {10.01, 24, 240}};
  // A part of a frame at the end is dropped: 10.01 s at 24 fps is 240.24 frames, so 240.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.length) + "@" + std::to_string(c.fps));
    log.times.clear();
    const ExportResult r = run(request(c.length, c.fps));
    ASSERT_EQ(r.outcome, ExportOutcome::Success) << console;
    EXPECT_EQ(r.frames_written, c.frames);
    EXPECT_EQ(test::count_video_frames(dir.file("out.mp4")), c.frames);
    ASSERT_EQ(log.times.size(), static_cast<size_t>(c.frames));
    // Compared exactly: each time has to come from the index as f / fps, since adding 1 / fps
    // again and again would build up rounding error.
    for (int f = 0; f < c.frames; ++f) ASSERT_EQ(log.times[f], static_cast<double>(f) / c.fps) << f;
    EXPECT_EQ(test::count_audio_streams(dir.file("out.mp4")), 0);
  }
}

TEST_F(ExportFixture, StatusAndProgressOfASuccessfulExport) {
  const ExportResult r = run(request(10.0, 30));
  ASSERT_EQ(r.outcome, ExportOutcome::Success) << console;
  ASSERT_EQ(codes(), (std::vector<ExportCode>{ExportCode::Rendering, ExportCode::Done}));
  EXPECT_EQ(statuses[0].level, ExportLevel::Info);
  ASSERT_TRUE(find(ExportCode::Done, ExportLevel::Success));
  EXPECT_NEAR(find(ExportCode::Done, ExportLevel::Success)->seconds, r.elapsed_s, 1e-9);
  // One report for each 5 percent, so 300 frames give a report every 15 frames, from 0 to 95. The
  // end is told by the Done status and not by a 100.
  ASSERT_EQ(progress.size(), 20u);
  EXPECT_EQ(progress[0], 0);
  EXPECT_EQ(progress[1], 5);
  EXPECT_EQ(progress.back(), 95);
}

TEST_F(ExportFixture, SoundIsMuxedExactlyWhenThereIsAudio) {
  const std::string tone = test::make_tone(dir.file("tone.wav"), 1.0, 0.3);
  ExportRequest r = request(1.0, 30);
  r.snapshot.tracks["Audio 1"].push_back(
      make_clip(Json{{"type", "audio"}, {"file_path", tone}, {"start_time", 0.0}, {"end_time", 1.0}}));
  r.build_mix = true;
  const ExportResult res = run(r);
  ASSERT_EQ(res.outcome, ExportOutcome::Success) << console;
  EXPECT_TRUE(res.had_audio);
  // When the job makes the mix itself, that is announced before rendering.
  EXPECT_EQ(codes().front(), ExportCode::MixingSound);
  EXPECT_EQ(test::count_audio_streams(dir.file("out.mp4")), 1);
  // The mix made by the run that writes the MP4 carries the tone from start to end at its level.
  const DecodedSound sound = decode_sound_mono(dir.file("out.mp4"), 8000);
  EXPECT_NEAR(sound.duration(), 1.0, 0.05);
  // Leaves out 0.1 s (800 samples at 8 kHz) at both ends, where encoding can disturb the level.
  const std::vector<float> middle(sound.samples.begin() + 800, sound.samples.end() - 800);
  ASSERT_FALSE(middle.empty());
  const float peak = *std::max_element(middle.begin(), middle.end());
  EXPECT_NEAR(peak, 0.3, 0.05);

  // A mixdown handed to the job is used and then removed.
  const std::string mix = test::make_tone(dir.file("mix_given.wav"), 1.0, 0.3, 440, 2);
  ExportRequest given = request(1.0, 30);
  given.mix_path = mix;
  statuses.clear();
  ASSERT_EQ(run(given).outcome, ExportOutcome::Success) << console;
  EXPECT_EQ(test::count_audio_streams(dir.file("out.mp4")), 1);
  // The job takes over the mix file it is given, so a caller must not hand it one that is still
  // needed.
  EXPECT_FALSE(fs::exists(mix));
  EXPECT_EQ(codes().front(), ExportCode::Rendering);
}

TEST_F(ExportFixture, RenderingFailureReportsDrawingAndGeneralError) {
  fail_at = 5;
  const ExportResult r = run(request(1.0, 30));
  EXPECT_EQ(r.outcome, ExportOutcome::FrameFailed);
  // Frames 0 to 4 were written before frame 5 threw.
  EXPECT_EQ(r.frames_written, 5);
  ASSERT_TRUE(find(ExportCode::FrameFailed, ExportLevel::Error));
  EXPECT_EQ(find(ExportCode::FrameFailed, ExportLevel::Error)->detail, "boom");
  // Two errors are reported: the frame with its reason, then the general failure as the last
  // event.
  EXPECT_EQ(statuses.back().code, ExportCode::Failed);
  EXPECT_EQ(statuses.back().level, ExportLevel::Error);
  EXPECT_NE(console.find("Export Error:"), std::string::npos) << console;
}

TEST_F(ExportFixture, OddOutputSizeIsEncodedOnePixelSmallerWithAWarning) {
  const ExportResult r = run(request(0.5, 30, 33, 17));
  ASSERT_EQ(r.outcome, ExportOutcome::Success) << console;
  const ExportEvent* rounded = find(ExportCode::SizeRounded, ExportLevel::Warning);
  ASSERT_TRUE(rounded);
  EXPECT_EQ(rounded->subject, "33x17");
  // Each side drops to the even number below, 33 to 32 and 17 to 16, while subject keeps the size
  // that was asked for.
  EXPECT_EQ(std::pair(rounded->width, rounded->height), std::pair(32, 16));
  // Asks the file itself, as the event alone does not prove what was encoded.
  EXPECT_EQ(test::ffprobe_value({"-select_streams", "v:0", "-show_entries", "stream=width,height", "-of", "csv=p=0",
                                 dir.file("out.mp4")}),
            "32,16");
}

TEST_F(ExportFixture, ShorterThanOneFrameIsRefusedNotAnEmptyFile) {
  // 0.02 s at 30 fps is 0.6 of a frame, which comes to 0 whole frames.
  const ExportResult r = run(request(0.02, 30));
  EXPECT_EQ(r.outcome, ExportOutcome::Failed);
  EXPECT_TRUE(find(ExportCode::ShorterThanAFrame, ExportLevel::Error));
  EXPECT_FALSE(find(ExportCode::Done, ExportLevel::Success));
  EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
}

TEST_F(ExportFixture, CancelStopsPromptlyAndRemovesTheFile) {
  // 600 frames at 20 ms each would take at least 12 s, which leaves time to cancel in the middle.
  delay_ms = 20;
  std::thread canceller([this] {
    while (true) {
      {
        // The inner block releases the lock before the sleep, because frame_at needs the same lock
        // to log its next frame.
        std::lock_guard lock(log.m);
        if (log.times.size() >= 10) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    cancel = true;
  });
  const ExportResult r = run(request(20.0, 30));
  // The thread uses the fixture's log and cancel, so it has to end before the test does.
  canceller.join();
  EXPECT_EQ(r.outcome, ExportOutcome::Cancelled);
  // The flag is set once ten frames were asked for; fewer than 100 of 600 written shows that the
  // job looks at it while rendering.
  EXPECT_LT(r.frames_written, 100);
  EXPECT_FALSE(fs::exists(dir.file("out.mp4")));
  EXPECT_EQ(statuses.back().code, ExportCode::Cancelled);
  EXPECT_EQ(statuses.back().level, ExportLevel::Warning);
}

// An `ffmpeg` earlier on PATH that misbehaves.
struct FakeFfmpeg {
  // Puts a shell script named ffmpeg in front of the real one for as long as the object lives.
  // PATH belongs to the whole process, so objects that overlap must be destroyed in the reverse
  // order of their making, as nested scopes do.
  explicit FakeFfmpeg(const test::TempDir& dir, const std::string& body) {
    const std::string bin = dir.file("bin");
    fs::create_directories(bin);
    const std::string path = bin + "/ffmpeg";
    test::write_file(dir.file("bin/ffmpeg"), "#!/bin/sh\n" + body + "\n");
    fs::permissions(path, fs::perms::owner_all);
    // Copied into a string, since the text getenv points to may change with setenv.
    old = std::getenv("PATH");
    setenv("PATH", (bin + ":" + old).c_str(), 1);
  }
  ~FakeFfmpeg() { setenv("PATH", old.c_str(), 1); }
  std::string old;
};

TEST_F(ExportFixture, FailingFfmpeg) {
  // The outcome tells when ffmpeg failed. Exiting at once breaks the pipe while frames are being
  // written, so FrameFailed; cat takes in the whole stream first, so the failure shows after the
  // last frame and gives FfmpegFailed.
  const struct {
    const char* name;
    const char* script;
    ExportOutcome outcome;
    const char* line;
  } cases[] = {
      {"stops at once", "echo 'Unknown encoder' >&2; exit 1", ExportOutcome::FrameFailed, "Unknown encoder"},
      {"fails after the stream", "cat >/dev/null; echo 'muxer failed' >&2; exit 1", ExportOutcome::FfmpegFailed,
       "muxer failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    statuses.clear();
    FakeFfmpeg fake(dir, c.script);
    // 90 frames of 320x240 are megabytes, far more than a pipe holds, so the writing cannot be
    // over before ffmpeg's exit is noticed.
    const ExportResult r = run(request(3.0, 30, 320, 240));
    EXPECT_EQ(r.outcome, c.outcome);
    const ExportEvent* failed = find(ExportCode::EncoderFailed, ExportLevel::Error);
    ASSERT_TRUE(failed);
    // rfind from position 0 matches at the beginning alone, so the detail has to start with
    // ffmpeg's own line.
    EXPECT_EQ(failed->detail.rfind(c.line, 0), 0u) << failed->detail;
    EXPECT_FALSE(find(ExportCode::Done, ExportLevel::Success));
    EXPECT_TRUE(console.find("failed") != std::string::npos || console.find("Unknown encoder") != std::string::npos)
        << console;
  }
}

// What can be known to fail is refused before a frame is rendered or a file touched.
TEST_F(ExportFixture, RefusedBeforeAnyFrame) {
  fs::create_directories(dir.file("folder"));
  // The contents are compared after each case to show that a refused export did not write to the
  // file.
  const std::string media = test::write_file(dir.file("pic.png"), "picture bytes");
  const struct {
    const char* what;
    // Changes one thing in a request that is otherwise good, so the reported code comes from that
    // change.
    std::function<void(ExportRequest&)> change;
    ExportCode code;
  } cases[] = {
      {"wider than the encoder takes", [](ExportRequest& r) { r.snapshot.settings.out_w = 20000; },
       ExportCode::SizeTooLarge},
      {"a day and a second", [](ExportRequest& r) { r.snapshot.tracks["Shape 1"][0] = clip_of("shape", 0, 86401); },
       ExportCode::TooLong},
      {"1e8 seconds", [](ExportRequest& r) { r.snapshot.tracks["Shape 1"][0] = clip_of("shape", 0, 1e8); },
       ExportCode::TooLong},
      {"output is a folder", [this](ExportRequest& r) { r.output_path = dir.file("folder"); }, ExportCode::OutputRefused},
      {"output is a medium", [&](ExportRequest& r) { r.snapshot.settings.media_paths = {media}; r.output_path = media; },
       ExportCode::OutputRefused},
      {"output is the project", [&](ExportRequest& r) { r.relocation.last_project_path = media; r.output_path = media; },
       ExportCode::OutputRefused},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    statuses.clear();
    log.times.clear();
    ExportRequest r = request(1.0, 30);
    c.change(r);
    const ExportResult res = run(r);
    EXPECT_EQ(res.outcome, ExportOutcome::Failed);
    EXPECT_FALSE(res.error.empty());
    ASSERT_EQ(statuses.size(), 1u) << "nothing else was started";
    EXPECT_EQ(statuses[0].code, c.code);
    EXPECT_EQ(statuses[0].level, ExportLevel::Error);
    EXPECT_TRUE(log.times.empty());
    EXPECT_EQ(test::read_all(media), "picture bytes");
  }
  // 3000000000 is above 2147483647, the largest 32-bit signed value.
  EXPECT_EQ(export_frame_count(1e8, 30), 3000000000LL) << "counted in 64 bits";
}

// The run that writes the MP4 mixes the sound too: one that fails over it, at once or
// after part of the video, fails the export with its reason, and no video with missing
// sound is kept.
TEST_F(ExportFixture, AMixThatFailsFailsTheExport) {
  // Looked up before the fake goes on PATH; afterwards the search would find the script, which
  // would then start itself.
  const std::string real = find_executable("ffmpeg").value();
  const struct {
    const char* what;
    std::string run;  // what the run that mixes does
  } cases[] = {
      {"at once", "echo 'mix exploded' >&2; exit 1"},
      {"half way", "head -c 20000 >/dev/null; echo 'mix exploded' >&2; exit 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    statuses.clear();
    // The script knows the run that mixes by anullsrc among its arguments and makes that one fail.
    // Other runs go to the real ffmpeg with their arguments unchanged, so the rest of the work is
    // not disturbed.
    FakeFfmpeg fake(dir, "case \"$*\" in *anullsrc*) " + c.run + ";; esac\nexec " + real + " \"$@\"");
    ExportRequest r = request(1.0, 30);
    r.snapshot.tracks["Audio 1"].push_back(make_clip(Json{{"type", "audio"}, {"start_time", 0.0}, {"end_time", 1.0},
                                                          {"file_path", test::make_tone(dir.file("tone.wav"), 1.0)}}));
    r.build_mix = true;
    const ExportResult res = run(r);
    // The failure may show during the frames or after them, so the test rules out success and does
    // not name one outcome.
    EXPECT_NE(res.outcome, ExportOutcome::Success);
    const ExportEvent* failed = find(ExportCode::EncoderFailed, ExportLevel::Error);
    ASSERT_TRUE(failed);
    EXPECT_NE(failed->detail.find("mix exploded"), std::string::npos) << failed->detail;
    EXPECT_FALSE(find(ExportCode::Done, ExportLevel::Success));
    EXPECT_FALSE(fs::exists(r.output_path));
  }
}

TEST_F(ExportFixture, RealPipelineWritesTheBackgroundInTheRightColourOrder) {
  ExportRequest r = request(1.0, 30, 160, 90);
  r.snapshot.settings.bg_color_start_hex = "#ff0000";  // pure red
  r.snapshot.settings.bg_color_end_hex = "#ff0000";
  // Replaces the tracks made by request(), its shape clip included, so the text clip now gives the
  // length.
  r.snapshot.tracks = TrackTable::standard();
  r.snapshot.tracks["Text 1"].push_back(make_clip(Json{{"type", "text"}, {"start_time", 0.0}, {"end_time", 1.0},
                                                       {"text", "字幕"}, {"x_ratio", 0.5}, {"y_ratio", 0.1},
                                                       {"size", 10}}));
  const ExportResult res = run(r, /*fake=*/false);
  ASSERT_EQ(res.outcome, ExportOutcome::Success) << console;
  EXPECT_EQ(test::count_video_frames(dir.file("out.mp4")), 30);
  cv::VideoCapture cap(dir.file("out.mp4"));
  cv::Mat frame;
  ASSERT_TRUE(cap.read(frame));
  // Row 80 of 90 is far below the text at a tenth of the height, so this pixel is background, and
  // with both gradient ends red it is red wherever it lies. With the channels swapped, px[0] would
  // be the high one.
  const cv::Vec3b px = frame.at<cv::Vec3b>(80, 80);  // BGR
  EXPECT_GT(px[2], 200);
  EXPECT_LT(px[0], 60);
  EXPECT_LT(px[1], 60);
}

TEST_F(ExportFixture, MoreMovieClipsThanOpenDecodersExportEachItsOwnFrames) {
  const std::string movie = test::make_counter_movie(dir.file("counter.mp4"), 60, 30);
  // Four more clips than decoders that may be open, so the clips cannot all keep one to themselves
  // during the export.
  const int clips = static_cast<int>(MovieSource::DEFAULT_MAX_OPEN) + 4, per = 3;  // frames per clip
  ExportRequest r = request(clips * per / 30.0, 30, 64, 48);
  r.snapshot.tracks = TrackTable::standard();
  // The offsets go from 0 to 1.5 s in steps of 0.3 and start over, so the last movie frame needed
  // is 45 + 2 = 47 of the 60.
  for (int i = 0; i < clips; ++i) {
    // Two tracks in turn, each clip from its own place in the movie.
    r.snapshot.tracks[i % 2 ? "Video 2" : "Video 1"].push_back(make_clip(
        Json{{"id", std::to_string(1000 + i)}, {"type", "movie"}, {"file_path", movie},
             {"start_time", i * per / 30.0}, {"end_time", (i + 1) * per / 30.0}, {"media_offset", (i % 6) * 0.3},
             {"media_duration", 2.0}}));
  }
  const ExportResult res = run(r, /*fake=*/false);
  ASSERT_EQ(res.outcome, ExportOutcome::Success) << console;
  cv::VideoCapture cap(dir.file("out.mp4"));
  cv::Mat frame;
  for (int f = 0; f < clips * per; ++f) {
    ASSERT_TRUE(cap.read(frame)) << f;
    // Frame 7 belongs to clip 2 (7 / 3), which begins at movie frame 18, and is the second frame
    // of it, so 19 is wanted.
    const int want = (f / per % 6) * 9 + f % per;  // offset 0.3 s is 9 frames
    // One frame of slack for rounding between times and frame numbers.
    EXPECT_NEAR(test::counter_index(frame), want, 1) << "frame " << f;
  }
}

// A clip the renderer cannot draw is named once, with its start, and the export goes
// on; a missing sound is left out of the mix. None of it is printed on stdout (the
// fixture checks that for every export).
TEST_F(ExportFixture, AClipThatCannotBeDrawnIsNamedOnceAndTheExportGoesOn) {
  ExportRequest r = request(1.0, 30, 64, 48);
  r.snapshot.tracks = TrackTable::standard();
  // Nothing here supplies a picture for image_index 3, so the clip cannot be drawn. It is due in
  // 15 frames, from 0.5 s on, and is still named once.
  r.snapshot.tracks["Video 1"].push_back(make_clip(
      Json{{"id", "lost-clip"}, {"type", "video"}, {"image_index", 3}, {"start_time", 0.5}, {"end_time", 1.0}}));
  r.snapshot.tracks["Audio 1"].push_back(make_clip(
      Json{{"type", "audio"}, {"file_path", dir.file("gone.wav")}, {"start_time", 0.0}, {"end_time", 1.0}}));
  r.build_mix = true;
  const ExportResult res = run(r, /*fake=*/false);
  ASSERT_EQ(res.outcome, ExportOutcome::Success) << console;
  EXPECT_EQ(test::count_video_frames(dir.file("out.mp4")), 30);
  // The missing sound goes to the console but not as a warning, so the clip is the single one.
  ASSERT_EQ(warnings.size(), 1u) << console;
  EXPECT_NE(warnings[0].find("lost-clip"), std::string::npos) << warnings[0];
  EXPECT_NE(warnings[0].find("00:00.5"), std::string::npos) << warnings[0];
  EXPECT_NE(console.find("Skip missing audio: " + dir.file("gone.wav")), std::string::npos) << console;
}

}  // namespace
}  // namespace kr
