// Caption layer: timing rules, typewriter text, and the pixels of plates, outlines,
// shadows and turned captions.
#include <gtest/gtest.h>

#include <cmath>

#include "render/fonts.h"
#include "render/text_layer.h"
#include "support/layer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

Json caption(Json extra = Json::object()) {
  Json c = {{"type", "text"}, {"start_time", 1.0}, {"end_time", 3.0}, {"text", "Hi"},
            {"font", "DejaVu Sans"},  {"size", 40},   {"color", "#ffffff"},
            {"x_ratio", 0.25},         {"y_ratio", 0.25}};
  for (auto& [k, v] : extra.items()) c[k] = v;
  return c;
}

cv::Mat render(const Json& clip, double t, const cv::Mat& pic, double scale = 1.0, int out_w = 400,
               int out_h = 300) {
  return _render_texts_on_pic(pic, table_with({{"Text 1", clip}}), t, out_w, out_h, scale,
                              layer_engine());
}

}  // namespace

TEST(TextLayer, DrawnFromStartUntilJustBeforeEnd) {
  const cv::Mat pic = plain_rgb(400, 300);
  struct Case {
    double t;
    bool drawn;
  } cases[] = {{0.99, false}, {1.0, true}, {2.99, true}, {3.0, false}};
  for (const Case& c : cases) {
    const cv::Mat out = render(caption(), c.t, pic);
    EXPECT_EQ(cv::countNonZero(changed_mask(out, pic)) > 0, c.drawn) << "t=" << c.t;
    if (!c.drawn) { EXPECT_EQ(out.data, pic.data) << "untouched picture is handed back, t=" << c.t; }
  }
}

TEST(TextLayer, EmptyTextTracksReturnThePictureItself) {
  const cv::Mat pic = plain_rgb(40, 30, cv::Scalar(9, 8, 7));
  TrackTable t = table_with({{"Shape 1", Json{{"type", "shape"}, {"start_time", 0}, {"end_time", 9}}}});
  EXPECT_EQ(_render_texts_on_pic(pic, t, 1.0, 40, 30, 1.0, layer_engine()).data, pic.data);
}

TEST(TextLayer, TypewriterShowsWholeCodePoints) {
  struct Case {
    const char* text;
    double t;  // clip runs 0..10 s
    const char* shown;
  } cases[] = {
      {"0123456789", 4.5, "0123"},  // 10 * 0.45 * 1.1 = 4.95
      {"0123456789", 0.0, ""},
      {"0123456789", 10.0 / 1.1, "0123456789"},  // all out at 1/1.1 of the clip
      {"0123456789", 9.99, "0123456789"},
      {"あいうえおかきくけこ", 4.5, "あいうえ"},  // counted in characters, not bytes
  };
  for (const Case& c : cases) {
    const Json clip = {{"text", c.text}, {"start_time", 0.0}, {"end_time", 10.0}, {"animation", "タイプライター"}};
    EXPECT_EQ(_get_display_text(clip, c.t), c.shown) << c.text << " at " << c.t;
  }
  const Json zero_length = {{"text", "abc"}, {"start_time", 2.0}, {"end_time", 2.0}, {"animation", "タイプライター"}};
  EXPECT_EQ(_get_display_text(zero_length, 2.0), "abc");
  const Json plain = {{"text", "abc"}, {"start_time", 0.0}, {"end_time", 10.0}};
  EXPECT_EQ(_get_display_text(plain, 0.0), "abc");
}

TEST(TextLayer, PopUpSizeAndOpacityAndFades) {
  struct Case {
    const char* what;
    Json extra;
    double e;  // seconds after the start (clip starts at 1.0)
    int pixel_size;
    int alpha;
  } cases[] = {
      {"pop-up at 0.1 s: 0.8 of the size, opaque", {{"animation", "ポップアップ"}}, 0.1, 32, 255},
      {"pop-up at 0.02 s: 40 % opacity", {{"animation", "ポップアップ"}}, 0.02, 6, 102},
      {"pop-up overshoot at 0.15 s", {{"animation", "ポップアップ"}}, 0.15, 48, 255},
      {"pop-up settled", {{"animation", "ポップアップ"}}, 0.5, 40, 255},
      {"fade in half way", {{"fade_in", 1.0}, {"fade_out", 1.0}, {"end_time", 2.5}}, 0.5, 40, 127},
      {"fade in just before its end", {{"fade_in", 1.0}, {"fade_out", 1.0}, {"end_time", 2.5}}, 0.999, 40, 254},
      {"fade out takes over at 1.0 s", {{"fade_in", 1.0}, {"fade_out", 1.0}, {"end_time", 2.5}}, 1.0, 40, 127},
      {"fade out later", {{"fade_in", 1.0}, {"fade_out", 1.0}, {"end_time", 2.5}}, 1.25, 40, 63},
      {"no fades", Json::object(), 0.0, 40, 255},
  };
  for (const Case& c : cases) {
    const CaptionTiming timing = caption_timing(caption(c.extra), 1.0 + c.e, 1.0);
    EXPECT_EQ(timing.pixel_size, c.pixel_size) << c.what;
    EXPECT_EQ(timing.alpha, c.alpha) << c.what;
  }
  EXPECT_EQ(caption_timing(caption({{"animation", "ポップアップ"}}), 1.0, 1.0).pixel_size, 1)
      << "the smallest pop-up still has a font size";
}

