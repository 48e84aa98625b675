// Decoding of still pictures and the one shared copy per picture.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "render/picture_cache.h"
#include "support/render_fixtures.h"
#include "support/temp_dir.h"

using namespace kr;

TEST(PictureFile, ChannelsFollowThePictureMode) {
  kr::test::TempDir dir;
  cv::imwrite(dir.file("rgba.png"), kr::test::solid(6, 4, {10, 20, 30, 40}, CV_8UC4));
  cv::imwrite(dir.file("rgb.png"), kr::test::solid(6, 4, {10, 20, 30}));
  cv::imwrite(dir.file("grey.png"), cv::Mat(4, 6, CV_8U, cv::Scalar(99)));
  cv::imwrite(dir.file("deep.png"), cv::Mat(4, 6, CV_16UC3, cv::Scalar(65535, 0, 32896)));
  cv::imwrite(dir.file("photo.jpg"), kr::test::solid(6, 4, {10, 20, 30}));
  auto r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=gray:s=6x4", "-frames:v", "1", "-pix_fmt", "ya8", dir.file("grey_alpha.png")});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  struct Case {
    const char* name;
    int type;
    cv::Scalar first;  // first pixel; negative: not checked
  } cases[] = {
      {"rgba.png", CV_8UC4, {10, 20, 30, 40}},
      {"rgb.png", CV_8UC3, {10, 20, 30, 0}},
      {"grey.png", CV_8UC3, {99, 99, 99, 0}},
      {"deep.png", CV_8UC3, {255, 0, 128, 0}},
      {"photo.jpg", CV_8UC3, {-1, -1, -1, -1}},
      {"grey_alpha.png", CV_8UC3, {-1, -1, -1, -1}},  // transparency of grey pictures dropped
  };
  for (const auto& c : cases) {
    cv::Mat m = read_picture_file(dir.file(c.name));
    ASSERT_FALSE(m.empty()) << c.name;
    EXPECT_EQ(m.type(), c.type) << c.name;
    EXPECT_EQ(m.size(), cv::Size(6, 4)) << c.name;
    for (int ch = 0; ch < m.channels(); ++ch) {
      if (c.first[ch] >= 0) { EXPECT_EQ(m.ptr<uchar>(0)[ch], c.first[ch]) << c.name << " channel " << ch; }
    }
  }
  EXPECT_TRUE(read_picture_file(kr::test::write_text_file(dir.file("junk.png"), "\x89PNG broken")).empty());
  EXPECT_TRUE(read_picture_file(dir.file("absent.png")).empty());
}

// A page that fails to decode is not decoded again on every frame while it stays as it
// is; once the file changes (mended, or replaced), the next call reads it again.
TEST(PictureCache, AFailedFileIsReadAgainOnlyOnceItChanges) {
  kr::test::TempDir dir;
  const std::string whole = [&] {
    std::vector<uchar> png;
    cv::imencode(".png", kr::test::solid(40, 30, {1, 2, 3}), png);
    return std::string(png.begin(), png.end());
  }();
  const std::string path = kr::test::write_text_file(dir.file("page.png"), whole.substr(0, whole.size() / 2));
  int decodes = 0;
  PictureCache cache(1 << 20, [&](const std::string& p) {
    ++decodes;
    return read_picture_file(p);
  });
  EXPECT_EQ(cache.get(path), nullptr);
  EXPECT_EQ(cache.get(path), nullptr);
  EXPECT_EQ(decodes, 1) << "an unchanged broken file is not decoded again";

  kr::test::write_text_file(path, whole);
  PicturePtr mended = cache.get(path);
  ASSERT_TRUE(mended);
  EXPECT_EQ(mended->size(), cv::Size(40, 30));
  EXPECT_EQ(decodes, 2);

  // A path with no file behind it has nothing to compare: it is tried every time.
  const std::string absent = dir.file("absent.png");
  EXPECT_EQ(cache.get(absent), nullptr);
  EXPECT_EQ(cache.get(absent), nullptr);
  EXPECT_EQ(decodes, 4);
}

