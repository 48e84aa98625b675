#include "render/picture_decode.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstdint>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace kr {

namespace {

enum class Decoded { Done, Broken, LeftToOpenCv };

// Sums of blocks this wide stay within 32 bits.
constexpr int MAX_SHRINK = 4096;


void make_picture(cv::Mat& out, int rows, int cols, int type, cv::MatAllocator* allocator) {
  if (allocator) out.allocator = allocator;
  out.create(rows, cols, type);
}

int shrunk_side(unsigned long side, int by) { return static_cast<int>((side + by - 1) / by); }

// OpenCV refuses pictures of more than 2^30 pixels or 2^20 on a side before decoding;
// so does this, or a forged header could make it map and fill any amount of memory. A
// picture shrunk while it is decoded is held only at its shrunk size.
bool acceptable_size(unsigned long w, unsigned long h, int shrink = 1) {
  if (w == 0 || h == 0 || w > (1ul << 20) || h > (1ul << 20)) return false;
  const unsigned long held_w = shrunk_side(w, shrink), held_h = shrunk_side(h, shrink);
  return held_w * held_h <= (1ul << 30);
}

// Rows of a picture handed in one at a time from the top; of those inside `window`, the
// window's pixels are averaged in blocks of by x by into a picture `by` times smaller on
// each side (the last block of a row or a column may be narrower). Made before a
// decoder's jump point and started after it, so a failed decode still frees it.
class BoxShrink {
 public:
  // `cols`: the pixels of a row as the decoder writes it, at least the window's right end.
  void start(int cols, cv::Rect window, int type, int by, cv::MatAllocator* allocator, cv::Mat& out) {
    window_ = window;
    cn_ = CV_MAT_CN(type);
    by_ = by;
    out_ = &out;
    row_.assign(static_cast<std::size_t>(cols) * cn_, 0);
    sums_.assign(static_cast<std::size_t>(shrunk_side(window.width, by)) * cn_, 0);
    make_picture(out, shrunk_side(window.height, by), shrunk_side(window.width, by), type, allocator);
  }
  uchar* row() { return row_.data(); }
  // How many rows from the top the decoder has to hand in.
  int rows_wanted() const { return window_.br().y; }
  // The row written to row() is added in.
  void add_row() {
    const int y = next_row_++;
    if (y < window_.y || y >= window_.br().y) return;
    switch (cn_) {
      case 1: sum_row<1>(); break;
      case 3: sum_row<3>(); break;
      default: sum_row<4>(); break;
    }
    if (++block_rows_ == by_ || y + 1 == window_.br().y) emit_row();
  }

 private:
  template <int CN>
  void sum_row() {
    const uchar* px = row_.data() + static_cast<std::size_t>(window_.x) * CN;
    std::uint32_t* sum = sums_.data();
    for (int x = 0; x < window_.width; x += by_, sum += CN) {
      const int end = std::min(window_.width, x + by_);
      for (int i = x; i < end; ++i, px += CN)
        for (int c = 0; c < CN; ++c) sum[c] += px[c];
    }
  }
  void emit_row() {
    uchar* out = out_->ptr<uchar>(out_row_++);
    for (int ox = 0; ox < out_->cols; ++ox) {
      const std::uint32_t n = static_cast<std::uint32_t>(std::min(by_, window_.width - ox * by_) * block_rows_);
      for (int c = 0; c < cn_; ++c) {
        std::uint32_t& sum = sums_[static_cast<std::size_t>(ox) * cn_ + c];
        out[ox * cn_ + c] = static_cast<uchar>((sum + n / 2) / n);
        sum = 0;
      }
    }
    block_rows_ = 0;
  }

