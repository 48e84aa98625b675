#include "render/picture_decode.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace kr {

namespace {

enum class Decoded { Done, Broken, LeftToOpenCv };

// OpenCV refuses pictures of more than 2^30 pixels or 2^20 on a side before decoding;
// so does this, or a forged header could make it map and fill any amount of memory.
bool acceptable_size(unsigned long w, unsigned long h) {
  return w > 0 && h > 0 && w <= (1ul << 20) && h <= (1ul << 20) && w * h <= (1ul << 30);
}

void make_picture(cv::Mat& out, int rows, int cols, int type, cv::MatAllocator* allocator) {
  if (allocator) out.allocator = allocator;
  out.create(rows, cols, type);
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
Decoded read_png(const std::vector<uchar>& bytes, cv::MatAllocator* allocator, cv::Mat& out) {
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
  if (!acceptable_size(w, h)) return Decoded::Broken;
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != static_cast<std::size_t>(w) * CV_MAT_CN(type)) png_error(png, "row size");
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

Decoded read_jpeg(const std::vector<uchar>& bytes, cv::MatAllocator* allocator, cv::Mat& out) {
  struct Reader {
    jpeg_decompress_struct cinfo{};
    JpegErrors errors{};
    ~Reader() { jpeg_destroy_decompress(&cinfo); }
  } r;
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
  if (!acceptable_size(cinfo.image_width, cinfo.image_height)) return Decoded::Broken;
  jpeg_start_decompress(&cinfo);
  if (static_cast<int>(cinfo.output_components) != CV_MAT_CN(type)) jpeg_fail(reinterpret_cast<j_common_ptr>(&cinfo));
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

std::optional<cv::Mat> decode_common_picture(const std::vector<uchar>& bytes, cv::MatAllocator* allocator) {
  cv::Mat out;
  Decoded d = Decoded::LeftToOpenCv;
  switch (picture_format(bytes.data(), bytes.size())) {
    case PictureFormat::Png: d = read_png(bytes, allocator, out); break;
    case PictureFormat::Jpeg: d = read_jpeg(bytes, allocator, out); break;
    case PictureFormat::Other: break;
  }
  if (d == Decoded::LeftToOpenCv) return std::nullopt;
  if (d == Decoded::Broken) return cv::Mat();
  return out;
}

}  // namespace kr
