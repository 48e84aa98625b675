// The mixdown's filter text and command line, character for character.
#include <gtest/gtest.h>

#include "audio/mixdown.h"

namespace kr {
namespace {

// Pins the text the mixdown hands to ffmpeg without starting ffmpeg, so a change of one character
// fails here. The tests climb from number formatting through one clip's filter chain to the whole
// graph and the argument list, then cover collecting clips from the track table, naming the output
// and mixing just a window of time. One layout runs through the graphs: a silent base comes first
// and sets the length, and the clips follow in order, so the first clip is labelled a1.
TEST(FilterNumber, ShortestDecimalWithPointZeroOnWholeValues) {
  // The values guard the edges: negative zero loses its sign, 1e16 is written out without an
  // exponent, and 0.1 + 0.2 keeps the 17 digits needed to read back the same double.
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {5.0, "5.0"},   {0.8, "0.8"},   {1.0, "1.0"},         {1.5, "1.5"},
      {0.0, "0.0"},   {-0.0, "0.0"},  {10.0, "10.0"},       {0.1 + 0.2, "0.30000000000000004"},
      {2.25, "2.25"}, {1e16, "10000000000000000.0"},         {0.0001, "0.0001"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_filter_number(c.value), c.text) << c.value;
}

// Times are in seconds and volume is in percent, so the default 100 appears as volume=1.0 in the
// filter. The fixed path does not matter to the filter tests, because filters refer to inputs by
// number.
MixClip clip(double start, double end, double offset = 0.0, double volume = 100, double fade_in = 0,
             double fade_out = 0) {
  return MixClip{"/media/a.mp3", start, end, offset, volume, fade_in, fade_out};
}

TEST(MixFilter, ClipFilters) {
  const struct {
    const char* name;
    MixClip clip;
    // Serves twice in the text: as the ffmpeg input the chain reads and as the suffix of the label
    // it writes, so 2 gives [2:a] and [a2].
    int n;
    const char* filter;
  } cases[] = {
      {"offset, volume and fade-out", clip(2.0, 7.0, 1.5, 80, 0, 1.0), 1,
       "[1:a]atrim=start=1.5:duration=5.0,asetpts=PTS-STARTPTS,volume=0.8,afade=t=out:st=4.0:d=1.0,"
       "adelay=2000|2000[a1]"},
      {"start 0 has no delay", clip(0.0, 3.0), 1,
       "[1:a]atrim=start=0.0:duration=3.0,asetpts=PTS-STARTPTS,volume=1.0,adelay=0|0[a1]"},
      {"fade-out longer than the clip starts at 0", clip(1.0, 3.0, 0, 100, 0, 5.0), 2,
       "[2:a]atrim=start=0.0:duration=2.0,asetpts=PTS-STARTPTS,volume=1.0,afade=t=out:st=0.0:d=5.0,"
       "adelay=1000|1000[a2]"},
      {"fade-in before fade-out", clip(0.5, 4.5, 0, 150, 0.25, 1.0), 3,
       "[3:a]atrim=start=0.0:duration=4.0,asetpts=PTS-STARTPTS,volume=1.5,afade=t=in:st=0:d=0.25,"
       "afade=t=out:st=3.0:d=1.0,adelay=500|500[a3]"},
      {"delay is truncated to whole milliseconds", clip(1.0019, 2.0), 1,
       "[1:a]atrim=start=0.0:duration=0.9981,asetpts=PTS-STARTPTS,volume=1.0,adelay=1001|1001[a1]"},
  };
  // First case traced: the duration is 7.0 - 2.0 = 5.0, the fade-out starts at 5.0 - 1.0 = 4.0
  // within the clip, 80 % becomes 0.8, and the start of 2.0 s becomes 2000 ms, given once per
  // stereo channel. A 5 s fade on a 2 s clip would start at -3, so it is held at 0.
  for (const auto& c : cases) EXPECT_EQ(clip_mix_filter(c.clip, c.n), c.filter) << c.name;
}

TEST(MixFilter, OffsetVolumeAndFadeOutOfOneClipComeOutExactly) {
  const std::vector<MixClip> used = {clip(2.0, 7.0, 1.5, 80, 0, 1.0)};
  // The base takes input 0 and is trimmed to the project's 10 s; duration=first then makes the mix
  // that long. amix scales its inputs down by their number, two here, and volume=2 brings them
  // back to their own level.
  EXPECT_EQ(build_mix_filter(used, 10.0),
            "[0:a]atrim=duration=10.0[base];[1:a]atrim=start=1.5:duration=5.0,asetpts=PTS-STARTPTS,"
            "volume=0.8,afade=t=out:st=4.0:d=1.0,adelay=2000|2000[a1];"
            "[base][a1]amix=inputs=2:duration=first:dropout_transition=0[mix];[mix]volume=2[outa]");
}

TEST(MixFilter, SeveralClipsAreLabelledInOrderAndCounted) {
  const std::vector<MixClip> used = {clip(0, 1), clip(1, 2), clip(2, 3)};
  const std::string f = build_mix_filter(used, 3.0);
  // Three clips and the base make four inputs, and the final gain must be the same four or the mix
  // changes in loudness. The leading semicolon shows that the label list opens a new chain right
  // after the last clip's.
  EXPECT_NE(f.find(";[base][a1][a2][a3]amix=inputs=4:duration=first:dropout_transition=0[mix];[mix]volume=4[outa]"),
            std::string::npos)
      << f;
  EXPECT_NE(f.find("[3:a]atrim"), std::string::npos);
}

TEST(MixCommand, InputsFilterAndOutputInOrder) {
  MixClip a = clip(0, 1), b = clip(1, 2);
  a.path = "/x/first song.mp3";  // blanks stay one argument: no shell in between
  // Shell syntax in a name must reach ffmpeg as plain characters of one argument.
  b.path = "/x/$(rm -rf ~).wav";
  const auto cmd = build_mix_command({a, b}, 2.0, "/tmp/mix_0.wav");
  // Order matters to ffmpeg: "-f lavfi" applies to the input right after it, and the order of the
  // inputs gives the numbers the filter uses. The filter is taken from build_mix_filter, so this
  // test checks where it stands and not its wording.
  const std::vector<std::string> expected = {
      "ffmpeg", "-y", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-i", "file:" + a.path, "-i", "file:" + b.path,
      "-filter_complex", build_mix_filter({a, b}, 2.0), "-map", "[outa]", "-c:a", "pcm_s16le", "file:/tmp/mix_0.wav"};
  EXPECT_EQ(cmd, expected);
}

// The mix inside the run that writes an export: its inputs follow the run's own, and its
// sound leaves in 16-bit samples, as a mixdown file would hold them.
TEST(MixCommand, AGraphInsideAnotherRunCountsItsInputsAfterThatRunsOwn) {
  MixClip a = clip(2.0, 7.0, 1.5, 80, 0, 1.0);
  a.path = "/x/song.mp3";
  // The 1 says that one input is already taken. The base therefore moves to [1:a] and the clip to
  // [2:a], while the label a1 still counts clips.
  const MixGraph graph = build_mix_graph({a}, 10.0, 1);
  EXPECT_EQ(graph.inputs,
            (std::vector<std::string>{"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-i", "file:/x/song.mp3"}));
  EXPECT_EQ(graph.filter,
            "[1:a]atrim=duration=10.0[base];[2:a]atrim=start=1.5:duration=5.0,asetpts=PTS-STARTPTS,"
            "volume=0.8,afade=t=out:st=4.0:d=1.0,adelay=2000|2000[a1];"
            "[base][a1]amix=inputs=2:duration=first:dropout_transition=0[mix];"
            "[mix]volume=2,aformat=sample_fmts=s16[outa]");
}

TEST(MixClips, CollectedInTrackOrderWithDefaults) {
  TrackTable table = TrackTable::standard();
  // Audio 3 is filled before Audio 1, so the expected order a, b, c can come only from the order
  // of the tracks and not from that of insertion.
  table["Audio 3"].push_back(make_clip(Json{{"type", "audio"}, {"file_path", "/c.wav"}, {"start_time", 0}, {"end_time", 1}}));
  table["Audio 1"].push_back(make_clip(Json{{"type", "audio"},
                                            {"file_path", "/a.wav"},
                                            {"start_time", 1.0},
                                            {"end_time", 2.0},
                                            {"volume", 50},
                                            {"media_offset", 0.5},
                                            {"fade_in", 0.1},
                                            {"fade_out", 0.2}}));
  table["Audio 1"].push_back(make_clip(Json{{"type", "audio"}, {"file_path", "/b.wav"}, {"start_time", 3}, {"end_time", 4}}));
  // Must not be collected: it would make the count below four.
  table["Video 1"].push_back(make_clip(Json{{"type", "video"}, {"start_time", 0}, {"end_time", 9}}));
  const auto clips = collect_audio_clips(table, {});
  ASSERT_EQ(clips.size(), 3u);
  EXPECT_EQ(clips[0].path, "/a.wav");
  EXPECT_EQ(clips[1].path, "/b.wav");
  EXPECT_EQ(clips[2].path, "/c.wav");
  EXPECT_DOUBLE_EQ(clips[0].volume, 50);
  EXPECT_DOUBLE_EQ(clips[0].media_offset, 0.5);
  EXPECT_DOUBLE_EQ(clips[0].fade_out, 0.2);
  // The second clip names no volume, offset or fade, so these are the defaults: full volume, media
  // from its beginning, no fade.
  EXPECT_DOUBLE_EQ(clips[1].volume, 100);
  EXPECT_DOUBLE_EQ(clips[1].media_offset, 0.0);
  EXPECT_DOUBLE_EQ(clips[1].fade_in, 0.0);
}

TEST(MixPath, FreshNameInTheTemporaryFolder) {
  const std::string a = new_mix_path(), b = new_mix_path();
  EXPECT_NE(a, b);
  const std::string name = std::filesystem::path(a).filename().string();
  // Four characters of prefix, 32 digits and four of extension make 40. Stops the test on another
  // length, since the positions below depend on it.
  ASSERT_EQ(name.size(), 4 + 32 + 4u) << name;
  EXPECT_EQ(name.substr(0, 4), "mix_");
  EXPECT_EQ(name.substr(36), ".wav");
  // The first character after the prefix that is no lowercase hex digit is the dot at 36, so all
  // 32 before it are digits.
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef", 4), 36u) << name;
}

}  // namespace
}  // namespace kr

