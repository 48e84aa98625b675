// The module behind render/opencv_io.h: the only code that links OpenCV's imgcodecs and
// videoio. Loaded by the program on first use.
#include <filesystem>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>
#include <opencv2/videoio/registry.hpp>

#include "render/opencv_io.h"

namespace {

class VideoCaptureReader final : public kr::MovieReader {
 public:
  bool open(const std::string& path) override {
    cap_.release();
    // FFmpeg seeks by frame reliably and reads every movie kind the library lists. A
    // file it refuses is broken; handing that to the other back-ends (GStreamer) only
    // costs time, so they are used only where OpenCV has no FFmpeg back-end.
    std::error_code ec;
    if (cv::videoio_registry::hasBackend(cv::CAP_FFMPEG)) cap_.open(path, cv::CAP_FFMPEG);
    else if (std::filesystem::is_regular_file(path, ec)) cap_.open(path);
    return cap_.isOpened();
  }
  bool is_open() const override { return cap_.isOpened(); }
  double get(int property) const override { return cap_.get(property); }
  bool set(int property, double value) override { return cap_.set(property, value); }
  bool read(cv::Mat& frame) override { return cap_.read(frame); }
  void release() override { cap_.release(); }

 private:
  cv::VideoCapture cap_;
};

cv::Mat decode_picture(const std::vector<uchar>& bytes, cv::MatAllocator* allocator) {
  cv::Mat picture;
  if (allocator) picture.allocator = allocator;
  cv::imdecode(bytes, cv::IMREAD_UNCHANGED, &picture);
  return picture;
}

bool can_read_picture(const std::string& path) { return cv::haveImageReader(path); }

bool encode_png(const cv::Mat& picture, std::vector<uchar>& out) { return cv::imencode(".png", picture, out); }

std::unique_ptr<kr::MovieReader> new_movie_reader() { return std::make_unique<VideoCaptureReader>(); }

const kr::OpenCvCodecs CODECS{decode_picture, can_read_picture, encode_png, new_movie_reader};

}  // namespace

extern "C" __attribute__((visibility("default"))) const kr::OpenCvCodecs* kinoroll_opencv_codecs() { return &CODECS; }
