// Waveform bars: values from the envelopes, geometry at each scale, bar heights.
#include <gtest/gtest.h>

#include "render/waveform_layer.h"
#include "support/layer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

// Starts from a clip that runs from 0 to 10 s and lays extra over it key by key, so a key already
// present is replaced: {"start_time", 5.0} turns the start from 0.0 into 5.0 and leaves the other
// fields alone.
Json audio(Json extra = Json::object()) {
  Json a = {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 10.0}, {"file_path", "x.wav"}};
  for (auto& [k, v] : extra.items()) a[k] = v;
  return a;
}

// With the same value at every position, a bar's expected height depends only on whether it falls
// inside the envelope. n matters just for the case that runs off the end.
Json flat_envelope(double value, int n = 1000) { return Json(std::vector<double>(static_cast<size_t>(n), value)); }

// Height of bar i, counted down the middle column of the bar (white bars on black).
int bar_height(const cv::Mat& out, const WaveformGeometry& g, int i) {
  // One bar and its gap make a step. At full scale that is 8 + 4 = 12 pixels from x0 = 600, so bar
  // 30 is sampled at 600 + 360 + 4 = 964.
  const int x = static_cast<int>(g.x0) + i * (g.bar_width + g.gap) + g.bar_width / 2;
  int n = 0;
  for (int y = 0; y < out.rows; ++y) n += out.at<cv::Vec3b>(y, x)[0] > 110;
  return n;
}

struct Drawn {
  cv::Mat out;
  WaveformGeometry g;
};

// The picture is made at the scaled size, while w and h go to the renderer unscaled together with
// scale. A missing geometry is reported by EXPECT, because ASSERT cannot be used in a function
// that returns a value; the default geometry then only lets the call return.
Drawn draw(const TrackTable& t, double time, int w = 1920, int h = 1080, double scale = 1.0) {
  const cv::Mat pic = plain_rgb(static_cast<int>(w * scale), static_cast<int>(h * scale));
  std::optional<WaveformGeometry> g;
  cv::Mat out = _render_waveform_on_pic(pic, t, time, w, h, scale, WaveformSettings{}, layer_engine(), &g);
  EXPECT_TRUE(g.has_value());
  return {out, g.value_or(WaveformGeometry{})};
}

}  // namespace

TEST(WaveformLayer, NoActiveAudioLeavesThePictureAlone) {
  const cv::Mat pic = plain_rgb(100, 60);
  std::optional<WaveformGeometry> g;
  const TrackTable t = table_with({{"Audio 1", audio({{"start_time", 5.0}})}});
  // Comparing the data pointers proves more than equal pixels: the returned Mat must share the
  // buffer of the input, so no copy was made. The clip starts at 5.0 and is not active at 1.0.
  EXPECT_EQ(_render_waveform_on_pic(pic, t, 1.0, 100, 60, 1.0, WaveformSettings{}, layer_engine(), &g).data,
            pic.data);
  EXPECT_FALSE(g.has_value()) << "no bars, no recorded area";
}

TEST(WaveformLayer, RowWidthAndPlaceFollowTheScale) {
  struct Case {
    double scale;
    int row_width, bar_width, min_height;
  } cases[] = {{1.0, 720, 8, 4}, {0.5, 360, 4, 2}};
  for (const Case& c : cases) {
    const Drawn d = draw(table_with({{"Audio 1", audio()}}), 1.0, 1920, 1080, c.scale);
    EXPECT_EQ(d.g.row_width, c.row_width);
    EXPECT_DOUBLE_EQ(d.g.x0, 1920 * c.scale / 2 - c.row_width / 2);
    const auto box = mask_bounds(changed_mask(d.out, plain_rgb(d.out.cols, d.out.rows), 110));
    ASSERT_TRUE(box) << c.scale;
    EXPECT_EQ(box->x, static_cast<int>(d.g.x0)) << c.scale;
    // The row is 60 steps wide and the last gap stays empty: 720 - (12 - 8) = 716 pixels at full
    // scale, 360 - (6 - 4) = 358 at half.
    EXPECT_EQ(box->width, c.row_width - (c.row_width / 60 - c.bar_width)) << "ends with a bar, not a gap";
    for (int i : {0, 30, 59}) EXPECT_EQ(bar_height(d.out, d.g, i), c.min_height) << "no envelope: smallest bars";
  }
}

