// Capture devices from ffmpeg's listings, the recorder command and process, the file
// name of a take, and what a finished take becomes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <thread>

#include "audio/sound_file.h"
#include "audio/voice_recorder.h"
#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

using namespace kr;
using namespace kr::test;
namespace fs = std::filesystem;

namespace {

using Parser = std::function<std::vector<CaptureDevice>(const std::string&)>;

// Each parser takes text and gives devices, so the listings of macOS, Windows and Linux can all be
// checked on one machine without the devices.
const Parser avfoundation = parse_avfoundation_devices;
const Parser dshow = parse_dshow_devices;
// PulseAudio and ALSA share a parser; the second argument comes back as the value after -f in the
// device's input arguments.
const Parser pulse = [](const std::string& s) { return parse_source_devices(s, "pulse"); };
const Parser alsa = [](const std::string& s) { return parse_source_devices(s, "alsa"); };

// An endless tone at real-time speed that takes the place of a microphone. Its arguments lack
// -nostdin, so ffmpeg still reads the request to quit.
CaptureDevice live_tone() { return test_capture_listing("live")->devices.at(0); }

struct ListingCase {
  const char* what;
  Parser parse;
  std::string listing;
  // Compared in order, since the default source has to come first.
  std::vector<CaptureDevice> expected;
};

}  // namespace

