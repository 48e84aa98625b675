// What the panel shows for a clip and what it writes back: defaults for missing keys,
// the keying, fade, motion and speed rules, and the audio "changed" test.
#include <gtest/gtest.h>

#include "model/clip_fields.h"

namespace {

using kr::Json;

// An 8 second still starting at 0. `extra` is merged over the base, so a test can add keys or
// replace these five. Json keeps insertion order, so added keys follow `image_index`; the key
// order test relies on that.
Json scene(Json extra = Json::object()) {
  Json c = {{"id", "s"}, {"type", "video"}, {"start_time", 0.0}, {"end_time", 8.0}, {"image_index", 0}};
  c.update(extra);
  return c;
}

// `length` is the time taken on the timeline, while `duration` and `offset` describe the media
// behind it. The start is 2.0 and not 0, so code that mistakes the end time for the length gives a
// wrong result here: length 8 ends at 10.
Json movie(double length, double duration, double offset, const char* speed) {
  return Json{{"id", "m"},          {"type", "movie"},         {"start_time", 2.0},
              {"end_time", 2.0 + length}, {"media_duration", duration}, {"media_offset", offset},
              {"speed", speed}};
}

}  // namespace

// Positions are stored as ratios and shown as percentages (0.25 becomes 25.0), while scale is
// shown as stored. The clip has no end keys, so each end value repeats the start value shown
// beside it, including the defaulted `pos_y`.
TEST(SceneFieldsShown, MissingKeysShowDefaultsAndEndValuesFollowTheStart) {
  const kr::SceneFields f = kr::scene_fields_of(scene({{"pos_x", 0.25}, {"scale", 0.4}}), kr::SceneFields{});
  EXPECT_DOUBLE_EQ(f.pos_x, 25.0);
  EXPECT_DOUBLE_EQ(f.pos_y, 50.0);
  EXPECT_DOUBLE_EQ(f.scale, 0.4);
  EXPECT_FALSE(f.use_motion);
  // The end positions are held as text, the end scale as a number, hence the two kinds of
  // comparison.
  EXPECT_EQ(f.pos_x_end, "25.0");
  EXPECT_EQ(f.pos_y_end, "50.0");
  EXPECT_DOUBLE_EQ(f.scale_end, 0.4);
  EXPECT_EQ(f.zoom_effect, "なし");
  EXPECT_EQ(f.speed, "x1.0");
  EXPECT_EQ(f.flash_color, "白");
  EXPECT_EQ(f.shuchu_num, 100);
  EXPECT_DOUBLE_EQ(f.effect_strength, 100.0);
}

// A missing key or "なし" leaves the box unticked. Otherwise the stored text picks one of three
// choices: "色指定" needs an exact match, a name containing "グリーン" such as "ライトグリーン" shows green, and
// the other names here fall to blue. The trailing blank in "色指定 " is enough to lose the exact
// match.
TEST(SceneFieldsShown, KeyingRuleByStoredValue) {
  // These held values differ from the ones stored in the clip below, so the result shows which
  // side each value came from.
  kr::SceneFields held;
  held.chroma_key = "色指定";
  held.chroma_color = "#123456";
  held.chroma_tolerance = 77;
  struct Case {
    Json stored;  // null: key missing
    bool ticked;
    const char* choice;
  } cases[] = {
      {nullptr, false, "色指定"},          {"なし", false, "色指定"},         {"グリーン", true, "グリーン"},
      {"ライトグリーン", true, "グリーン"}, {"ブルー", true, "ブルー"},        {"赤", true, "ブルー"},
      {"色指定", true, "色指定"},           {"色指定 ", true, "ブルー"},
  };
  for (const Case& c : cases) {
    // Colour and tolerance are stored in every case, ticked or not. An unticked result of 77
    // therefore means that the stored 5 was passed over, not that it was absent.
    Json clip = scene({{"chroma_custom_color", "#abcdef"}, {"chroma_tolerance", 5}});
    // A null case leaves the key out altogether; it does not store a JSON null.
    if (!c.stored.is_null()) clip["chroma_key"] = c.stored;
    const kr::SceneFields f = kr::scene_fields_of(clip, held);
    SCOPED_TRACE(c.stored.dump());
    EXPECT_EQ(f.chroma_enabled, c.ticked);
    EXPECT_EQ(f.chroma_key, c.choice);
    // Without keying the colour and numbers stay as the fields held them.
    EXPECT_EQ(f.chroma_color, c.ticked ? "#abcdef" : "#123456");
    EXPECT_EQ(f.chroma_tolerance, c.ticked ? 5 : 77);
  }
}