// Pages of several megabytes are held in memory of their own: the pixels read back as
// written, views and copies of them stay valid, and letting go of the last one frees it.
TEST(PictureFile, LargePagesReadBackWhole) {
  kr::test::TempDir dir;
  cv::Mat page(1100, 1500, CV_8UC3);  // 4.9 MB decoded
  cv::randu(page, 0, 256);
  cv::Mat grey(1100, 1500, CV_16U);
  cv::randu(grey, 0, 65536);
  cv::imwrite(dir.file("page.png"), page);
  cv::imwrite(dir.file("deep.png"), grey);
  for (int round = 0; round < 3; ++round) {
    cv::Mat m = read_picture_file(dir.file("page.png"));
    ASSERT_EQ(m.size(), page.size());
    EXPECT_EQ(cv::norm(m, page, cv::NORM_INF), 0);
    const cv::Mat part = m(cv::Rect(700, 500, 100, 100));
    m.release();
    EXPECT_EQ(cv::norm(part, page(cv::Rect(700, 500, 100, 100)), cv::NORM_INF), 0) << "a view keeps the page alive";
  }
  const cv::Mat deep = read_picture_file(dir.file("deep.png"));
  ASSERT_EQ(deep.type(), CV_8UC3);
  EXPECT_EQ(deep.at<cv::Vec3b>(7, 9)[0], cv::saturate_cast<uchar>(grey.at<uint16_t>(7, 9) / 257.0));
}

TEST(PictureCache, OneDecodedCopySharedByEveryone) {
  kr::test::TempDir dir;
  const std::string path = dir.file("page.png");
  cv::imwrite(path, kr::test::solid(300, 200, {1, 2, 3}));
  PictureCache cache;

  PicturePtr seen[2];
  std::thread other([&] { seen[1] = cache.get(path); });
  seen[0] = cache.get(path);
  other.join();
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[0], seen[1]);
  EXPECT_EQ(cache.get(path), seen[0]);
  EXPECT_EQ(cache.peek(path), seen[0]);
  EXPECT_EQ(cache.size(), 1u);

  // The canvas view wraps the same pixels, and keeps them alive after the cache forgets.
  QImage view = picture_as_qimage(seen[0]);
  EXPECT_EQ(view.constBits(), seen[0]->data);
  EXPECT_EQ(view.format(), QImage::Format_BGR888);
  const uchar* data = seen[0]->data;
  seen[0].reset(), seen[1].reset();
  cache.clear();
  EXPECT_EQ(cache.peek(path), nullptr);
  EXPECT_EQ(view.constBits(), data);
  EXPECT_EQ(view.pixelColor(0, 0), QColor(3, 2, 1));

  const auto rgba = std::make_shared<const cv::Mat>(kr::test::solid(2, 2, {10, 20, 30, 128}, CV_8UC4));
  QImage argb = picture_as_qimage(rgba);
  EXPECT_EQ(argb.format(), QImage::Format_ARGB32);
  EXPECT_EQ(argb.pixelColor(1, 1), QColor(30, 20, 10, 128));
}

namespace {

// A cache over made-up pictures: "name:bytes" decodes to a one-channel picture of that
// many bytes, and every decode is counted.
struct CountingCache {
  std::atomic<int> decodes{0};
  size_t most_while_decoding = 0;  // bytes kept plus the picture being decoded
  PictureCache cache;
  explicit CountingCache(size_t budget)
      : cache(budget, [this](const std::string& path) {
          ++decodes;
          const int bytes = std::stoi(path.substr(path.find(':') + 1));
          most_while_decoding = std::max(most_while_decoding, cache.bytes_kept() + bytes);
          return cv::Mat(1, bytes, CV_8U, cv::Scalar(7));
        }) {}
};

}  // namespace

TEST(PictureCache, KeepsTheMostRecentlyUsedWithinTheBudget) {
  CountingCache c(300);
  for (const char* p : {"a:100", "b:100", "c:100"}) ASSERT_TRUE(c.cache.get(p));
  EXPECT_EQ(c.cache.size(), 3u);
  c.cache.get("a:100");  // used again: now b is the least recently used
  c.cache.get("d:100");
  EXPECT_EQ(c.cache.size(), 3u);
  EXPECT_EQ(c.cache.bytes_kept(), 300u);
  EXPECT_EQ(c.decodes, 4);
  EXPECT_EQ(c.most_while_decoding, 300u) << "room is made before decoding, not after";
  struct Case {
    const char* path;
    bool kept;
  } cases[] = {{"a:100", true}, {"b:100", false}, {"c:100", true}, {"d:100", true}};
  for (const Case& k : cases) EXPECT_EQ(c.cache.peek(k.path) != nullptr, k.kept) << k.path;

  // A bigger picture lets go of as many of the oldest as it needs.
  c.cache.get("e:250");
  EXPECT_EQ(c.cache.size(), 1u);
  EXPECT_EQ(c.cache.bytes_kept(), 250u);
  c.cache.get("b:100");
  EXPECT_EQ(c.decodes, 6) << "a picture let go is decoded again when asked for";
}