// Full height is 120 pixels and the smallest 4. The positions fit one envelope value per bar, 100
// values a second, with bar 30 at the current time: at 0.1 s bar 20 reads index 0 and bar 19 lies
// before it; at 2.0 s bar 50 reads index 220, just past 220 values. The limit acts on the product,
// as 0.8 at volume 200 gives 120 and not 96, and two clips give 0.6 * 120 = 72, not their sum.
TEST(WaveformLayer, BarHeightsFromVolumeEnvelopeAndPosition) {
  struct Case {
    const char* what;
    std::vector<Json> clips;  // on Audio 1, Audio 2, ...
    double t;
    int bar;
    int height;
  } cases[] = {
      {"volume 50 of a full envelope", {audio({{"volume", 50}, {"waveform", flat_envelope(1.0)}})}, 2.0, 30, 60},
      {"volume above 100 % is limited", {audio({{"volume", 200}, {"waveform", flat_envelope(0.8)}})}, 2.0, 30, 120},
      {"left of the file's start stays smallest", {audio({{"waveform", flat_envelope(1.0)}})}, 0.1, 19, 4},
      {"first value of the file", {audio({{"waveform", flat_envelope(1.0)}})}, 0.1, 20, 120},
      {"media offset moves into the file", {audio({{"waveform", flat_envelope(1.0)}, {"media_offset", 1.0}})}, 0.1, 0, 120},
      {"past the envelope's end", {audio({{"waveform", flat_envelope(1.0, 220)}})}, 2.0, 50, 4},
      {"largest clip wins", {audio({{"waveform", flat_envelope(0.3)}}), audio({{"waveform", flat_envelope(0.6)}})}, 2.0, 30, 72},
      {"fade in half way", {audio({{"waveform", flat_envelope(1.0)}, {"fade_in", 4.0}})}, 2.0, 30, 60},
      {"fade out half way", {audio({{"waveform", flat_envelope(1.0)}, {"fade_out", 4.0}})}, 8.0, 30, 60},
  };
  const char* tracks[] = {"Audio 1", "Audio 2", "Audio 3"};
  for (const Case& c : cases) {
    TrackTable t = TrackTable::standard();
    for (size_t i = 0; i < c.clips.size(); ++i) t[tracks[i]].push_back(make_clip(c.clips[i]));
    const Drawn d = draw(t, c.t);
    EXPECT_NEAR(bar_height(d.out, d.g, c.bar), c.height, 1) << c.what;
  }
}

TEST(WaveformLayer, AreaOnThePreviewCanvas) {
  WaveformSettings s;
  const WaveformGeometry g = waveform_geometry(1920, 1080, 0.4171875, s);
  const auto r = waveform_rect_ui(g, 801, 601, 1920, 1080, 0.4171875);
  // Picture 801 x 450.5 in a 801 x 601 canvas: offsets 0 and 75.
  EXPECT_DOUBLE_EQ(r[0], g.x0);
  // y0 is the vertical middle of the bars, so the top edge lies half of full_height above it. The
  // picture's height is 1080 * 0.4171875, about 450.6, which leaves 75 whole pixels above it in a
  // canvas of 601.
  EXPECT_DOUBLE_EQ(r[1], 75 + g.y0 - g.full_height / 2.0);
  EXPECT_DOUBLE_EQ(r[2] - r[0], g.row_width);
  EXPECT_DOUBLE_EQ(r[3] - r[1], g.full_height);
}

// Over black the expected values give the alpha: 255 becomes 220, a factor of about 0.86, and 0x80
// = 128 becomes 110 by the same factor. The zero blue channel has to stay exactly 0, and it shows
// that the channels are in RGB order.
TEST(WaveformLayer, BarColourIsAppliedAtItsAlpha) {
  const cv::Mat pic = plain_rgb(1920, 1080);
  WaveformSettings s;
  s.color_hex = "#ff8000";
  const cv::Mat out = _render_waveform_on_pic(pic, table_with({{"Audio 1", audio({{"waveform", flat_envelope(1.0)}})}}),
                                              2.0, 1920, 1080, 1.0, s, layer_engine());
  const cv::Vec3b v = px(out, 600 + 4, 918);  // middle of the first bar
  EXPECT_NEAR(v[0], 220, 1);
  EXPECT_NEAR(v[1], 110, 1);
  EXPECT_EQ(v[2], 0);
}