// One positive duration is enough, and the stored flag ticks the box even when both are zero. A
// negative duration does not count: -1 with the flag off stays unticked.
TEST(FadeBox, TickedByEitherDurationOrTheStoredFlag) {
  struct Case {
    double in, out;
    bool stored, ticked;
  } cases[] = {{0, 0, false, false}, {0.5, 0, false, true}, {0, 0.5, false, true}, {0, 0, true, true},
               {-1, 0, false, false}};
  for (const Case& c : cases) EXPECT_EQ(kr::fade_box_ticked(c.in, c.out, c.stored), c.ticked) << c.in << " " << c.out;
}

// With the fade-in animation, a zero or missing duration is shown as 1.0, and a positive one such
// as 0.4 is kept. Other animations leave 0 alone. The tick follows the duration shown, not the
// stored one: a stored 0.0 shown as 1.0 ticks the box.
TEST(TextFieldsShown, FadeInCaptionWithoutDurationShowsOneSecond) {
  struct Case {
    Json fade_in;  // null: missing
    const char* animation;
    double shown;
    bool ticked;
  } cases[] = {
      {0.0, "フェードイン", 1.0, true}, {nullptr, "フェードイン", 1.0, true}, {0.4, "フェードイン", 0.4, true},
      {0.0, "なし", 0.0, false},        {0.0, "振動", 0.0, false},
  };
  for (const Case& c : cases) {
    Json clip = {{"type", "text"}, {"text", "a"}, {"animation", c.animation}};
    if (!c.fade_in.is_null()) clip["fade_in"] = c.fade_in;
    const kr::TextFields f = kr::text_fields_of(clip, kr::TextFields{});
    EXPECT_DOUBLE_EQ(f.fade_in, c.shown) << c.animation;
    EXPECT_EQ(f.use_fade, c.ticked) << c.animation;
  }
}

TEST(TextFieldsShown, MissingKeysShowDefaultsButAMissingFontKeepsTheField) {
  // Only the font is set here, because it is the one value the test expects to come through from
  // the held fields. The others must return to their defaults so that nothing of the previously
  // shown clip leaks into this one.
  kr::TextFields held;
  held.font = "Noto Sans CJK JP";
  const kr::TextFields f = kr::text_fields_of(Json{{"type", "text"}}, held);
  EXPECT_EQ(f.font, "Noto Sans CJK JP");
  EXPECT_EQ(f.text, "");
  EXPECT_EQ(f.size, 40);
  EXPECT_EQ(f.color, "#ffffff");
  EXPECT_FALSE(f.outline);  // a record without the key has no outline, whatever the field held
  EXPECT_EQ(f.outline_width, 3);
  EXPECT_EQ(f.animation, "なし");
}

