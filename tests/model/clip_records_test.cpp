/*
 * Builds new timeline records from panel fields and checks which keys they carry, in what order
 * and with what kind of value. Scene records combine the fields with a medium, a time span and two
 * rectangles, and the medium decides between a still and a movie. Captions and shapes need only
 * their fields and a start time. The expected key lists are exact, so a key added to a record has
 * to be added here too.
 */
#include "model/clip_records.h"

#include <gtest/gtest.h>

namespace {

// Returns the keys in record order, so comparing the result checks the order as well as the set.
std::vector<std::string> keys_of(const kr::Json& j) {
  std::vector<std::string> keys;
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(SceneRecord, StillAndMovieCarryExactlyTheirKeys) {
  kr::SceneFields s;
  s.zoom_effect = "カメラワーク";
  s.pos_x = 25.0;
  s.speed = "x2.0";
  s.chroma_key = "ブルー";  // stored only while keying is switched on
  kr::SceneMedium still{3, false, "", 5.0};
  const kr::Json a = kr::scene_record(still, 1.0, 6.0, {1, 2, 3, 4}, {5, 6, 7, 8}, s, false);
  EXPECT_EQ(keys_of(a), (std::vector<std::string>{"id", "type", "start_time", "end_time", "rect", "rect_end",
                                                  "zoom_effect", "pos_x", "pos_y", "scale", "chroma_key", "flip_x",
                                                  "fade_in", "fade_out", "speed", "reverse", "transition_in",
                                                  "transition_out", "image_index"}));
  EXPECT_EQ(a["type"], "video");
  EXPECT_EQ(a["image_index"], 3);
  EXPECT_DOUBLE_EQ(a["pos_x"].get<double>(), 0.25);
  EXPECT_EQ(a["chroma_key"], "なし");
  EXPECT_EQ(a["rect_end"], (kr::Json{5, 6, 7, 8}));
  // Without a crossfade the key is present and null, not left out.
  EXPECT_TRUE(a["transition_in"].is_null());
  // The text form of a UUID: 32 hex digits and 4 hyphens.
  EXPECT_EQ(a["id"].get<std::string>().size(), 36u);

  s.chroma_enabled = true;
  kr::SceneMedium movie{1, true, "/m/dir/take 1.mp4", 12.5};
  const kr::Json m = kr::scene_record(movie, 1.0, 6.0, {1, 2, 3, 4}, {1, 2, 3, 4}, s, true);
  EXPECT_EQ(m["type"], "movie");
  EXPECT_FALSE(m.contains("image_index"));
  EXPECT_EQ(m["transition_in"], "crossfade");
  EXPECT_EQ(m["chroma_key"], "ブルー");
  EXPECT_EQ(m["file_path"], "/m/dir/take 1.mp4");
  EXPECT_EQ(m["media_index"], 1);
  // The offset must be a float even when it is a whole number, and comparing values alone would
  // not show the difference.
  EXPECT_TRUE(m["media_offset"].is_number_float());
  EXPECT_DOUBLE_EQ(m["media_duration"].get<double>(), 12.5);
  // The label is the file name without its folder; the blank inside it stays.
  EXPECT_EQ(m["text"], "take 1.mp4");
}

TEST(CaptionAndShapeRecords, DefaultsAndKinds) {
  kr::TextFields c;
  c.text = "こんにちは\n世界";
  const kr::Json t = kr::caption_record(c, 2.0);
  // A new caption lasts 5 seconds: start 2.0, end 7.0.
  EXPECT_DOUBLE_EQ(t["end_time"].get<double>(), 7.0);
  EXPECT_TRUE(t["size"].is_number_integer());
  EXPECT_EQ(t["italic"], false);
  EXPECT_DOUBLE_EQ(t["y_ratio"].get<double>(), 0.8);
  // A caption without a fade leaves the fade keys out, unlike a scene record, which lists them
  // regardless.
  EXPECT_FALSE(t.contains("fade_in"));

  kr::ShapeFields line;
  line.shape_type = "直線";
  const kr::Json l = kr::shape_record(line, 0.0);
  // A straight line is placed by its end points: level at half height and centred, from 0.35 to
  // 0.65 of the width. The default shape at the end of this test does not use points.
  EXPECT_EQ(l["use_points"], true);
  EXPECT_DOUBLE_EQ(l["x1_ratio"].get<double>(), 0.35);
  EXPECT_DOUBLE_EQ(l["y1_ratio"].get<double>(), 0.5);
  EXPECT_DOUBLE_EQ(l["x2_ratio"].get<double>(), 0.65);
  EXPECT_DOUBLE_EQ(l["y2_ratio"].get<double>(), 0.5);
  EXPECT_EQ(kr::shape_record(kr::ShapeFields{}, 0.0)["use_points"], false);
}

}  // namespace
