// PNG and JPEG pages decoded without OpenCV's codecs give exactly what cv::imdecode
// gives; the kinds left to OpenCV still read through its module.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <png.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "render/opencv_io.h"
#include "render/picture_cache.h"
#include "render/picture_decode.h"
#include "support/temp_dir.h"
#include "util/process.h"

using namespace kr;

namespace {

struct PngKind {
  const char* name;
  int colour;     // PNG_COLOR_TYPE_*
  int depth;      // bits per sample
  bool adam7;     // interlaced
  bool key;       // a tRNS chunk
  bool ours;      // decoded here rather than by OpenCV
};

// A PNG of noise in the given kind, written with libpng (odd sizes, so every interlace
// pass and every partial byte of the small depths is exercised).
std::vector<uchar> write_png(const PngKind& k, int w = 37, int h = 23) {
  std::vector<uchar> out;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    ADD_FAILURE() << "libpng could not write " << k.name;
    return {};
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, size_t n) {
        auto* v = static_cast<std::vector<uchar>*>(png_get_io_ptr(p));
        v->insert(v->end(), data, data + n);
      },
      nullptr);
  png_set_IHDR(png, info, w, h, k.depth, k.colour, k.adam7 ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  std::mt19937 random(static_cast<unsigned>(k.colour * 100 + k.depth + (k.adam7 ? 7 : 0)));
  std::vector<png_color> palette(size_t{1} << std::min(k.depth, 8));
  if (k.colour == PNG_COLOR_TYPE_PALETTE) {
    for (auto& c : palette) c = {uchar(random()), uchar(random()), uchar(random())};
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
  }
  if (k.key) {
    png_byte alphas[2] = {0, 128};
    png_color_16 grey_key{0, 0, 0, 0, 1};
    if (k.colour == PNG_COLOR_TYPE_PALETTE) png_set_tRNS(png, info, alphas, 2, nullptr);
    else png_set_tRNS(png, info, nullptr, 0, &grey_key);
  }
  png_write_info(png, info);
  const int channels = k.colour == PNG_COLOR_TYPE_RGB ? 3 : k.colour == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                       : k.colour == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
  const size_t row_bytes = (static_cast<size_t>(w) * channels * k.depth + 7) / 8;
  std::vector<std::vector<uchar>> rows(h, std::vector<uchar>(row_bytes));
  std::vector<png_bytep> pointers;
  for (auto& r : rows) {
    for (auto& b : r) b = static_cast<uchar>(random());
    pointers.push_back(r.data());
  }
  png_write_image(png, pointers.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return out;
}

// The check sum PNG chunks carry (CRC-32, as zlib computes it).
uint32_t chunk_crc(const uchar* data, size_t n) {
  uint32_t c = 0xFFFFFFFFu;
  for (size_t i = 0; i < n; ++i) {
    c ^= data[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

// What OpenCV's own decoder makes of the bytes; empty where it refuses them.
cv::Mat opencv_decode(const std::vector<uchar>& bytes) {
  try {
    return cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
  } catch (const cv::Exception&) {
    return {};
  }
}

void expect_same_picture(const cv::Mat& ours, const cv::Mat& theirs, const std::string& what) {
  ASSERT_EQ(ours.empty(), theirs.empty()) << what;
  if (theirs.empty()) return;
  ASSERT_EQ(ours.type(), theirs.type()) << what;
  ASSERT_EQ(ours.size(), theirs.size()) << what;
  EXPECT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0.0) << what;
}

}  // namespace

TEST(PictureDecode, PngKindsDecodeAsOpenCvDecodesThem) {
  const PngKind kinds[] = {
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, true},
      {"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, true},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true},
      {"rgba interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 8, true, false, true},
      {"grey", PNG_COLOR_TYPE_GRAY, 8, false, false, true},
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false, true},
      {"grey 1-bit interlaced", PNG_COLOR_TYPE_GRAY, 1, true, false, true},
      {"grey 2-bit", PNG_COLOR_TYPE_GRAY, 2, false, false, true},
      {"grey 4-bit interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false, true},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false, true},
      {"palette 4-bit interlaced", PNG_COLOR_TYPE_PALETTE, 4, true, false, true},
      // Left to OpenCV: transparency keys, grey with alpha, 16 bits.
      {"palette keyed", PNG_COLOR_TYPE_PALETTE, 8, false, true, false},
      {"grey keyed", PNG_COLOR_TYPE_GRAY, 8, false, true, false},
      {"grey alpha", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, false, false},
      {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false, false},
      {"rgba 16-bit interlaced", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, false, false},
      {"grey 16-bit", PNG_COLOR_TYPE_GRAY, 16, false, false, false},
  };
  for (const PngKind& k : kinds) {
    const std::vector<uchar> bytes = write_png(k);
    const std::optional<cv::Mat> ours = decode_common_picture(bytes);
    ASSERT_EQ(ours.has_value(), k.ours) << k.name;
    if (ours) expect_same_picture(*ours, opencv_decode(bytes), k.name);
  }
}

TEST(PictureDecode, JpegKindsDecodeAsOpenCvDecodesThem) {
  cv::Mat photo(45, 61, CV_8UC3);
  cv::randu(photo, 0, 256);
  cv::GaussianBlur(photo, photo, {5, 5}, 1.5);  // some structure besides noise
  cv::Mat grey;
  cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
  struct Case {
    std::string name;
    std::vector<uchar> bytes;
  };
  std::vector<Case> cases;
  auto encoded = [](const cv::Mat& m, const std::vector<int>& params) {
    std::vector<uchar> b;
    EXPECT_TRUE(cv::imencode(".jpg", m, b, params));
    return b;
  };
  cases.push_back({"colour 4:2:0", encoded(photo, {})});
  cases.push_back({"colour progressive", encoded(photo, {cv::IMWRITE_JPEG_PROGRESSIVE, 1})});
  cases.push_back({"colour low quality", encoded(photo, {cv::IMWRITE_JPEG_QUALITY, 20})});
  cases.push_back({"grey", encoded(grey, {})});
  // Other samplings, as ffmpeg writes them.
  kr::test::TempDir dir;
  for (const char* format : {"yuvj444p", "yuvj422p", "gray"}) {
    const std::string path = dir.file(std::string(format) + ".jpg");
    const ProcessResult r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                         "testsrc=size=53x29", "-frames:v", "1", "-pix_fmt", format, path});
    ASSERT_EQ(r.exit_code, 0) << r.err;
    std::ifstream in(path, std::ios::binary);
    cases.push_back({format, std::vector<uchar>(std::istreambuf_iterator<char>(in), {})});
  }
  for (const auto& c : cases) {
    const std::optional<cv::Mat> ours = decode_common_picture(c.bytes);
    ASSERT_TRUE(ours) << c.name;
    expect_same_picture(*ours, opencv_decode(c.bytes), c.name);
  }
}

// Broken files: nothing where OpenCV makes nothing. A JPEG cut short shows what it holds
// and mid-grey after, as libjpeg makes it (OpenCV's decoder garbles even the rows it has).
TEST(PictureDecode, BrokenFilesGiveWhatOpenCvGives) {
  cv::Mat photo(64, 80, CV_8UC3);
  cv::randu(photo, 0, 256);
  std::vector<uchar> png, jpeg;
  ASSERT_TRUE(cv::imencode(".png", photo, png));
  ASSERT_TRUE(cv::imencode(".jpg", photo, jpeg));
  auto cut = [](const std::vector<uchar>& b, size_t n) { return std::vector<uchar>(b.begin(), b.begin() + n); };
  auto flipped = [](std::vector<uchar> b, size_t at) {
    b[at] ^= 0x5a;
    return b;
  };
  struct Case {
    const char* name;
    std::vector<uchar> bytes;
  } cases[] = {
      {"png signature only", cut(png, 8)},
      {"png cut in its header", cut(png, 20)},
      {"png cut in its pixels", cut(png, png.size() / 2)},
      {"png without its end", cut(png, png.size() - 12)},
      {"png with a damaged pixel chunk", flipped(png, png.size() / 2)},
      {"jpeg start only", cut(jpeg, 3)},
      {"jpeg cut in its header", cut(jpeg, 100)},
  };
  for (const auto& c : cases) {
    const std::optional<cv::Mat> ours = decode_common_picture(c.bytes);
    ASSERT_TRUE(ours) << c.name;  // still PNG or JPEG by its first bytes
    expect_same_picture(*ours, opencv_decode(c.bytes), c.name);
  }

  const std::optional<cv::Mat> short_jpeg = decode_common_picture(cut(jpeg, jpeg.size() * 2 / 3));
  const cv::Mat whole = opencv_decode(jpeg);
  ASSERT_TRUE(short_jpeg && !short_jpeg->empty());
  ASSERT_EQ(short_jpeg->size(), whole.size());
  const cv::Rect held(0, 0, whole.cols, 16), lost(0, whole.rows - 8, whole.cols, 8);
  EXPECT_EQ(cv::norm((*short_jpeg)(held), whole(held), cv::NORM_INF), 0.0);
  EXPECT_EQ(cv::norm((*short_jpeg)(lost), cv::Mat(lost.size(), CV_8UC3, cv::Scalar::all(128)), cv::NORM_INF), 0.0);

  // A header that claims a picture of 2^32 pixels is refused before anything is mapped.
  std::vector<uchar> forged = png;
  const uchar side[4] = {0x00, 0x01, 0x00, 0x00};  // 65536
  std::memcpy(&forged[16], side, 4);
  std::memcpy(&forged[20], side, 4);
  const uint32_t crc = chunk_crc(&forged[12], 17);  // the IHDR chunk's own check
  for (int i = 0; i < 4; ++i) forged[29 + i] = static_cast<uchar>(crc >> (24 - 8 * i));
  const std::optional<cv::Mat> huge = decode_common_picture(forged);
  ASSERT_TRUE(huge);
  EXPECT_TRUE(huge->empty());
}

// Pictures of other kinds go through OpenCV's module, loaded on first use.
TEST(PictureDecode, OtherKindsReadThroughOpenCvsModule) {
  std::string error;
  ASSERT_NE(opencv_codecs(&error), nullptr) << error;
  kr::test::TempDir dir;
  cv::Mat photo(9, 7, CV_8UC3, cv::Scalar(30, 60, 90));
  ASSERT_TRUE(cv::imwrite(dir.file("page.bmp"), photo));
  ASSERT_TRUE(cv::imwrite(dir.file("deep.png"), cv::Mat(9, 7, CV_16UC3, cv::Scalar(65535, 0, 32896))));
  EXPECT_FALSE(decode_common_picture(std::vector<uchar>{'B', 'M', 0, 0}).has_value());
  expect_same_picture(read_picture_file(dir.file("page.bmp")), photo, "bmp");
  const cv::Mat deep = read_picture_file(dir.file("deep.png"));
  ASSERT_FALSE(deep.empty());
  EXPECT_EQ(deep.at<cv::Vec3b>(0, 0), cv::Vec3b(255, 0, 128));
}

namespace {

// Each by x by block of `full` averaged into one pixel (rounded half up), the last blocks
// of a row or column narrower: what a picture shrunk while it is decoded must hold.
cv::Mat box_average(const cv::Mat& full, int by) {
  cv::Mat out((full.rows + by - 1) / by, (full.cols + by - 1) / by, full.type());
  const int cn = full.channels();
  for (int oy = 0; oy < out.rows; ++oy)
    for (int ox = 0; ox < out.cols; ++ox) {
      const cv::Rect block = cv::Rect(ox * by, oy * by, by, by) & cv::Rect(0, 0, full.cols, full.rows);
      for (int c = 0; c < cn; ++c) {
        unsigned sum = 0;
        for (int y = block.y; y < block.br().y; ++y)
          for (int x = block.x; x < block.br().x; ++x) sum += full.ptr<uchar>(y)[x * cn + c];
        const unsigned n = static_cast<unsigned>(block.area());
        out.ptr<uchar>(oy)[ox * cn + c] = static_cast<uchar>((sum + n / 2) / n);
      }
    }
  return out;
}

// Every eighth pixel of every eighth row: the first pass of an interlaced PNG.
cv::Mat first_pass(const cv::Mat& full) {
  cv::Mat out((full.rows + 7) / 8, (full.cols + 7) / 8, full.type());
  const size_t px = full.elemSize();
  for (int y = 0; y < out.rows; ++y)
    for (int x = 0; x < out.cols; ++x) std::memcpy(out.ptr(y) + x * px, full.ptr(y * 8) + x * 8 * px, px);
  return out;
}

}  // namespace

// A picture shrunk while it is decoded holds the block averages of the whole picture
// (of its first pass, for interlaced PNGs); the kinds left to OpenCV are not shrunk here.
TEST(PictureDecode, ShrunkWhileDecodedToBlockAverages) {
  const PngKind kinds[] = {
      {"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, true},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true},
      {"grey 1-bit", PNG_COLOR_TYPE_GRAY, 1, false, false, true},
      {"palette", PNG_COLOR_TYPE_PALETTE, 8, false, false, true},
      {"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, true},
      {"grey 4-bit interlaced", PNG_COLOR_TYPE_GRAY, 4, true, false, true},
      {"rgb 16-bit", PNG_COLOR_TYPE_RGB, 16, false, false, false},
  };
  for (const PngKind& k : kinds)
    for (int shrink : {2, 3, 9}) {
      const std::string what = std::string(k.name) + " by " + std::to_string(shrink);
      const std::vector<uchar> bytes = write_png(k, 75, 47);
      const std::optional<cv::Mat> ours = decode_common_picture(bytes, nullptr, shrink);
      ASSERT_EQ(ours.has_value(), k.ours) << what;
      if (!ours) continue;
      const cv::Mat whole = opencv_decode(bytes);
      const cv::Mat expected =
          k.adam7 ? box_average(first_pass(whole), (shrink + 7) / 8) : box_average(whole, shrink);
      expect_same_picture(*ours, expected, what);
    }

  // JPEGs are scaled by libjpeg first, so the averages are near, not equal.
  cv::Mat photo(150, 200, CV_8UC3);
  cv::randu(photo, 0, 256);
  cv::GaussianBlur(photo, photo, {0, 0}, 12);
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", photo, jpeg, {cv::IMWRITE_JPEG_QUALITY, 95}));
  for (int shrink : {2, 3, 5, 20}) {
    const std::optional<cv::Mat> ours = decode_common_picture(jpeg, nullptr, shrink);
    ASSERT_TRUE(ours && !ours->empty()) << shrink;
    EXPECT_LE(ours->cols, (200 + shrink - 1) / shrink) << shrink;
    EXPECT_GE(ours->cols * 2, (200 + shrink - 1) / shrink) << shrink;  // within a factor of two
    cv::Mat expected;
    cv::resize(photo, expected, ours->size(), 0, 0, cv::INTER_AREA);
    EXPECT_LT(cv::norm(*ours, expected, cv::NORM_L1) / ours->total() / 3, 4.0) << shrink;
  }
}

// A part of a picture decodes as that window of the whole picture, shrunk the same way;
// JPEG parts are averaged from libjpeg's full decode, so they are exact too. Interlaced
// PNGs give no part.
TEST(PictureDecode, PartsHoldTheirWindowOfTheWholePicture) {
  const PngKind rgb{"rgb", PNG_COLOR_TYPE_RGB, 8, false, false, true};
  const PngKind rgba{"rgba", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, false, true};
  const PngKind interlaced{"rgb interlaced", PNG_COLOR_TYPE_RGB, 8, true, false, true};
  cv::Mat photo(47, 75, CV_8UC3);
  cv::randu(photo, 0, 256);
  std::vector<uchar> jpeg;
  ASSERT_TRUE(cv::imencode(".jpg", photo, jpeg));
  const struct {
    const char* what;
    std::vector<uchar> bytes;
    cv::Rect window;
    int shrink;
    cv::Rect expected;  // the window inside the picture; empty: no part
  } cases[] = {
      {"png inside", write_png(rgb, 75, 47), {10, 5, 31, 20}, 1, {10, 5, 31, 20}},
      {"png shrunk", write_png(rgb, 75, 47), {10, 5, 31, 20}, 3, {10, 5, 31, 20}},
      {"png over the edge", write_png(rgba, 75, 47), {60, 40, 30, 30}, 2, {60, 40, 15, 7}},
      {"jpeg shrunk", jpeg, {3, 30, 50, 17}, 4, {3, 30, 50, 17}},
      {"png interlaced", write_png(interlaced, 75, 47), {10, 5, 31, 20}, 2, {}},
      {"png outside", write_png(rgb, 75, 47), {80, 0, 10, 10}, 1, {}},
  };
  for (const auto& c : cases) {
    const std::optional<cv::Mat> ours = decode_common_picture(c.bytes, nullptr, c.shrink, c.window);
    ASSERT_TRUE(ours) << c.what;
    if (c.expected.empty()) {
      EXPECT_TRUE(ours->empty()) << c.what;
      continue;
    }
    expect_same_picture(*ours, box_average(opencv_decode(c.bytes)(c.expected), c.shrink), c.what);
  }
}
