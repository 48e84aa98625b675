#include "render/picture_cache.h"

#include <fstream>
#include <iostream>
#include <iterator>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace kr {

namespace {

// PNG colour type 6 is RGBA; grey-with-alpha (4) and palettes with transparency (3) are
// flattened like any non-RGBA picture.
bool png_without_rgba_mode(const std::vector<uchar>& bytes) {
  static const uchar sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  if (bytes.size() < 26 || !std::equal(sig, sig + 8, bytes.begin())) return false;
  return bytes[25] != 6;
}

cv::Mat to_8bit(const cv::Mat& m) {
  if (m.depth() == CV_8U) return m;
  cv::Mat out;
  double scale = m.depth() == CV_16U ? 1.0 / 257.0 : (m.depth() == CV_32F || m.depth() == CV_64F ? 255.0 : 1.0);
  m.convertTo(out, CV_8U, scale);
  return out;
}

}  // namespace

cv::Mat read_picture_file(const std::string& path) {
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {};
    std::vector<uchar> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return {};
    cv::Mat raw = cv::imdecode(bytes, cv::IMREAD_UNCHANGED);
    if (raw.empty()) return {};
    raw = to_8bit(raw);
    cv::Mat out;
    switch (raw.channels()) {
      case 1: cv::cvtColor(raw, out, cv::COLOR_GRAY2BGR); break;
      case 3: out = raw; break;
      case 4:
        if (png_without_rgba_mode(bytes)) cv::cvtColor(raw, out, cv::COLOR_BGRA2BGR);
        else out = raw;
        break;
      default: return {};
    }
    return out;
  } catch (const std::exception& e) {
    std::cout << "Picture read error: " << path << ": " << e.what() << "\n";
    return {};
  }
}

std::shared_ptr<PictureCache::Slot> PictureCache::slot(const std::string& path, bool create) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = slots_.find(path);
  if (it != slots_.end()) return it->second;
  if (!create) return nullptr;
  auto s = std::make_shared<Slot>();
  slots_.emplace(path, s);
  return s;
}

PicturePtr PictureCache::get(const std::string& path) {
  auto s = slot(path, true);
  std::lock_guard<std::mutex> lock(s->decode_mutex);
  if (!s->picture) {
    cv::Mat pic = read_picture_file(path);
    if (!pic.empty()) s->picture = std::make_shared<const cv::Mat>(std::move(pic));
  }
  return s->picture;
}

PicturePtr PictureCache::peek(const std::string& path) const {
  auto s = slot(path, false);
  if (!s) return nullptr;
  std::lock_guard<std::mutex> lock(s->decode_mutex);
  return s->picture;
}

void PictureCache::put(const std::string& path, cv::Mat picture) {
  auto s = slot(path, true);
  std::lock_guard<std::mutex> lock(s->decode_mutex);
  s->picture = picture.empty() ? nullptr : std::make_shared<const cv::Mat>(std::move(picture));
}

void PictureCache::erase(const std::string& path) {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.erase(path);
}

void PictureCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  slots_.clear();
}

size_t PictureCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  size_t n = 0;
  for (auto& [path, s] : slots_) {
    std::lock_guard<std::mutex> l(s->decode_mutex);
    if (s->picture) ++n;
  }
  return n;
}

QImage picture_as_qimage(const PicturePtr& picture) {
  if (!picture || picture->empty() || picture->depth() != CV_8U) return {};
  QImage::Format format;
  switch (picture->channels()) {
    case 1: format = QImage::Format_Grayscale8; break;
    case 3: format = QImage::Format_BGR888; break;
    case 4: format = QImage::Format_ARGB32; break;  // bytes B, G, R, A on little-endian
    default: return {};
  }
  auto* keep = new PicturePtr(picture);
  return QImage(picture->data, picture->cols, picture->rows, static_cast<qsizetype>(picture->step),
                format, [](void* p) { delete static_cast<PicturePtr*>(p); }, keep);
}

}  // namespace kr