TEST(TextLayer, InkBoxStandsAtTheAnchor) {
  const cv::Mat pic = plain_rgb(400, 300);
  const cv::Mat out = render(caption({{"text", "HH"}}), 1.5, pic);
  const auto box = mask_bounds(changed_mask(out, pic, 40));
  ASSERT_TRUE(box);
  EXPECT_NEAR(box->x, 100, 1.5);  // x_ratio 0.25 of 400
  EXPECT_NEAR(box->y, 75, 1.5);   // y_ratio 0.25 of 300
}

TEST(TextLayer, TurnedCaptionKeepsItsCentre) {
  const cv::Mat pic = plain_rgb(600, 600);
  const Json base = caption({{"text", "Wide caption"}, {"bg_box", true}, {"bg_box_color", "#ff0000"},
                             {"y_ratio", 0.5}});
  const cv::Mat flat = render(base, 1.5, pic, 1.0, 600, 600);
  for (double angle : {90.0, 45.0, -30.0}) {
    Json turned = base;
    turned["angle"] = angle;
    const cv::Mat out = render(turned, 1.5, pic, 1.0, 600, 600);
    const cv::Point2d c0 = mask_centroid(changed_mask(flat, pic));
    const cv::Point2d c1 = mask_centroid(changed_mask(out, pic));
    EXPECT_NEAR(c1.x, c0.x, 1.5) << angle;
    EXPECT_NEAR(c1.y, c0.y, 1.5) << angle;
  }
  Json quarter = base;
  quarter["angle"] = 90.0;
  const auto b0 = mask_bounds(changed_mask(flat, pic));
  const auto b1 = mask_bounds(changed_mask(render(quarter, 1.5, pic, 1.0, 600, 600), pic));
  ASSERT_TRUE(b0 && b1);
  EXPECT_NEAR(b1->width, b0->height, 2) << "a quarter turn swaps width and height, nothing cut";
  EXPECT_NEAR(b1->height, b0->width, 2);
}

TEST(TextLayer, OutlineWiderThanTheMarginIsNotCut) {
  const cv::Mat pic = plain_rgb(400, 300);
  const Json plain = caption({{"text", "I"}, {"size", 80}, {"x_ratio", 0.4}, {"y_ratio", 0.3}});
  Json thick = plain;
  thick["outline"] = true;
  thick["outline_width"] = 30;  // wider than the 15 px margin
  thick["outline_color"] = "#00ff00";
  const auto ink = mask_bounds(changed_mask(render(plain, 1.5, pic), pic, 100));
  const auto stroked = mask_bounds(changed_mask(render(thick, 1.5, pic), pic, 100));
  ASSERT_TRUE(ink && stroked);
  EXPECT_GE(stroked->width, ink->width + 2 * 30 - 3);
  EXPECT_GE(stroked->height, ink->height + 2 * 30 - 3);
  EXPECT_LE(stroked->width, ink->width + 2 * 30 + 3);
}

TEST(TextLayer, StrokeLiesBehindTheFill) {
  const cv::Mat pic = plain_rgb(400, 300);
  const Json clip = caption({{"text", "I"}, {"size", 200}, {"x_ratio", 0.4}, {"y_ratio", 0.1},
                             {"outline", true}, {"outline_width", 6}, {"outline_color", "#ff0000"},
                             {"color", "#00ff00"}});
  const cv::Mat out = render(clip, 1.5, pic);
  const auto box = mask_bounds(changed_mask(render(caption({{"text", "I"}, {"size", 200}, {"x_ratio", 0.4},
                                                            {"y_ratio", 0.1}}),
                                                   1.5, pic),
                                            pic, 100));
  ASSERT_TRUE(box);
  const cv::Vec3b centre = px(out, box->x + box->width / 2, box->y + box->height / 2);
  EXPECT_EQ(centre, cv::Vec3b(0, 255, 0)) << "fill inside the glyph";
  const cv::Vec3b rim = px(out, box->x - 3, box->y + box->height / 2);
  EXPECT_EQ(rim, cv::Vec3b(255, 0, 0)) << "stroke outside the glyph";
}