// An expected device pairs a label for the user with the ffmpeg arguments that open it. The label
// may be tidied or made unique, but the arguments keep the name ffmpeg knows: two sources
// described as USB Audio are labelled "USB Audio" and "USB Audio (usb_b)", yet open as usb_a and
// usb_b.
TEST(DeviceListing, ParsesEachSystemsOutput) {
  const ListingCase cases[] = {
      {"macOS: audio part only, ends at the next AVFoundation line", avfoundation,
       "[AVFoundation indev @ 0x7f9] AVFoundation video devices:\n"
       "[AVFoundation indev @ 0x7f9] [0] FaceTime HD Camera\n"
       "[AVFoundation indev @ 0x7f9] [1] Capture screen 0\n"
       "[AVFoundation indev @ 0x7f9] AVFoundation audio devices:\n"
       "[AVFoundation indev @ 0x7f9] [0] MacBook Pro Microphone\n"
       "[AVFoundation indev @ 0x7f9] [1]   BlackHole 2ch [virtual]  \n"
       "[AVFoundation indev @ 0x7f9] AVFoundation video devices:\n"
       "[AVFoundation indev @ 0x7f9] [2] After the end\n"
       ": Input/output error\n",
       {{"0: MacBook Pro Microphone", {"-f", "avfoundation", "-i", ":0"}},
        {"1: BlackHole 2ch [virtual]", {"-f", "avfoundation", "-i", ":1"}}}},
      {"macOS: lines without an index inside the list are skipped", avfoundation,
       "AVFoundation audio devices:\r\n"
       "[AVFoundation indev @ 0x1] [12] USB マイク\r\n"
       "[AVFoundation indev @ 0x1] []\r\n"
       ": Input/output error\r\n",
       {{"12: USB マイク", {"-f", "avfoundation", "-i", ":12"}}}},
      {"macOS: no audio part", avfoundation, "[AVFoundation indev @ 0x1] [0] FaceTime HD Camera\n", {}},
      {"Windows: audio devices, not video devices nor alternative names", dshow,
       "[dshow @ 000001] \"Integrated Camera\" (video)\n"
       "[dshow @ 000001]   Alternative name \"@device_pnp_\\\\?\\usb#vid\"\n"
       "[dshow @ 000001] \"マイク (Realtek(R) Audio)\" (audio)\n"
       "[dshow @ 000001]   Alternative name \"@device_cm_{33D9A762}\\wave_{A1} (audio)\"\n"
       "[dshow @ 000001] \"Stereo Mix\" (audio)\r\n"
       "[dshow @ 000001] \"\" (audio)\n"
       "dummy: Immediate exit requested\n",
       {{"マイク (Realtek(R) Audio)", {"-f", "dshow", "-i", "audio=マイク (Realtek(R) Audio)"}},
        {"Stereo Mix", {"-f", "dshow", "-i", "audio=Stereo Mix"}}}},
      {"Windows: listing failed", dshow, "Unknown input format: 'dshow'\n", {}},
      {"PulseAudio: the default source first, readable descriptions", pulse,
       "Auto-detected sources for pulse:\n"
       "  alsa_output.pci-0000_00_1f.3.analog-stereo.monitor [Monitor of Built-in Audio] (audio)\n"
       "* alsa_input.pci-0000_00_1f.3.analog-stereo [Built-in Audio Analog Stereo] (audio)\n"
       "  bluez_source.00_1B [ヘッドセット] (audio)\n",
       {{"Built-in Audio Analog Stereo", {"-f", "pulse", "-i", "alsa_input.pci-0000_00_1f.3.analog-stereo"}},
        {"Monitor of Built-in Audio", {"-f", "pulse", "-i", "alsa_output.pci-0000_00_1f.3.analog-stereo.monitor"}},
        {"ヘッドセット", {"-f", "pulse", "-i", "bluez_source.00_1B"}}}},
      {"PulseAudio: no server", pulse,
       "Auto-detected sources for pulse:\nCannot list sources: Generic error in an external library\n", {}},
      {"PulseAudio: alike descriptions are told apart by name", pulse,
       "  usb_a [USB Audio] (audio)\n  usb_b [USB Audio] (audio)\n  cam [Webcam] (video)\n",
       {{"USB Audio", {"-f", "pulse", "-i", "usb_a"}}, {"USB Audio (usb_b)", {"-f", "pulse", "-i", "usb_b"}}}},
      {"ALSA: no null device; descriptions over two lines; empty description", alsa,
       "Auto-detected sources for alsa:\n"
       "  null [Discard all samples (playback) or generate zero samples (capture)] (none)\n"
       "  sysdefault:CARD=PCH [HDA Intel PCH, ALC892 Analog\n"
       "Default Audio Device] (none)\n"
       "  hw:CARD=Mic,DEV=0 [] (audio)\n",
       {{"HDA Intel PCH, ALC892 Analog - Default Audio Device", {"-f", "alsa", "-i", "sysdefault:CARD=PCH"}},
        {"hw:CARD=Mic,DEV=0", {"-f", "alsa", "-i", "hw:CARD=Mic,DEV=0"}}}},
      {"ALSA: only the null device", alsa,
       "Auto-detected sources for alsa:\n  null [Discard all samples (playback) or generate zero samples (capture)] (none)\n",
       {}},
      {"ALSA: an unfinished entry does not swallow the next", alsa,
       "  broken [never closed\n  default [Default ALSA Output] (none)\n",
       {{"Default ALSA Output", {"-f", "alsa", "-i", "default"}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.parse(c.listing), c.expected);
  }
}

TEST(DeviceListing, DecodesUtf8AndTheJapaneseCodePage) {
  const std::string utf8 = "\"マイク\" (audio)";
  const std::string cp932 = "\"\x83\x7d\x83\x43\x83\x4e\" (audio)";  // マイク in CP932
  EXPECT_EQ(decode_listing_text(utf8), utf8);
  // 0x83 cannot begin a UTF-8 character, so these bytes fail as UTF-8 and are read as CP932, where
  // each pair, such as 0x83 0x7d, is one kana.
  EXPECT_EQ(decode_listing_text(cp932), utf8);
  EXPECT_EQ(decode_listing_text("plain ascii"), "plain ascii");
  // Neither UTF-8 nor CP932 (0x85 0x20 is no CP932 pair): replacement characters, the
  // rest kept.
  const std::string broken = decode_listing_text("ab\x85 \xff");
  EXPECT_EQ(broken.substr(0, 2), "ab");
  // EF BF BD is U+FFFD, the replacement character, in UTF-8.
  EXPECT_NE(broken.find("\xEF\xBF\xBD"), std::string::npos);
}

TEST(DeviceListing, ListsRealDevicesOrReportsWhyNot) {
  // Whatever this machine has: never throws, never lists ALSA's null device.
  unsetenv(TEST_CAPTURE_VARIABLE);
  const DeviceListing listing = list_capture_devices(false, false);
  // With no devices the loop checks nothing, so the test also passes on a machine without a
  // microphone.
  for (const auto& d : listing.devices) {
    EXPECT_FALSE(d.label.empty());
    EXPECT_NE(d.input_args.back(), "null");
  }
}

// A missing or unusable value gives nullopt, meaning the seam is off; "none" gives a listing
// without devices, which is a different answer. A number has to be positive with nothing after it:
// 4.5 is taken, while 4.5s, 0, -2 and nan are not.
TEST(DeviceListing, TestSeamOnlyWhenAskedFor) {
  struct Case {
    const char* value;
    bool seam;
    std::vector<std::vector<std::string>> inputs;  // of the listed devices
  };
  const std::string tone = "sine=frequency=440:sample_rate=48000";
  const Case cases[] = {
      {nullptr, false, {}},
      {"", false, {}},
      {"yes", false, {}},
      {"4.5s", false, {}},
      {"0", false, {}},
      {"-2", false, {}},
      {"nan", false, {}},
      {"none", true, {}},
      {"4.5", true, {{"-nostdin", "-f", "lavfi", "-i", tone + ":duration=4.5"}}},
      {"live", true, {{"-re", "-f", "lavfi", "-i", tone}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    const auto listing = test_capture_listing(c.value);
    ASSERT_EQ(listing.has_value(), c.seam);
    // Without a listing there are no devices to compare, and reading the empty optional would be
    // undefined.
    if (!listing) continue;
    std::vector<std::vector<std::string>> inputs;
    for (const auto& d : listing->devices) inputs.push_back(d.input_args);
    EXPECT_EQ(inputs, c.inputs);
  }
  setenv(TEST_CAPTURE_VARIABLE, "live", 1);
  const DeviceListing seam = list_capture_devices(true, false);  // the seam wins on every system
  // Unset before the assertions, because a failed ASSERT returns at once and would leave the
  // variable set for later tests in the process.
  unsetenv(TEST_CAPTURE_VARIABLE);
  ASSERT_EQ(seam.devices.size(), 1u);
  EXPECT_EQ(seam.devices[0].input_args.back(), tone);
}

TEST(Recorder, CommandOpensTheChosenInput) {
  const auto mac = parse_avfoundation_devices("AVFoundation audio devices:\n[x] [1] Mic\n");
  ASSERT_EQ(mac.size(), 1u);
  // The device's own arguments go in whole, between the general options and the output.
  // -stats_period 0.05 makes ffmpeg print progress twenty times a second, the kind of line
  // CaptureDating can date the first sample from.
  EXPECT_EQ(recorder_command(mac[0], "/m/rec.wav"),
            (std::vector<std::string>{"ffmpeg", "-y", "-stats_period", "0.05", "-f", "avfoundation", "-i", ":1", "/m/rec.wav"}));
  const auto win = parse_dshow_devices("\"Mic (USB)\" (audio)\n");
  ASSERT_EQ(win.size(), 1u);
  // The space and brackets in the name need no quoting, as the name is part of a single argument.
  EXPECT_EQ(recorder_command(win[0], "/m/rec.wav"),
            (std::vector<std::string>{"ffmpeg", "-y", "-stats_period", "0.05", "-f", "dshow", "-i", "audio=Mic (USB)", "/m/rec.wav"}));
}

// The recorder passes -y, which overwrites without asking, so keeping earlier takes depends on
// new_recording_path giving a name not yet in the folder.
TEST(Recorder, FileNameAndPathNeverOverwriteATake) {
  std::tm when{};
  // std::tm counts years from 1900 and months from 0, so 124 and 0 mean January 2024.
  when.tm_year = 2024 - 1900;
  when.tm_mon = 0;
  when.tm_mday = 5;
  when.tm_hour = 7;
  when.tm_min = 8;
  when.tm_sec = 9;
  EXPECT_EQ(recording_file_name(when), "rec_20240105_070809.wav");

  TempDir dir("rec-path");
  const std::time_t now = std::time(nullptr);
  const std::string first = new_recording_path(dir.path().string(), now);
  EXPECT_EQ(fs::path(first).parent_path(), dir.path());
  // The clock reading differs from run to run, so the length of the name is compared and not its
  // digits.
  EXPECT_EQ(fs::path(first).filename().string().size(), std::string("rec_20240105_070809.wav").size());
  // The temporary stream closes at the end of this statement, so the file is there when the same
  // second is asked for again and _2 is added.
  std::ofstream(first) << "take 1";
  const std::string second = new_recording_path(dir.path().string(), now);
  EXPECT_EQ(fs::path(second).stem().string(), fs::path(first).stem().string() + "_2");

  // Without a media folder: the current folder, as an absolute path.
  const std::string here = new_recording_path(std::nullopt, now);
  EXPECT_TRUE(fs::path(here).is_absolute());
  EXPECT_EQ(fs::path(here).parent_path(), fs::current_path());
}

TEST(Recorder, QuitRequestFinishesTheFile) {
  // Declared before the recorder and so destroyed after it: the folder outlives the recorder that
  // writes into it.
  TempDir dir("rec-live");
  VoiceRecorder rec(live_tone(), dir.file("live.wav"));
  // The quit has to come after some sound was captured, since the duration is expected to be above
  // 0.
  wait_until_recording(rec);
  EXPECT_EQ(rec.finish(), VoiceRecorder::Ending::finished);
  EXPECT_EQ(rec.finish(), VoiceRecorder::Ending::finished);  // asked once only
  const RecordingSummary s = summarise_recording(rec.path());
  EXPECT_EQ(s.error, "");
  EXPECT_GT(s.duration, 0.0);
}

// The dating has two sources. A start stamp in system time is moved to the steady clock:
// 1799999999.75 is 0.25 s before 1800000000, which is clock 500, so 499.75. A progress line gives
// the clock time of the reading less the sound written: 0.25 s written by 500.0 also gives 499.75.
// Neither may give a time before ffmpeg's start at 499.
TEST(Recorder, DatesTheFirstSampleFromFfmpegsReport) {
  // The system clock reads 1.8e9 at clock time 500; ffmpeg was started at clock 499.
  // Each case feeds ffmpeg's output in pieces, each read at its own clock time.
  const double started = 499.0, unix_at_500 = 1800000000.0;
  const std::string pulse_head =
      "Input #0, pulse, from 'default':\n  Duration: N/A, start: 1799999999.750000, bitrate: 1536 kb/s\n";
  // A source that counts from 0 has no system time in its stamp, so here the progress lines have
  // to date it.
  const std::string lavfi_head = "Input #0, lavfi, from 'sine':\n  Duration: N/A, start: 0.000000, bitrate: 705 kb/s\n";
  // ffmpeg ends a progress line with a carriage return, and the dating waits for that end before
  // it uses the line.
  auto progress = [](const char* time) { return std::string("size=  9kB time=") + time + " bitrate= 705kbits/s\r"; };
  struct Read {
    std::string text;
    double clock;
  };
  struct Case {
    const char* what;
    std::vector<Read> reads;
    // nullopt while the output so far cannot date the sample.
    std::optional<double> first;
  };
  // Sound is written after it is captured, so a progress line gives a latest possible moment and
  // the earliest one counts: 0.25 at 500.0, 0.50 at 500.2 and 0.75 at 500.6 give 499.75, 499.7 and
  // 499.85, so 499.7. A stamp is held against that: 499.75 stands beside 499.8, but is dropped
  // beside 500.3 as too early and beside 499.7 as too late. For 62.5 s written by 500.0 the result
  // of 437.5 is raised to 499.
  const Case cases[] = {
      {"nothing printed yet", {}, std::nullopt},
      {"stamped by the system clock", {{pulse_head, 500.0}}, 499.75},
      {"the stamp, read late, dates the same moment", {{pulse_head, 502.0}}, 499.75},
      {"the stamp wins over progress that agrees with it", {{pulse_head, 500.0}, {progress("00:00:00.20"), 500.0}}, 499.75},
      {"a stamp far before what was written is not believed",
       {{pulse_head, 500.0}, {progress("00:00:00.10"), 500.4}}, 500.3},
      {"a stamp after what was written cannot be", {{pulse_head, 500.0}, {progress("00:00:00.60"), 500.3}}, 499.7},
      {"a stamp from before ffmpeg started is its start",
       {{"Input #0, alsa, from 'hw:0':\n  Duration: N/A, start: 1799999998.000000, bitrate: 1536 kb/s\n", 500.0}},
       started},
      {"the stamp split across two reads", {{pulse_head.substr(0, 40), 500.0}, {pulse_head.substr(40), 500.0}}, 499.75},
      {"its own clock, nothing written yet", {{lavfi_head, 500.0}}, std::nullopt},
      {"its own clock, an empty progress line", {{lavfi_head + "size=0kB time=00:00:00.00 bitrate=N/A\r", 500.0}}, std::nullopt},
      {"its own clock, no time yet", {{lavfi_head + "size=N/A time=N/A bitrate=N/A\r", 500.0}}, std::nullopt},
      {"its own clock: dated by what was written", {{lavfi_head + progress("00:00:00.25"), 500.0}}, 499.75},
      {"a line not yet finished waits", {{lavfi_head + "size=  9kB time=00:00:00.25", 500.0}}, std::nullopt},
      {"the earliest reading counts",
       {{lavfi_head + progress("00:00:00.25"), 500.0}, {progress("00:00:00.50"), 500.2}, {progress("00:00:00.75"), 500.6}},
       499.7},
      {"of lines read together, the latest is dated",
       {{lavfi_head + progress("00:00:00.25") + progress("00:00:00.50"), 500.0}}, 499.5},
      {"never before ffmpeg started", {{lavfi_head + progress("00:01:02.50"), 500.0}}, started},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CaptureDating dating(started);
    // The system clock moves on with the steady one, so a stamp read at 502.0 is compared with
    // 1800000002 and still gives 499.75.
    for (const Read& r : c.reads) dating.read(r.text, r.clock, unix_at_500 + (r.clock - 500.0));
    const std::optional<double> first = dating.first_sample();
    ASSERT_EQ(first.has_value(), c.first.has_value());
    if (first) {
      // Doubles near 1.8e9 are about 2.4e-7 apart, so the result of the subtraction is not exact.
      EXPECT_NEAR(*first, *c.first, 1e-6);
    }
  }
}

TEST(Recorder, KnowsWhenItsFirstSampleWasTaken) {
  TempDir dir("rec-first");
  const double before = steady_seconds();
  VoiceRecorder rec(live_tone(), dir.file("first.wav"));
  // Polls for about 30 s at most (3000 times 10 ms), as the time is unknown until ffmpeg has
  // reported enough to date it.
  for (int i = 0; i < 3000 && !rec.first_sample_time(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const double after = steady_seconds();
  ASSERT_TRUE(rec.first_sample_time());
  // The two readings enclose the life of the recorder so far: the sample can be neither older than
  // the recorder nor newer than the moment its time was known.
  EXPECT_GE(*rec.first_sample_time(), before);
  EXPECT_LE(*rec.first_sample_time(), after);
}

// A take starts at the anchor plus the delay of its first sample: 12.0 + (101.5 - 100) = 13.5, and
// ends 3.0 s later at 16.5. What would fall before 0 is skipped inside the take: an anchor of 0
// with a first sample at 99.75 gives -0.25, so the clip starts at 0, skips 0.25 s and ends at
// 2.75.
TEST(Recording, PlaceOfATake) {
  // The playhead was at 12.0 s at clock time 100.
  struct Case {
    const char* what;
    double anchor_time;
    std::optional<double> first_sample;
    double duration;
    TakePlace place;
  };
  // An unknown first sample counts as no delay. In the last case the take would run from -10 to
  // -7, so the skip stops at its full 3.0 s and the clip is empty.
  const Case cases[] = {
      {"capture began at once", 12.0, 100.0, 3.0, {12.0, 0.0, 15.0}},
      {"capture began late", 12.0, 101.5, 3.0, {13.5, 0.0, 16.5}},
      {"when capture began is unknown", 12.0, std::nullopt, 3.0, {12.0, 0.0, 15.0}},
      {"began before the playhead moved", 12.0, 99.75, 3.0, {11.75, 0.0, 14.75}},
      {"began before 0: the part before is skipped", 0.0, 99.75, 3.0, {0.0, 0.25, 2.75}},
      {"ended before 0: nothing is left", 0.0, 90.0, 3.0, {0.0, 3.0, 0.0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(place_take(c.anchor_time, 100.0, c.first_sample, c.duration), c.place);
  }
}

TEST(Recorder, ARecorderIgnoringTheRequestIsKilled) {
  TempDir dir("rec-deaf");
  // Real-time tone that never reads its input.
  const CaptureDevice deaf{"deaf", {"-nostdin", "-re", "-f", "lavfi", "-i", "sine=frequency=440"}};
  VoiceRecorder rec(deaf, dir.file("deaf.wav"));
  // A wait of 200 ms keeps the test short; once it is over, ffmpeg is killed instead of being
  // waited for.
  EXPECT_EQ(rec.finish(std::chrono::milliseconds(200)), VoiceRecorder::Ending::killed);
}

TEST(Recorder, AWrongDeviceLeavesNoFileAndSaysWhy) {
  TempDir dir("rec-wrong");
  const CaptureDevice wrong{"wrong", {"-f", "lavfi", "-i", "no_such_source_kinoroll"}};
  VoiceRecorder rec(wrong, dir.file("wrong.wav"));
  // ffmpeg may have ended by itself already, so the ending is not checked. Finishing comes first
  // so that the file and the log are looked at afterwards.
  rec.finish();
  EXPECT_FALSE(fs::exists(rec.path()));
  EXPECT_NE(rec.error_log().find("no_such_source_kinoroll"), std::string::npos);
}

TEST(Recorder, DestroyingARunningRecorderKeepsTheTake) {
  TempDir dir("rec-dtor");
  std::string path = dir.file("kept.wav");
  {
    // The block ends the recorder, whose destructor has to complete the take before the file is
    // read below; the path is kept outside because the recorder is gone by then.
    VoiceRecorder rec(live_tone(), path);
    wait_until_recording(rec);
  }
  const RecordingSummary s = summarise_recording(path);
  EXPECT_EQ(s.error, "");
  EXPECT_GT(s.duration, 0.0);
}

TEST(Recording, SummaryOfATake) {
  TempDir dir("rec-summary");
  struct Case {
    double seconds;
    int rate;
    // 100 values a second whatever the recording rate: at 8 kHz each value covers 80 samples, or
    // 10 ms, so 4.5 s give 450.
    size_t values;
  };
  // Microphones record at 44.1 or 48 kHz; the envelope is measured at 8 kHz.
  for (const Case c : {Case{1.0, 48000, 100}, Case{1.0, 44100, 100}, Case{4.5, 48000, 450}}) {
    SCOPED_TRACE(std::to_string(c.seconds) + " s at " + std::to_string(c.rate));
    const std::string path = dir.file("take_" + std::to_string(c.rate) + ".wav");
    run_ffmpeg({"-f", "lavfi", "-i",
                "sine=frequency=300:sample_rate=" + std::to_string(c.rate) + ":duration=" + std::to_string(c.seconds),
                path});
    const RecordingSummary s = summarise_recording(path);
    EXPECT_EQ(s.error, "");
    // Exact, not near: the change of rate for the envelope must not alter the length, for 44.1 kHz
    // either.
    EXPECT_DOUBLE_EQ(s.duration, c.seconds);
    ASSERT_EQ(s.waveform.size(), c.values);
    EXPECT_DOUBLE_EQ(*std::max_element(s.waveform.begin(), s.waveform.end()), 1.0);
  }
  // A take that cannot be decoded still becomes a 3 s clip, without an envelope.
  const RecordingSummary broken = summarise_recording(dir.write("broken.wav", "RIFF????WAVEjunk"));
  EXPECT_EQ(broken.duration, 3.0);
  EXPECT_TRUE(broken.waveform.empty());
  // The error text is what tells this fallback from a real take of 3 s.
  EXPECT_NE(broken.error, "");
}