  cv::Rect window_;
  int cn_ = 0, by_ = 1;
  int next_row_ = 0, block_rows_ = 0, out_row_ = 0;
  cv::Mat* out_ = nullptr;
  std::vector<uchar> row_;
  std::vector<std::uint32_t> sums_;
};

// The part of a picture of w x h to decode: `window` within it, or all of it when empty.
cv::Rect part_of(cv::Rect window, unsigned long w, unsigned long h) {
  const cv::Rect all(0, 0, static_cast<int>(w), static_cast<int>(h));
  return window.empty() ? all : window & all;
}

// --- PNG ------------------------------------------------------------------------------

struct PngInput {
  const uchar* at;
  std::size_t left;
};

void png_read_bytes(png_structp png, png_bytep out, std::size_t n) {
  auto* in = static_cast<PngInput*>(png_get_io_ptr(png));
  if (n > in->left) png_error(png, "unexpected end of data");
  std::memcpy(out, in->at, n);
  in->at += n;
  in->left -= n;
}

// libpng's complaints are not printed: a broken picture is reported by its reader.
void png_quiet(png_structp, png_const_charp) {}
[[noreturn]] void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

// The transformations OpenCV asks libpng for, for the kinds handled here; libpng's
// errors come back through longjmp to this frame, which holds no C++ object made after
// the jump point.
Decoded read_png(const std::vector<uchar>& bytes, cv::MatAllocator* allocator, int shrink, cv::Rect window,
                 cv::Mat& out) {
  struct Reader {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    ~Reader() { png_destroy_read_struct(&png, &info, nullptr); }
  } r;
  if (!r.info) return Decoded::Broken;
  png_structp png = r.png;
  png_infop info = r.info;
  PngInput in{bytes.data(), bytes.size()};
  std::vector<png_bytep> rows;
  BoxShrink box;
  if (setjmp(png_jmpbuf(png))) {
    out.release();
    return Decoded::Broken;
  }
  png_set_read_fn(png, &in, png_read_bytes);
  png_read_info(png, info);
  png_uint_32 w = 0, h = 0;
  int depth = 0, colour = 0;
  png_get_IHDR(png, info, &w, &h, &depth, &colour, nullptr, nullptr, nullptr);
  const bool keyed = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  int type = -1;
  if (colour == PNG_COLOR_TYPE_RGB && depth == 8 && !keyed) {
    type = CV_8UC3;
    png_set_bgr(png);
  } else if (colour == PNG_COLOR_TYPE_RGB_ALPHA && depth == 8) {
    type = CV_8UC4;
    png_set_bgr(png);
  } else if (colour == PNG_COLOR_TYPE_PALETTE && !keyed) {
    type = CV_8UC3;
    png_set_palette_to_rgb(png);
    png_set_bgr(png);
  } else if (colour == PNG_COLOR_TYPE_GRAY && depth <= 8 && !keyed) {
    type = CV_8UC1;
    if (depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  }
  if (type < 0) return Decoded::LeftToOpenCv;
  if (!acceptable_size(w, h, shrink)) return Decoded::Broken;
  const bool interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
  const bool by_rows = shrink > 1 || !window.empty();
  // A part of an interlaced picture needs the whole picture.
  if (by_rows && interlaced && !window.empty()) return Decoded::Broken;
  if (!by_rows) png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * CV_MAT_CN(type)) png_error(png, "row size");
  if (by_rows) {
    // Without interlace handling libpng hands out the first pass as a picture of its own.
    const unsigned long cols = interlaced ? PNG_PASS_COLS(w, 0) : w, rows_in = interlaced ? PNG_PASS_ROWS(h, 0) : h;
    const cv::Rect part = part_of(window, cols, rows_in);
    if (part.empty()) return Decoded::Broken;
    // libpng writes whole rows even of the first pass.
    box.start(static_cast<int>(w), part, type, interlaced ? (shrink + 7) / 8 : shrink, allocator, out);
    for (int y = 0; y < box.rows_wanted(); ++y) {
      png_read_row(png, box.row(), nullptr);
      box.add_row();
    }
    return Decoded::Done;  // what follows is not needed
  }
  make_picture(out, static_cast<int>(h), static_cast<int>(w), type, allocator);
  rows.resize(h);
  for (png_uint_32 y = 0; y < h; ++y) rows[y] = out.ptr<uchar>(static_cast<int>(y));
  png_read_image(png, rows.data());
  png_read_end(png, nullptr);
  return Decoded::Done;
}

// --- JPEG -----------------------------------------------------------------------------

struct JpegErrors {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

[[noreturn]] void jpeg_fail(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<JpegErrors*>(cinfo->err)->jump, 1); }
// Warnings (a stream cut short, say) are not errors: the picture is used as far as it
// goes, as OpenCV does; they are just not printed.
void jpeg_quiet(j_common_ptr) {}

Decoded read_jpeg(const std::vector<uchar>& bytes, cv::MatAllocator* allocator, int shrink, cv::Rect window,
                  cv::Mat& out) {
  struct Reader {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    ~Reader() { jpeg_destroy_decompress(&cinfo); }
  } r;
  BoxShrink box;
  jpeg_decompress_struct& cinfo = r.cinfo;
  cinfo.err = jpeg_std_error(&r.errors.mgr);
  r.errors.mgr.error_exit = jpeg_fail;
  r.errors.mgr.output_message = jpeg_quiet;
  if (setjmp(r.errors.jump)) {
    out.release();
    return Decoded::Broken;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  if (jpeg_read_header(&cinfo, TRUE) != JPEG_HEADER_OK) return Decoded::Broken;
  int type = -1;
  if (cinfo.num_components == 3) {
    type = CV_8UC3;
    cinfo.out_color_space = JCS_EXT_BGR;
    cinfo.out_color_components = 3;
  } else if (cinfo.num_components == 1) {
    type = CV_8UC1;
    cinfo.out_color_space = JCS_GRAYSCALE;
    cinfo.out_color_components = 1;
  }
  if (type < 0) return Decoded::LeftToOpenCv;
  if (!acceptable_size(cinfo.image_width, cinfo.image_height, shrink)) return Decoded::Broken;
  const bool by_rows = shrink > 1 || !window.empty();
  if (shrink > 1 && window.empty()) {
    // libjpeg scales by M/8 while it decodes; the rest is averaged below. A part is
    // averaged whole, so its blocks fall exactly where they are asked for.
    cinfo.scale_num = static_cast<unsigned>(std::max(1, 8 / shrink));
    cinfo.scale_denom = 8;
  }
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_components) != CV_MAT_CN(type)) jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
  if (by_rows) {
    const int num = static_cast<int>(cinfo.scale_num * 8 / cinfo.scale_denom);  // eighths
    const int rest = (shrink * num + 7) / 8;
    const cv::Rect part = part_of(window, cinfo.output_width, cinfo.output_height);
    if (part.empty()) return Decoded::Broken;
    box.start(static_cast<int>(cinfo.output_width), part, type, rest, allocator, out);
    for (int y = 0; y < box.rows_wanted(); ++y) {
      JSAMPROW row = box.row();
      jpeg_read_scanlines(&cinfo, &row, 1);
      box.add_row();
    }
    jpeg_abort_decompress(&cinfo);  // what follows is not needed
    return Decoded::Done;
  }
  make_picture(out, static_cast<int>(cinfo.output_height), static_cast<int>(cinfo.output_width), type, allocator);
  for (int y = 0; y < out.rows; ++y) {
    JSAMPROW row = out.ptr<uchar>(y);
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  return Decoded::Done;
}

}  // namespace

PictureFormat picture_format(const uchar* bytes, std::size_t size) {
  static const uchar png_sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (size >= 8 && std::memcmp(bytes, png_sig, 8) == 0) return PictureFormat::Png;
  if (size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF) return PictureFormat::Jpeg;
  return PictureFormat::Other;
}

std::optional<cv::Mat> decode_common_picture(const std::vector<uchar>& bytes, cv::MatAllocator* allocator,
                                             int shrink, cv::Rect window) {
  shrink = std::clamp(shrink, 1, MAX_SHRINK);
  cv::Mat out;
  Decoded d = Decoded::LeftToOpenCv;
  switch (picture_format(bytes.data(), bytes.size())) {
    case PictureFormat::Png: d = read_png(bytes, allocator, shrink, window, out); break;
    case PictureFormat::Jpeg: d = read_jpeg(bytes, allocator, shrink, window, out); break;
    case PictureFormat::Other: break;
  }
  if (d == Decoded::LeftToOpenCv) return std::nullopt;
  if (d == Decoded::Broken) return cv::Mat();
  return out;
}

}  // namespace kr