namespace kr {
namespace {

TEST(MixFilter, StretchesOfTheMix) {
  const struct {
    const char* name;
    MixClip clip;
    // From and to in seconds of the whole mix; delays in the result count from the window's start.
    // A clip from 2 to 7 in the window 1 to 4 keeps 2.0 s and is delayed by 2 - 1 = 1 s.
    MixWindow window;
    const char* filter;  // "" for a clip outside the window
  } cases[] = {
      {"the whole mix is the clip filter", clip(2.0, 7.0, 1.5, 80, 0, 1.0), {0.0, 10.0},
       "[1:a]atrim=start=1.5:duration=5.0,asetpts=PTS-STARTPTS,volume=0.8,afade=t=out:st=4.0:d=1.0,"
       "adelay=2000|2000[a1]"},
      {"starts inside the window", clip(2.0, 7.0), {1.0, 4.0},
       "[1:a]atrim=start=0.0:duration=2.0,asetpts=PTS-STARTPTS,volume=1.0,adelay=1000|1000[a1]"},
      {"window starts after the fade-in: the media is cut", clip(2.0, 7.0, 1.5, 100, 1.0, 1.0), {4.0, 5.0},
       "[1:a]atrim=start=3.5:duration=1.0,asetpts=PTS-STARTPTS,volume=1.0,afade=t=out:st=2.0:d=1.0,"
       "adelay=0|0[a1]"},
      {"window starts in the fade-in: made from the start, head dropped", clip(2.0, 7.0, 0, 100, 2.0, 0), {3.0, 5.0},
       "[1:a]atrim=start=0.0:duration=3.0,asetpts=PTS-STARTPTS,volume=1.0,afade=t=in:st=0:d=2.0,"
       "atrim=start=1.0,asetpts=PTS-STARTPTS,adelay=0|0[a1]"},
      {"window starts in the fade-out", clip(2.0, 7.0, 0, 100, 0, 2.0), {6.0, 9.0},
       "[1:a]atrim=start=0.0:duration=5.0,asetpts=PTS-STARTPTS,volume=1.0,afade=t=out:st=3.0:d=2.0,"
       "atrim=start=4.0,asetpts=PTS-STARTPTS,adelay=0|0[a1]"},
      {"ends before the window", clip(2.0, 7.0), {7.0, 9.0}, ""},
      {"starts after the window", clip(2.0, 7.0), {0.0, 2.0}, ""},
  };
  // A window opening after the fade-in can cut the media directly: 4 - 2 = 2 s are skipped, so the
  // start is 1.5 + 2 = 3.5. One opening inside a fade needs the fade computed from the clip's
  // beginning first: for 3 to 5, 3 s are made, faded, and the first 1 s dropped. Clips that merely
  // touch the window's edge yield no filter.
  for (const auto& c : cases)
    EXPECT_EQ(window_clip_filter(c.clip, 1, c.window).value_or(""), c.filter) << c.name;
}

TEST(MixFilter, StretchKeepsTheMixersInputs) {
  // Clips outside the stretch stand in as silence that has ended (before it) or runs
  // through it (after it), so the mixer renormalises as in the whole mix.
  const std::vector<MixClip> used = {clip(0.0, 1.0), clip(2.0, 3.0), clip(5.0, 6.0)};
  EXPECT_EQ(build_window_mix_filter(used, {2.0, 4.0}),
            "[0:a]atrim=duration=2.0[base];[1:a]atrim=end_sample=1,volume=0[a1];"
            "[2:a]atrim=start=0.0:duration=1.0,asetpts=PTS-STARTPTS,volume=1.0,adelay=0|0[a2];"
            "[3:a]atrim=end_sample=1,volume=0,apad=whole_dur=2.0[a3];"
            "[base][a1][a2][a3]amix=inputs=4:duration=first:dropout_transition=0[mix];[mix]volume=4[outa]");
  // A window over the whole project must give the very same text as the plain mix.
  EXPECT_EQ(build_window_mix_filter(used, {0.0, 6.0}), build_mix_filter(used, 6.0));
}

TEST(PlaybackMix, WindowAndRefusal) {
  // A window is cut to the project: 99990 + 30 would pass the end and stops at 100000, and a
  // negative start becomes 0.
  EXPECT_EQ(playback_mix_window(10.0, 100000.0, 30.0).from, 10.0);
  EXPECT_EQ(playback_mix_window(10.0, 100000.0, 30.0).to, 40.0);
  EXPECT_EQ(playback_mix_window(99990.0, 100000.0, 30.0).to, 100000.0);
  EXPECT_EQ(playback_mix_window(-1.0, 20.0, 30.0).from, 0.0);

  const double day = 24 * 3600;
  const MixWindow half_minute{0.0, 30.0};
  const double enough = mix_file_bytes(30.0);
  // 80,000 s lies under the day's 86,400 s, and space exactly equal to the file's size is enough.
  // The next two calls break one condition each: 100,000 s exceeds the day even though the window
  // is 30 s, then one byte is missing.
  EXPECT_FALSE(playback_mix_refusal(100000.0 - 20000, day, half_minute, enough));
  const auto too_long = playback_mix_refusal(100000.0, day, half_minute, enough);
  ASSERT_TRUE(too_long);
  EXPECT_NE(too_long->find("長すぎ"), std::string::npos) << *too_long;
  const auto no_room = playback_mix_refusal(60.0, day, half_minute, enough - 1);
  ASSERT_TRUE(no_room);
  EXPECT_NE(no_room->find("空き"), std::string::npos) << *no_room;
}

}  // namespace
}  // namespace kr
