#pragma once
// OpenCV's picture and movie codecs. Debian's build of them brings some 240 libraries
// (GDAL, GStreamer, DICOM...) that take a quarter of a second to load at every start, so
// they live in a module of their own (libkinoroll_opencv_io.so), loaded the first time a
// movie, or a picture that is neither PNG nor JPEG, needs them. A project of pages
// starts, and starts exporting, without them.
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>  // the CAP_PROP_* numbers only; nothing here links videoio

namespace kr {

// A movie opened for decoding: OpenCV's VideoCapture, inside the module.
class MovieReader {
 public:
  virtual ~MovieReader() = default;
  // With the FFmpeg back-end where OpenCV has one; false when the file cannot be read.
  virtual bool open(const std::string& path) = 0;
  virtual bool is_open() const = 0;
  virtual double get(int property) const = 0;  // a cv::CAP_PROP_* value
  virtual bool set(int property, double value) = 0;
  virtual bool read(cv::Mat& frame) = 0;
  virtual void release() = 0;
};

// What the module offers. Its functions may throw cv::Exception like the calls they wrap.
struct OpenCvCodecs {
  // cv::imdecode(bytes, IMREAD_UNCHANGED) into a Mat made with `allocator` (null: the usual).
  cv::Mat (*decode_picture)(const std::vector<uchar>& bytes, cv::MatAllocator* allocator);
  // cv::haveImageReader: whether the file's beginning is that of a picture OpenCV reads.
  bool (*can_read_picture)(const std::string& path);
  // cv::imencode(".png", ...).
  bool (*encode_png)(const cv::Mat& picture, std::vector<uchar>& out);
  std::unique_ptr<MovieReader> (*new_movie_reader)();
};

// The module, loaded once on first call (from any thread); null when it cannot be
// loaded, with the reason in `error`.
const OpenCvCodecs* opencv_codecs(std::string* error = nullptr);
// The same, throwing std::runtime_error with the reason when the module cannot be loaded.
const OpenCvCodecs& required_opencv_codecs();

// A movie decoder as the renderer holds it: closed until opened, and closed for good
// when the codecs module cannot be loaded.
class MovieCapture {
 public:
  bool open(const std::string& path);
  bool isOpened() const { return reader_ && reader_->is_open(); }
  double get(int property) const { return reader_ ? reader_->get(property) : 0.0; }
  bool set(int property, double value) { return reader_ && reader_->set(property, value); }
  bool read(cv::Mat& frame) { return reader_ && reader_->read(frame); }
  void release() {
    if (reader_) reader_->release();
  }

 private:
  std::unique_ptr<MovieReader> reader_;
};

}  // namespace kr
