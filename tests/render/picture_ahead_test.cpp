// Decoding ahead: which pictures come next, and that each is decoded once, before the
// frame loop asks for it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include "model/track_table.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"

using namespace kr;

namespace {

ClipPtr scene(const char* type, int image, double start, double end) {
  return make_clip(Json{{"type", type}, {"image_index", image}, {"start_time", start}, {"end_time", end}});
}

}  // namespace

TEST(PicturesAhead, NextClipsInTheOrderTheyStart) {
  TrackTable tracks = TrackTable::standard();
  // Added out of order, over two tracks; picture 1 is shown twice.
  tracks["Video 1"].push_back(scene("video", 2, 6.0, 8.0));
  tracks["Video 1"].push_back(scene("video", 0, 0.0, 2.0));
  tracks["Video 1"].push_back(scene("video", 1, 2.0, 4.0));
  tracks["Video 2"].push_back(scene("video", 3, 3.0, 5.0));
  tracks["Video 2"].push_back(scene("movie", 4, 2.5, 3.5));   // movies have their own decoders
  tracks["Video 2"].push_back(scene("video", 9, 2.5, 3.0));   // no such media
  tracks["Video 1"].push_back(scene("video", 1, 4.0, 6.0));
  const std::vector<std::string> media = {"p0", "p1", "p2", "p3", "m4"};
  struct Case {
    double t, ahead, margin;
    std::vector<std::string> want;
  } cases[] = {
      {0.0, 3.0, 0.0, {"p0", "p1", "p3"}},
      {1.9, 3.0, 0.0, {"p0", "p1", "p3"}},
      {2.0, 3.0, 0.0, {"p1", "p3"}},         // the first clip is over
      {3.5, 3.0, 0.0, {"p1", "p3", "p2"}},   // p1 once, though shown twice
      {5.5, 1.0, 0.0, {"p1", "p2"}},
      {5.5, 0.4, 0.0, {"p1"}},
      {5.5, 0.4, 0.25, {"p1", "p2"}},        // a crossfade starts it early
      {8.0, 3.0, 0.0, {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pictures_ahead(tracks, media, c.t, c.ahead, c.margin), c.want) << "t " << c.t << " ahead " << c.ahead;
}

namespace {

// Pictures of 100 bytes whose decodes are counted; a decode can be held at a gate.
struct GatedCache {
  std::atomic<int> decodes{0};
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  bool gated = false;
  PictureCache cache{1 << 20, [this](const std::string&) {
                       ++decodes;
                       if (gated) open.wait();
                       return cv::Mat(1, 100, CV_8U, cv::Scalar(5));
                     }};
};

}  // namespace

TEST(PictureAhead, DecodesWhatComesNextOnceAndWithinItsLimit) {
  GatedCache g;
  PictureAhead ahead(g.cache, 250);
  ahead.want({"a", "b", "c", "d"});
  ahead.wait_idle();
  EXPECT_EQ(g.decodes, 3) << "a, b and c fill the 250 bytes ahead; d waits";
  for (const char* p : {"a", "b", "c"}) EXPECT_TRUE(g.cache.get(p));
  EXPECT_EQ(g.decodes, 3) << "the frame loop finds them decoded";

  ahead.want({"c", "d", "e"});  // time moved on
  ahead.wait_idle();
  EXPECT_EQ(g.decodes, 5);
  ahead.want({"c", "d", "e"});
  ahead.forget();
  ahead.wait_idle();
  EXPECT_EQ(g.decodes, 5);

  PictureAhead nothing(g.cache, 0);  // no budget: nothing is decoded ahead
  nothing.want({"f"});
  nothing.wait_idle();
  EXPECT_EQ(g.decodes, 5);
}

TEST(PictureAhead, TheFrameLoopWaitsForTheDecodeUnderWayInsteadOfRepeatingIt) {
  GatedCache g;
  g.gated = true;
  PictureAhead ahead(g.cache, 1000, 2);
  ahead.want({"page"});
  while (g.decodes == 0) std::this_thread::yield();
  PicturePtr seen;
  std::thread frame_loop([&] { seen = g.cache.get("page"); });
  // Give the frame loop the chance to ask while the decode is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  g.gate.set_value();
  frame_loop.join();
  ahead.wait_idle();
  EXPECT_EQ(g.decodes, 1);
  EXPECT_EQ(seen, g.cache.peek("page"));
}
