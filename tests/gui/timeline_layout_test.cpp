// Layout rules of the timeline view that need no window.
#include <gtest/gtest.h>

#include <cmath>

#include "timeline/timeline_layout.h"

using namespace kr;

namespace {

// Checks the arithmetic behind the timeline: zoom and ruler steps, row positions, seek snapping,
// clip labels and colours, and the bars of a waveform. Clips are plain JSON records, placed in a
// track table where a function needs the whole project and passed alone where it does not. Each
// test builds its own data, so their order does not matter. The row tests start from a 25 px ruler
// with audio rows of 28 px and other rows of 24 px below it.
ClipPtr clip(Json record) { return make_clip(std::move(record)); }

ClipPtr timed(const char* type, double start, double end) {
  return clip(Json{{"id", new_uuid4()}, {"type", type}, {"start_time", start}, {"end_time", end}});
}

}  // namespace

TEST(TimelineLayout, ZoomIsClampedAndSevenPlusPressesReach71_7) {
  EXPECT_EQ(clamp_zoom(4.0), 5.0);
  EXPECT_EQ(clamp_zoom(5.0 * 0.8), 5.0);
  EXPECT_EQ(clamp_zoom(200.0 * 1.2), 200.0);
  // NaN compares false with both limits, so a plain clamp would let it through.
  EXPECT_EQ(clamp_zoom(std::nan("")), 5.0);

  double pps = 20.0;
  for (int i = 0; i < 7; ++i) pps = clamp_zoom(pps * 1.2);
  EXPECT_NEAR(pps, 71.66, 0.01);
  // The limit is reached on the sixth of these presses: 71.66 * 1.2^5 is about 178, and one more
  // would give 214.
  for (int i = 0; i < 20; ++i) pps = clamp_zoom(pps * 1.2);
  EXPECT_EQ(pps, 200.0);  // exactly the limit, not a product that passed it
}

TEST(TimelineLayout, MajorTickIntervalKeepsLabels50PxApart) {
  struct Case {
    double pps;
    long long interval;
  };
  // Exactly 50 px is enough: at 10 px/s 5 s spans 50 px, but at 9.9 only 49.5, so the step becomes
  // 10 s. At 1.6 px/s even 30 s would span just 48 px, hence 60.
  const Case cases[] = {
      {200, 1}, {50, 1}, {49.9, 5}, {20, 5}, {10, 5}, {9.9, 10}, {5, 10},
      {1.6, 60}, {0.5, 120}, {0.2, 300},
  };
  for (const auto& c : cases) EXPECT_EQ(major_tick_interval(c.pps), c.interval) << c.pps;
}

TEST(TimelineLayout, DurationOffersTwoMinutesAfterTheLastClip) {
  TrackTable t = TrackTable::standard();
  // 60 s is what a table without clips gets.
  EXPECT_EQ(compute_timeline_duration(t), 60.0);
  t["Text 1"].push_back(timed("text", 0.0, 3.0));
  EXPECT_EQ(compute_timeline_duration(t), 123.0);
  // The latest end over the tracks counts: 100 + 120, whatever the caption on the other track
  // does.
  t["Audio 2"].push_back(timed("audio", 50.0, 100.0));
  EXPECT_EQ(compute_timeline_duration(t), 220.0);
}

TEST(TimelineLayout, RowsFromYAndBack) {
  const TrackHeights h = standard_track_heights();
  const double bottom = 25 + 3 * 28 + 9 * 24;
  EXPECT_EQ(track_rows_bottom(h), bottom);

  struct Case {
    double y;
    std::optional<std::string> name;
  };
  // A row owns its top edge but not its bottom one: 52.99 is still Audio 1 and 53 is Audio 2. The
  // last row ends at 325, which belongs to no track. Video rows are stacked from 3 down to 1.
  const Case cases[] = {
      {-5, std::nullopt},       {24.9, std::nullopt},   {25, "Audio 1"},
      {25 + 28 - 0.01, "Audio 1"}, {25 + 28, "Audio 2"}, {25 + 3 * 28, "Video 3"},
      {25 + 3 * 28 + 24, "Video 2"}, {bottom - 0.5, "Shape 1"}, {bottom, std::nullopt},
  };
  // With every height present both lookups must agree; they part only in the next test.
  for (const auto& c : cases) {
    EXPECT_EQ(track_name_from_y(h, c.y), c.name) << c.y;
    EXPECT_EQ(track_name_at_y(h, c.y), c.name) << c.y;
  }

  EXPECT_EQ(track_row_top(h, "Audio 1"), 25);
  EXPECT_EQ(track_row_top(h, "Video 1"), 25 + 3 * 28 + 2 * 24);
  EXPECT_EQ(track_row_top(h, "Shape 1"), bottom - 24);
  // An unknown name gets the position just below the last row.
  EXPECT_EQ(track_row_top(h, "Extra 7"), bottom);
  for (const auto& [name, height] : h)
    EXPECT_EQ(track_name_from_y(h, track_row_top(h, name)), name);
}