TEST(PictureCache, APictureInUseSurvivesBeingLetGo) {
  CountingCache c(200);
  PicturePtr held = c.cache.get("a:100");
  const uchar* pixels = held->data;
  for (const char* p : {"b:100", "c:100", "d:100"}) c.cache.get(p);
  // The held picture still counts against the budget: it leaves room for one more.
  EXPECT_EQ(c.cache.bytes_kept(), 100u);
  EXPECT_EQ(held->data, pixels);
  EXPECT_EQ(held->at<uchar>(0, 99), 7);

  // Asking again finds the copy still in use: no second decode, no second copy.
  EXPECT_EQ(c.cache.get("a:100"), held);
  EXPECT_EQ(c.cache.peek("a:100"), held);
  EXPECT_EQ(c.decodes, 4);
  EXPECT_LE(c.cache.bytes_kept(), 200u);

  // Forgetting everything leaves handles valid too.
  c.cache.clear();
  EXPECT_EQ(held->at<uchar>(0, 0), 7);
  EXPECT_EQ(c.cache.size(), 0u);
}

TEST(PictureCache, APictureBiggerThanTheBudgetIsUsedButNotKept) {
  CountingCache c(300);
  c.cache.get("small:100");
  PicturePtr big = c.cache.get("big:1000");
  ASSERT_TRUE(big);
  EXPECT_EQ(big->total(), 1000u);
  EXPECT_EQ(c.cache.size(), 1u) << "the small picture stays; the big one is not kept";
  EXPECT_TRUE(c.cache.peek("small:100"));
  EXPECT_EQ(c.cache.get("big:1000"), big) << "while in use, the same copy";
  big.reset();
  EXPECT_FALSE(c.cache.peek("big:1000"));
  EXPECT_TRUE(c.cache.get("big:1000"));
  EXPECT_EQ(c.decodes, 3);

  // A budget of nothing keeps nothing, yet every picture is still shown.
  CountingCache none(0);
  EXPECT_TRUE(none.cache.get("a:10"));
  EXPECT_TRUE(none.cache.put("movie", cv::Mat(2, 2, CV_8UC3)));
  EXPECT_EQ(none.cache.size(), 0u);
}

TEST(PictureCache, OnePictureIsNeverDecodedTwiceAtOnce) {
  std::promise<void> gate;
  std::shared_future<void> open = gate.get_future().share();
  std::atomic<int> decodes{0};
  PictureCache cache(1 << 20, [&](const std::string&) {
    ++decodes;
    open.wait();
    return cv::Mat(4, 4, CV_8UC3, cv::Scalar(1, 2, 3));
  });
  std::vector<std::thread> askers;
  PicturePtr seen[3];
  for (int i = 0; i < 3; ++i) askers.emplace_back([&, i] { seen[i] = cache.get("page.png"); });
  while (decodes == 0) std::this_thread::yield();
  // Give the other askers the chance to arrive while the decode is still running.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  gate.set_value();
  for (auto& t : askers) t.join();
  EXPECT_EQ(decodes, 1);
  ASSERT_TRUE(seen[0]);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
}

TEST(PictureCache, BudgetFromTheEnvironment) {
  constexpr std::uint64_t MiB = 1024 * 1024, GiB = 1024 * MiB;
  struct Case {
    const char* env;
    std::uint64_t physical;
    std::optional<size_t> budget;
    bool rejected;
  } cases[] = {
      {nullptr, 16 * GiB, GiB, false},         // at most 1 GiB
      {nullptr, 2 * GiB, 512 * MiB, false},     // a quarter of the memory
      {nullptr, 0, std::nullopt, false},        // memory size unknown
      {"300", 16 * GiB, 300 * MiB, false},
      {"4096", 2 * GiB, 4 * GiB, false},        // the user's word beats the default
      {"0", 16 * GiB, 0, false},
      {"", 16 * GiB, GiB, true},
      {"-5", 16 * GiB, GiB, true},
      {"12.5", 16 * GiB, GiB, true},
      {"lots", 2 * GiB, 512 * MiB, true},
      {"99999999999", 16 * GiB, GiB, true},  // beyond any sensible size: refused, not wrapped
  };
  for (const Case& c : cases) {
    bool rejected = false;
    EXPECT_EQ(picture_budget_for(c.env, c.physical, &rejected), c.budget) << (c.env ? c.env : "(unset)");
    EXPECT_EQ(rejected, c.rejected) << (c.env ? c.env : "(unset)");
  }
}