// Each record is turned into fields and written back over a copy of itself, so the comparison
// catches altered values and added keys. The values mostly differ from the defaults, which shows
// when a reader ignores a key.
TEST(ClipFieldsRoundTrip, ShowingAndWritingBackKeepsEveryValue) {
  const Json text = {{"id", "t"},         {"type", "text"},        {"text", "二行の\n字幕"}, {"font", "Noto Sans CJK JP"},
                     {"size", 64},        {"color", "#102030"},    {"bold", true},          {"italic", false},
                     {"x_ratio", 0.5},    {"y_ratio", 0.8},        {"outline", true},       {"outline_color", "#445566"},
                     {"outline_width", 6}, {"shadow", true},       {"bg_box", true},        {"bg_box_color", "#778899"},
                     {"angle", -12.5},    {"animation", "振動"},   {"use_fade", true},      {"fade_in", 0.5},
                     {"fade_out", 1.5}};
  Json t = text;
  kr::write_text_fields(t, kr::text_fields_of(text, kr::TextFields{}));
  EXPECT_EQ(t, text);

  // Only one of the line's end point ratios is stored. Full equality therefore also demands that
  // writing does not add the other ones.
  const Json shape = {{"id", "p"},           {"type", "shape"},        {"shape_type", "直線"},  {"use_points", true},
                      {"x1_ratio", 0.1},     {"fill_color", "#00ff00"}, {"fill_alpha", 100},   {"outline", true},
                      {"outline_color", "#0000ff"}, {"outline_width", 9}, {"angle", 30.0},     {"fade_in", 0.5},
                      {"fade_out", 0.0},     {"animation", "ポップアップ"}, {"use_fade", true}, {"arrow_size", 40.0},
                      {"arrow_angle", 20.0}, {"start_cap", "矢印"},    {"end_cap", "なし"}};
  Json p = shape;
  kr::write_shape_fields(p, kr::shape_fields_of(shape));
  EXPECT_EQ(p, shape);

  const Json sc = scene({{"zoom_effect", "揺れ"}, {"pos_x", 0.3}, {"pos_y", 0.7}, {"scale", 0.5}, {"use_motion", true},
                         {"pos_x_end", 0.6}, {"pos_y_end", 0.2}, {"scale_end", 0.8}, {"chroma_key", "色指定"},
                         {"chroma_custom_color", "#ff00ff"}, {"chroma_tolerance", 30}, {"chroma_blur", 1},
                         {"chroma_erode", 2}, {"flip_x", true}, {"use_fade", true}, {"fade_in", 1.0},
                         {"fade_out", 0.5}, {"speed", "x1.0"}, {"reverse", false}, {"shuchu_cx", 40.0},
                         {"shuchu_cy", 60.0}, {"shuchu_num", 200}, {"shuchu_radius", 10.0}, {"shake_amp", 5.0},
                         {"shake_freq", 0.3}, {"flash_color", "赤"}, {"effect_strength", 50.0}});
  Json s = sc;
  kr::write_scene_fields(s, kr::scene_fields_of(sc, kr::SceneFields{}));
  // This has to come before the loop, which walks only the keys of `sc` and would not notice extra
  // ones. Also, `s[...]` on a missing key would insert it, so a count taken later could mislead.
  ASSERT_EQ(s.size(), sc.size());
  for (auto it = sc.begin(); it != sc.end(); ++it) {
    // Positions are multiplied by 100 for display and divided again on writing, which can change
    // the last bits of a double. Floats therefore get a tiny tolerance, while text, flags and
    // whole numbers must match exactly.
    if (it.value().is_number_float()) EXPECT_NEAR(s[it.key()].get<double>(), it.value().get<double>(), 1e-12) << it.key();
    else EXPECT_EQ(s[it.key()], it.value()) << it.key();
  }
}

// Writing updates the record in place. A key the panel knows nothing about keeps its value, an
// existing key keeps its position, and keys that were missing are appended.
TEST(SceneFieldsWritten, UnknownKeysAndKeyOrderSurvive) {
  Json clip = scene({{"zz_custom", {1, 2}}, {"pos_x", 0.1}});
  kr::SceneFields f;
  f.pos_x = 70.0;
  kr::write_scene_fields(clip, f);
  EXPECT_EQ(clip["zz_custom"], Json({1, 2}));
  // Only the first seven keys are compared, the ones present before the write. What the write adds
  // must come after them, so replacing the record or moving `pos_x` to the end would fail here.
  auto it = clip.begin();
  for (const char* key : {"id", "type", "start_time", "end_time", "image_index", "zz_custom", "pos_x"}) {
    ASSERT_NE(it, clip.end());
    EXPECT_EQ(it.key(), key);
    ++it;
  }
  EXPECT_DOUBLE_EQ(clip["pos_x"].get<double>(), 0.7);
  EXPECT_EQ(clip["chroma_key"], "なし");  // the key list's choice counts only while "透過:" is ticked
  // The kind is checked separately because Json compares numbers by value: 5 and 5.0 are equal, so
  // an equality test would accept a float.
  EXPECT_TRUE(clip["chroma_tolerance"].is_number_integer());
}