TEST(TimelineLayout, FixedTrackWalkUses40ForMissingHeights) {
  TrackHeights h = standard_track_heights();
  h.erase(h.begin());  // "Audio 1" has no height now: its row counts as 40 px
  EXPECT_EQ(track_name_at_y(h, 25 + 39), "Audio 1");
  EXPECT_EQ(track_name_at_y(h, 25 + 40), "Audio 2");
  // This lookup goes by the heights it is given, so without Audio 1 the first row at 25 is already
  // Audio 2.
  EXPECT_EQ(track_name_from_y(h, 25), "Audio 2");
}

TEST(TimelineLayout, SeekSnapping) {
  TrackTable t = TrackTable::standard();
  t["Video 1"].push_back(timed("video", 1.0, 4.0));
  t["Text 1"].push_back(timed("text", 4.5, 10.0));
  struct Case {
    double raw;
    double snapped;
  };
  // Time 0 is a candidate beside the clip edges 1, 4, 4.5 and 10, taken from both tracks. So 0.29
  // falls to 0, while 0.31 is out of reach, and 4.4 goes to 4.5, only 0.1 away.
  const Case cases[] = {
      {4.25, 4.0},     // equally near 4.0 and 4.5: the earlier candidate in the scan wins
      {10.31, 10.31},  // beyond 0.3 s: unchanged
      {10.2, 10.0},    {0.29, 0.0}, {0.31, 0.31}, {4.4, 4.5}, {0.8, 1.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(snap_seek_time(t, c.raw), c.snapped) << c.raw;
}

TEST(TimelineLayout, ClipLabels) {
  struct Case {
    Json clip;
    const char* label;
  };
  // image_index counts from 0 and the label from 1. A line break becomes one space, "\r\n"
  // included, and both kinds of slash end a folder name. For a sound, its text goes before its
  // file name.
  const Case cases[] = {
      {{{"type", "video"}, {"image_index", 0}}, "Img 1"},
      {{{"type", "video"}, {"media_index", 4}}, "Img 1"},  // only image_index counts
      {{{"type", "video"}, {"image_index", 2}}, "Img 3"},
      {{{"type", "text"}, {"text", "一行目\n二行目\r\n三"}}, "一行目 二行目 三"},
      {{{"type", "movie"}, {"file_path", "/m/clips/walk.mp4"}}, "walk.mp4"},
      {{{"type", "movie"}, {"file_path", "C:\\m\\run.mov"}}, "run.mov"},
      {{{"type", "shape"}}, "Shape"},
      {{{"type", "shape"}, {"shape_type", "楕円"}}, "楕円"},
      {{{"type", "audio"}}, "Audio"},
      {{{"type", "audio"}, {"file_path", "/a/bgm.mp3"}}, "bgm.mp3"},
      {{{"type", "audio"}, {"file_path", "/a/bgm.mp3"}, {"text", "♪ walk.mp4"}}, "♪ walk.mp4"},
  };
  for (const auto& c : cases) EXPECT_EQ(clip_label(c.clip), c.label) << c.clip.dump();
}

TEST(TimelineLayout, ClipColoursByTrackAndKind) {
  struct Case {
    const char* type;
    const char* track;
    const char* fill;
  };
  // On Audio and Text tracks the track decides: a movie on Audio 2 is coloured as sound and a
  // video on Text 1 as a caption. On Video tracks the clip's type tells movies from pictures.
  const Case cases[] = {
      {"video", "Video 1", "#70ad47"}, {"movie", "Video 2", "#a060e0"},
      {"text", "Text 3", "#5a9bd5"},   {"shape", "Shape 1", "#ff6699"},
      {"audio", "Audio 1", "#ffc000"}, {"movie", "Audio 2", "#ffc000"},
      {"video", "Text 1", "#5a9bd5"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(clip_fill_color(Json{{"type", c.type}}, c.track), c.fill) << c.type << c.track;
  EXPECT_EQ(track_label_fill("Audio 3"), "#3b3b3b");
  EXPECT_EQ(track_label_fill("Video 3"), "#4a5a5a");
  EXPECT_EQ(track_label_fill("Shape 3"), "#444444");
}

namespace {

// The values climb from 0.0 to 0.9 and start over every ten, so the one at index i is known to be
// (i % 10) / 10.
Json envelope(size_t n) {
  Json values = Json::array();
  for (size_t i = 0; i < n; ++i) values.push_back(static_cast<double>(i % 10) / 10.0);
  return values;
}

}  // namespace

TEST(TimelineWaveform, OffsetClipUsesItsStretchOfTheEnvelope) {
  Json c{{"type", "audio"}, {"start_time", 3.0}, {"end_time", 5.0}, {"media_offset", 1.0},
         {"waveform", envelope(1000)}};
  // 2 s at 20 px/s: 40 px for 200 values, one bar every 5 values.
  auto wf = waveform_polyline(c, 60.0, 100.0, 25.0, 28.0);
  // The envelope holds 100 values per second: an offset of 1 s starts at index 100 and 2 s of clip
  // take 200 values.
  EXPECT_EQ(wf.first_index, 100u);
  EXPECT_EQ(wf.count, 200u);
  EXPECT_EQ(wf.step, 5u);
  // 200 values in steps of 5 make 40 bars, with two points each.
  ASSERT_EQ(wf.points.size(), 80u);
  EXPECT_DOUBLE_EQ(wf.points.front().x(), 60.0);
  EXPECT_LT(wf.points.back().x(), 100.0);
  // The zigzag goes from the top of a bar to its bottom, around the row's centre line.
  const double cy = 25.0 + 14.0;
  EXPECT_DOUBLE_EQ(wf.points[0].y() + wf.points[1].y(), 2 * cy);
  // Value 100 of the envelope is 0.0; value 105 is 0.5: bar 0.5 * (28 - 4) * 0.4.
  EXPECT_DOUBLE_EQ(wf.points[2].y(), cy - 0.5 * 24 * 0.4);
}

TEST(TimelineWaveform, EnvelopeEndsAndEdgeCases) {
  Json base{{"type", "audio"}, {"start_time", 0.0}, {"end_time", 2.0}, {"waveform", envelope(150)}};
  // File ends before the clip: the 150 values spread over the whole box.
  auto wf = waveform_polyline(base, 0.0, 300.0, 0.0, 28.0);
  EXPECT_EQ(wf.count, 150u);
  EXPECT_EQ(wf.step, 1u);
  // Points come in pairs, so the second from the end is the top of the last bar: value 149 of 150
  // stands at 298 px.
  EXPECT_NEAR(wf.points[wf.points.size() - 2].x(), 300.0 * 149 / 150, 1e-9);

  Json past = base;
  past["media_offset"] = 1.5;  // first index 150: nothing left to draw
  EXPECT_TRUE(waveform_polyline(past, 0.0, 300.0, 0.0, 28.0).points.empty());

  Json one = base;
  one["media_offset"] = 1.49;  // a single sample is not a line
  EXPECT_TRUE(waveform_polyline(one, 0.0, 300.0, 0.0, 28.0).points.empty());

  Json narrow = base;  // box under one pixel wide: every value is sampled
  EXPECT_EQ(waveform_polyline(narrow, 10.0, 10.5, 0.0, 28.0).step, 1u);

  Json bad = base;
  bad["waveform"] = "broken";
  EXPECT_TRUE(waveform_polyline(bad, 0.0, 300.0, 0.0, 28.0).points.empty());
  // Entries that are no numbers keep their place: four values still give four bars, eight points.
  bad["waveform"] = Json::array({0.5, "x", nullptr, 0.5});
  EXPECT_EQ(waveform_polyline(bad, 0.0, 300.0, 0.0, 28.0).points.size(), 8u);

  Json video = base;
  video["type"] = "video";
  EXPECT_TRUE(waveform_polyline(video, 0.0, 300.0, 0.0, 28.0).points.empty());
}

TEST(TimelineWaveform, VolumeAndFadesShapeTheBars) {
  Json values = Json::array();
  for (int i = 0; i < 400; ++i) values.push_back(0.6);
  Json c{{"type", "audio"}, {"start_time", 0.0}, {"end_time", 4.0}, {"volume", 200},
         {"fade_in", 1.0}, {"fade_out", 2.0}, {"waveform", values}};
  auto wf = waveform_polyline(c, 0.0, 400.0, 0.0, 54.0);  // base = 20 px
  ASSERT_EQ(wf.points.size(), 800u);
  // Half the height of bar i in px: its lower point minus the centre line of the 54 px row. With
  // one bar per value, i / 100 is also its time in seconds.
  auto bar = [&](size_t i) { return wf.points[2 * i + 1].y() - 27.0; };
  EXPECT_DOUBLE_EQ(bar(0), 0.0);          // fade-in starts silent
  // The cap comes after the fade: 0.6 * 2 * 0.5 is 0.6, so 12 px. Capping first would leave 1.0 *
  // 0.5, only 10 px.
  EXPECT_NEAR(bar(50), 0.6 * 20, 1e-9);   // half way into the fade-in: 1.2 * 0.5
  EXPECT_DOUBLE_EQ(bar(150), 20.0);       // 0.6 at volume 200 is 1.2, capped at 1.0
  EXPECT_DOUBLE_EQ(bar(200), 20.0);       // the fade-out begins only after 2.0 s
  EXPECT_NEAR(bar(300), 0.6 * 20, 1e-9);  // half way through the fade-out
}
