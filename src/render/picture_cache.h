#pragma once
// Decoded still pictures, keyed by media path and shared by the preview, the export
// worker and the source canvas. Each picture is decoded once and held once: callers get
// a shared read-only handle, never a copy. Thread-safe.
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include <QImage>
#include <opencv2/core.hpp>

namespace kr {

using PicturePtr = std::shared_ptr<const cv::Mat>;

// Reads a picture file as 8-bit BGR, or BGRA when the file is an RGBA picture (the
// transparency of palette and grey-with-alpha pictures is dropped). Empty on failure.
cv::Mat read_picture_file(const std::string& path);

class PictureCache {
 public:
  // The picture of `path`, decoded on first use. nullptr when the file cannot be read;
  // a failed read is not remembered, so the next call tries again.
  PicturePtr get(const std::string& path);
  // The cached picture without decoding; nullptr when not cached.
  PicturePtr peek(const std::string& path) const;
  // Stores a picture made elsewhere (e.g. a movie's first frame for the media library).
  void put(const std::string& path, cv::Mat picture);
  void erase(const std::string& path);
  // Forgets every picture (folder scan, project open, reset). Handles already given out
  // stay valid.
  void clear();
  size_t size() const;

 private:
  struct Slot {
    std::mutex decode_mutex;  // one decode per path, even when both threads ask at once
    PicturePtr picture;
  };
  std::shared_ptr<Slot> slot(const std::string& path, bool create) const;

  mutable std::mutex mutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<Slot>> slots_;
};

// The same pixel buffer seen as a QImage (Format_BGR888 or Format_ARGB32; grey pictures
// as Format_Grayscale8). The QImage keeps the picture alive; no pixels are copied.
QImage picture_as_qimage(const PicturePtr& picture);

}  // namespace kr