// When motion goes from off to on, an end key the clip lacks takes the new start value, not the
// text in the end field. Otherwise leftover end fields would make the clip jump: here x ends at
// 0.3, from `pos_x` 30, and not at 0.9.
TEST(SceneFieldsWritten, SwitchingMotionOnStartsTheMoveWhereTheClipStands) {
  kr::SceneFields f;
  f.pos_x = 30.0;
  f.pos_y = 40.0;
  f.scale = 0.6;
  f.use_motion = true;
  f.pos_x_end = "90.0";
  f.pos_y_end = "10.0";
  f.scale_end = 2.0;

  Json fresh = scene();
  kr::write_scene_fields(fresh, f);
  EXPECT_DOUBLE_EQ(fresh["pos_x_end"].get<double>(), 0.3);
  EXPECT_DOUBLE_EQ(fresh["pos_y_end"].get<double>(), 0.4);
  EXPECT_DOUBLE_EQ(fresh["scale_end"].get<double>(), 0.6);

  // End keys the clip already has come from the end fields.
  Json had_end = scene({{"pos_x_end", 0.5}});
  // The rule works key by key. `pos_x_end` exists, so its field wins (90 becomes 0.9); `pos_y_end`
  // is missing, so it takes the start (40 becomes 0.4).
  kr::write_scene_fields(had_end, f);
  EXPECT_DOUBLE_EQ(had_end["pos_x_end"].get<double>(), 0.9);
  EXPECT_DOUBLE_EQ(had_end["pos_y_end"].get<double>(), 0.4);

  // Already moving: every end value comes from its field.
  Json moving = scene({{"use_motion", true}});
  // This clip has no end keys either, yet the fields are used, because the stored `use_motion`
  // shows that motion is not being switched on by this write.
  kr::write_scene_fields(moving, f);
  EXPECT_DOUBLE_EQ(moving["pos_x_end"].get<double>(), 0.9);
  EXPECT_DOUBLE_EQ(moving["scale_end"].get<double>(), 2.0);
}

// Text that is not a number must not reach the record. "abc" leaves the stored 0.75 in place; the
// empty text has no stored value to keep, so it takes the start being written in the same call, 30
// or 0.3, and not the default 0.5.
TEST(SceneFieldsWritten, UnreadableEndTextFallsBackToStoredThenToTheNewStart) {
  kr::SceneFields f;
  f.pos_x = 20.0;
  f.pos_y = 30.0;
  f.pos_x_end = "abc";
  f.pos_y_end = "";
  Json stored = scene({{"pos_x_end", 0.75}});
  kr::write_scene_fields(stored, f);
  EXPECT_DOUBLE_EQ(stored["pos_x_end"].get<double>(), 0.75);
  EXPECT_DOUBLE_EQ(stored["pos_y_end"].get<double>(), 0.3);
}

// The longest allowed length is (duration - offset) / speed, and a longer clip has its end pulled
// in. With 10 s of media, offset 4 and speed 2 that is 3 s, so 8 becomes 3. With "xx0.5" the limit
// is 20 s and the 8 s clip stays as it is.
TEST(SpeedRule, ShortensAMovieThatWouldRunPastItsMediaAndNeverLengthens) {
  struct Case {
    double length, duration, offset;
    const char* old_speed;
    const char* new_speed;
    double new_length;
  } cases[] = {
      {8, 10, 0, "x1.0", "x2.0", 5},     // 10 s of media at double speed
      {5, 10, 0, "x2.0", "x1.0", 5},     // slower: the clip keeps its length
      {8, 10, 4, "x1.0", "x2.0", 3},     // only what lies after the offset
      {8, 10, 0, "x1.0", "xx0.5", 8},    // every lower-case x goes
      {8, 10, 0, "x1.0", "X2.0", 8},     // an upper-case X is not a speed
      {8, 10, 0, "x1.0", "x0", 8},       // not positive: skipped
      {8, 10, 0, "x1.0", "fast", 8},     // unreadable: skipped
      {8, 10, 12, "x1.0", "x2.0", 8},    // offset beyond the media: nothing sensible to cut to
  };
  for (const Case& c : cases) {
    Json clip = movie(c.length, c.duration, c.offset, c.old_speed);
    // The fields are read from the clip first and then only the speed is replaced. The writer sees
    // a change by comparing the field with the speed still stored in the clip.
    kr::SceneFields f = kr::scene_fields_of(clip, kr::SceneFields{});
    f.speed = c.new_speed;
    kr::write_scene_fields(clip, f);
    EXPECT_DOUBLE_EQ(kr::end_time(clip) - kr::start_time(clip), c.new_length) << c.new_speed << " off " << c.offset;
    EXPECT_EQ(clip["speed"], c.new_speed);  // stored as typed in every case
  }
}