TEST(TextLayer, StepsReplaceInsteadOfBlending) {
  // Half-transparent text on a plate: inside a glyph the text's own colour and alpha
  // stand, the plate beneath is not mixed in.
  const cv::Mat pic = plain_rgb(400, 300);
  Json clip = caption({{"text", "I"}, {"size", 200}, {"x_ratio", 0.4}, {"y_ratio", 0.1}, {"bg_box", true},
                       {"bg_box_color", "#ff0000"}, {"color", "#00ff00"}, {"fade_in", 1.0}});
  const cv::Mat out = render(clip, 1.5, pic);  // alpha 127, plate alpha 95
  Json solid = clip;
  solid.erase("fade_in");
  solid["bg_box"] = false;
  const auto box = mask_bounds(changed_mask(render(solid, 1.5, pic), pic, 100));
  ASSERT_TRUE(box);
  const cv::Vec3b centre = px(out, box->x + box->width / 2, box->y + box->height / 2);
  EXPECT_LE(centre[0], 1) << "no plate colour inside the glyph";
  EXPECT_NEAR(centre[1], 127, 2);
  const cv::Vec3b plate = px(out, box->x - 8, box->y + box->height / 2);
  EXPECT_NEAR(plate[0], 95, 2);
  EXPECT_EQ(plate[1], 0);
}

TEST(TextLayer, ShadowOffsetHasAFloorOfThreePixels) {
  const cv::Mat pic = plain_rgb(400, 300, cv::Scalar(128, 128, 128));
  struct Case {
    double scale;
    int size;  // same pixel size at both scales
    int offset;
  } cases[] = {{0.25, 240, 3}, {1.0, 60, 8}};
  for (const Case& c : cases) {
    const Json clip = caption({{"text", "I"}, {"size", c.size}, {"shadow", true}, {"x_ratio", 0.3}, {"y_ratio", 0.3}});
    const cv::Mat out = render(clip, 1.5, pic, c.scale, static_cast<int>(400 / c.scale),
                               static_cast<int>(300 / c.scale));
    cv::Mat white, dark;
    cv::inRange(out, cv::Scalar(250, 250, 250), cv::Scalar(255, 255, 255), white);
    cv::inRange(out, cv::Scalar(0, 0, 0), cv::Scalar(60, 60, 60), dark);
    const auto w = mask_bounds(white), d = mask_bounds(dark);
    ASSERT_TRUE(w && d) << c.scale;
    EXPECT_NEAR(d->br().x - w->br().x, c.offset, 1) << "scale " << c.scale;
    EXPECT_NEAR(d->br().y - w->br().y, c.offset, 1) << "scale " << c.scale;
  }
}

TEST(TextLayer, JapaneseCaptionDrawsRealGlyphs) {
  // Each character must come out as its own shape; a missing glyph would draw the same
  // empty box for all of them.
  const cv::Mat pic = plain_rgb(200, 200);
  std::vector<cv::Mat> glyphs;
  for (const char* ch : {"日", "本", "語"}) {
    const cv::Mat out = render(caption({{"text", ch}, {"font", "Yu Gothic"}, {"size", 100},
                                        {"x_ratio", 0.2}, {"y_ratio", 0.2}}),
                               1.5, pic, 1.0, 200, 200);
    const cv::Mat mask = changed_mask(out, pic, 100);
    const auto box = mask_bounds(mask);
    ASSERT_TRUE(box) << ch;
    EXPECT_GT(box->width, 50) << ch;
    EXPECT_GT(box->height, 50) << ch;
    cv::Mat norm;
    cv::resize(mask(*box), norm, cv::Size(32, 32), 0, 0, cv::INTER_AREA);
    glyphs.push_back(norm);
  }
  for (size_t i = 0; i < glyphs.size(); ++i)
    for (size_t j = i + 1; j < glyphs.size(); ++j) {
      cv::Mat diff;
      cv::absdiff(glyphs[i], glyphs[j], diff);
      EXPECT_GT(cv::mean(diff)[0], 20.0) << "glyphs " << i << " and " << j << " look alike";
    }
}

TEST(TextLayer, LaterCaptionsCoverEarlierOnes) {
  const cv::Mat pic = plain_rgb(400, 300);
  const Json red = caption({{"text", "I"}, {"size", 200}, {"color", "#ff0000"}});
  const Json blue = caption({{"text", "I"}, {"size", 200}, {"color", "#0000ff"}});
  TrackTable t = table_with({{"Text 3", blue}, {"Text 1", red}});
  const cv::Mat out = _render_texts_on_pic(pic, t, 1.5, 400, 300, 1.0, layer_engine());
  const auto box = mask_bounds(changed_mask(out, pic, 100));
  ASSERT_TRUE(box);
  EXPECT_EQ(px(out, box->x + box->width / 2, box->y + box->height / 2), cv::Vec3b(0, 0, 255))
      << "Text 3 lies over Text 1";
}

TEST(TextLayer, AbsurdSizesFromAnEditedFileAreSkippedNotFatal) {
  const cv::Mat pic = plain_rgb(100, 100);
  for (Json extra : {Json{{"size", 1e7}}, Json{{"size", -50}}, Json{{"size", "big"}, {"outline", true}, {"outline_width", 1e6}},
                     Json{{"text", std::string(5000, 'x')}, {"size", 400}}}) {
    const cv::Mat out = render(caption(extra), 1.5, pic, 1.0, 100, 100);
    EXPECT_EQ(out.size(), pic.size()) << extra.dump();
  }
}

TEST(TextLayer, EveryLookChangeShowsAtOnce) {
  // Finished caption pictures are remembered between frames; an edit of any property
  // must still show in the very next frame.
  const cv::Mat pic = plain_rgb(300, 200, cv::Scalar(128, 128, 128));
  const Json base = caption({{"text", "Edit"}, {"outline", true}, {"outline_color", "#ff00ff"}, {"bg_box", true},
                             {"bg_box_color", "#336699"}, {"shadow", true}});
  const cv::Mat before = render(base, 1.5, pic, 1.0, 300, 200);
  const std::vector<std::pair<std::string, Json>> edits = {
      {"text", "Edit!"},          {"color", "#ff0000"},     {"outline_color", "#00ff00"},
      {"bg_box_color", "#0000ff"}, {"outline_width", 6},     {"size", 44},
      {"angle", 10.0},             {"shadow", false},        {"bg_box", false},
      {"outline", false},          {"font", "Yu Gothic"},    {"bold", true},
      {"fade_in", 2.0}};
  for (const auto& [key, value] : edits) {
    Json edited = base;
    edited[key] = value;
    const cv::Mat after = render(edited, 1.5, pic, 1.0, 300, 200);
    EXPECT_GT(cv::countNonZero(changed_mask(before, after)), 0) << key;
    EXPECT_EQ(cv::countNonZero(changed_mask(render(base, 1.5, pic, 1.0, 300, 200), before)), 0)
        << "back to the original after " << key;
  }
}

TEST(TextLayer, MeasuredBoxIsTheDrawnPlate) {
  // The plate fills the caption's picture: ink box plus margin on every side. The
  // measurement must give exactly that, also while a pop-up is still growing.
  const cv::Mat pic = plain_rgb(400, 300);
  struct Case {
    const char* what;
    Json extra;
    double t;
  } cases[] = {
      {"plain plate", {{"bg_box", true}, {"bg_box_color", "#ff0000"}}, 2.0},
      {"pop-up at 0.8 of its size", {{"bg_box", true}, {"bg_box_color", "#ff0000"}, {"animation", "ポップアップ"}}, 1.1},
      {"outline wider than the margin", {{"bg_box", true}, {"bg_box_color", "#ff0000"}, {"outline", true},
                                         {"outline_width", 40}}, 2.0},
  };
  for (const auto& c : cases) {
    const Json clip = caption(c.extra);
    FontCache fonts;
    const CaptionBox box = measure_caption(clip, c.t, 1.0, fonts);
    const auto drawn = mask_bounds(changed_mask(render(clip, c.t, pic), pic, 8));
    ASSERT_TRUE(drawn) << c.what;
    const double left = 0.25 * 400 - box.margin, top = 0.25 * 300 - box.margin;
    EXPECT_NEAR(drawn->x, left, 1.5) << c.what;
    EXPECT_NEAR(drawn->y, top, 1.5) << c.what;
    EXPECT_NEAR(drawn->width, box.ink_w + 2 * box.margin, 2.0) << c.what;
    EXPECT_NEAR(drawn->height, box.ink_h + 2 * box.margin, 2.0) << c.what;
  }
  FontCache fonts;
  const CaptionBox full = measure_caption(caption(), 2.0, 1.0, fonts);
  const CaptionBox growing = measure_caption(caption({{"animation", "ポップアップ"}}), 1.1, 1.0, fonts);
  EXPECT_LT(growing.ink_w, full.ink_w * 0.9);
  EXPECT_EQ(full.margin, 15);
}