// The still has 1 s of media duration and speed x4.0, which would cut a movie to 0.25 s, but its
// type keeps it at 8 s.
TEST(SpeedRule, AppliesOnlyToMoviesWhoseSpeedChanges) {
  Json still = scene({{"media_duration", 1.0}});
  kr::SceneFields f;
  f.speed = "x4.0";
  kr::write_scene_fields(still, f);
  EXPECT_DOUBLE_EQ(kr::end_time(still), 8.0);

  // A movie already too long for its speed is not cut by an unrelated edit.
  Json m = movie(8, 10, 0, "x2.0");
  // 10 s of media at x2.0 covers 5 s, while this clip lasts 8 s. As the speed text is unchanged
  // the length is left alone, and the end stays at 2 + 8 = 10.
  kr::SceneFields same = kr::scene_fields_of(m, kr::SceneFields{});
  same.pos_x = 10;
  kr::write_scene_fields(m, same);
  EXPECT_DOUBLE_EQ(kr::end_time(m), 10.0);
}

// The return value says whether anything was written. Missing keys are compared as volume 100, no
// fade and zero durations, so default fields on a bare clip are no change.
TEST(AudioFieldsWritten, OnlyAChangeWritesAndMissingKeysCountAsDefaults) {
  Json bare = {{"type", "audio"}, {"file_path", "a.wav"}};
  const Json before = bare;
  EXPECT_FALSE(kr::write_audio_fields(bare, kr::AudioFields{}));
  EXPECT_EQ(bare, before) << "an unchanged clip must not gain keys";

  struct Case {
    int volume;
    bool use_fade;
    double in, out;
  } changes[] = {{120, false, 0, 0}, {100, true, 0, 0}, {100, false, 0.5, 0}, {100, false, 0, 2.0}};
  // Each case departs from the defaults in a single field, yet all four keys must be present
  // afterwards.
  for (const Case& c : changes) {
    Json clip = before;
    EXPECT_TRUE(kr::write_audio_fields(clip, {c.volume, c.use_fade, c.in, c.out}));
    EXPECT_EQ(clip["volume"], c.volume);
    EXPECT_EQ(clip["use_fade"], c.use_fade);
    EXPECT_EQ(clip["fade_in"], c.in);
    EXPECT_EQ(clip["fade_out"], c.out);
  }
  // 80.0 and 80 count as the same volume; a difference in number kind alone must not cause a
  // write.
  Json float_volume = {{"type", "audio"}, {"volume", 80.0}};
  EXPECT_FALSE(kr::write_audio_fields(float_volume, {80, false, 0, 0}));
}

TEST(CaptionText, WhiteSpaceAndLineBreaksGoAtBothEndsOnly) {
  EXPECT_EQ(kr::trimmed_caption("  \n 一行目\n\n二行目 \t\n"), "一行目\n\n二行目");
  // A caption made up only of blanks and line breaks comes out empty.
  EXPECT_EQ(kr::trimmed_caption(" \n\t "), "");
  EXPECT_EQ(kr::trimmed_caption("全角　"), "全角　");  // an ideographic space is part of the caption
}

// Whole numbers keep their ".0". The end position fields use this form, so "50" in place of "50.0"
// would also change what the panel shows there.
TEST(NumberText, FieldTextKeepsADecimalPoint) {
  EXPECT_EQ(kr::number_text(50.0), "50.0");
  EXPECT_EQ(kr::number_text(12.5), "12.5");
  EXPECT_EQ(kr::number_text(-200.0), "-200.0");
}
