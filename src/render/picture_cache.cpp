/*
 * Reads picture files into 8-bit pixels, reduced when they are too large, and keeps the results
 * within a byte budget, letting the least recently used go first. Requests go through fetch, which
 * tries the kept pictures, then the remembered failures, then a decode already running, and only
 * then reads the file itself, with the mutex released. Methods ending in _locked expect the caller
 * to hold mutex_. A picture let go while someone still holds it stays known through a weak
 * reference, so it can be found again and its bytes still count.
 */
#include "render/picture_cache.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "model/book_path.h"
#include "render/book_source.h"
#include "render/large_pages.h"
#include "render/opencv_io.h"
#include "render/picture_decode.h"
#include "render/picture_header.h"
#include "util/frame_memory.h"
#include "util/regular_file.h"

namespace kr {

namespace {

// PNG colour type 6 is RGBA; grey-with-alpha (4) and palettes with transparency (3) are
// flattened like any non-RGBA picture.
bool png_without_rgba_mode(const std::vector<uchar>& bytes) {
  // The colour type is byte 25: 8 bytes of signature, 8 of chunk length and name, 4 each of width
  // and height, then the bit depth at 24.
  if (bytes.size() < 26 || picture_format(bytes.data(), bytes.size()) != PictureFormat::Png) return false;
  return bytes[25] != 6;
}

cv::Mat to_8bit(const cv::Mat& m) {
  if (m.depth() == CV_8U) return m;
  cv::Mat out;
  out.allocator = large_page_allocator();
  // 16-bit samples are divided by 257, so 65535 becomes exactly 255; floating-point samples are
  // taken as 0 to 1. Other depths keep their values, and convertTo saturates what lies outside 0
  // to 255.
  double scale = m.depth() == CV_16U ? 1.0 / 257.0 : (m.depth() == CV_32F || m.depth() == CV_64F ? 255.0 : 1.0);
  m.convertTo(out, CV_8U, scale);
  return out;
}

}  // namespace

std::optional<FileStamp> file_stamp(const std::string& path) {
  struct stat st {};
  if (::stat(media_file_path(path).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return FileStamp{static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

namespace {

// With `shrink` above 1 only the kinds decoded here are read (see read_picture_within);
// `refused` tells the others.
cv::Mat decode_picture_bytes(const std::vector<uchar>& bytes, int shrink, bool* refused = nullptr,
                             cv::Rect window = {}) {
  if (bytes.empty()) return {};
  // Pages are large and new each time: their memory comes in 2 MB pages.
  cv::Mat raw;
  // The decoder for common kinds goes first, so the OpenCV module is loaded only for a picture it
  // does not take, and then only for a whole picture at full size.
  if (std::optional<cv::Mat> common = decode_common_picture(bytes, large_page_allocator(), shrink, window)) {
    raw = *common;
  } else if (shrink == 1 && window.empty()) {
    raw = required_opencv_codecs().decode_picture(bytes, large_page_allocator());
  } else if (refused) {
    *refused = true;
  }
  if (raw.empty()) return {};
  raw = to_8bit(raw);
  cv::Mat out;
  out.allocator = large_page_allocator();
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
}

// Bytes a pixel of the decoded picture takes: 4 for RGBA PNGs, else 3 (grey is made BGR).
int decoded_channels(const std::vector<uchar>& bytes) {
  const bool rgba_png = bytes.size() >= 26 && picture_format(bytes.data(), bytes.size()) == PictureFormat::Png &&
                        bytes[25] == 6;
  return rgba_png ? 4 : 3;
}

// The limits of decode_common_picture.
bool beyond_decoders(cv::Size size, int shrink) {
  constexpr int SIDE = 1 << 20;
  constexpr std::uint64_t HELD = std::uint64_t{1} << 30;
  // Sides are rounded up after shrinking. A 40000 x 40000 picture is 1.6 billion pixels, above
  // 2^30, but at shrink 2 it holds 400 million and passes; the limit on each side applies to the
  // unshrunk size.
  const std::uint64_t held = std::uint64_t((size.width + shrink - 1) / shrink) * ((size.height + shrink - 1) / shrink);
  return size.width > SIDE || size.height > SIDE || held > HELD;
}

std::string too_large(cv::Size size) {
  return "大きすぎます (" + std::to_string(size.width) + "×" + std::to_string(size.height) + ")";
}

}  // namespace

// Exceptions of the codecs module pass through to the caller here, while the functions that read
// files catch and report them.
cv::Mat decode_picture_bytes(const std::vector<uchar>& bytes) { return decode_picture_bytes(bytes, 1); }

// A budget of 0 means no limit, so the picture comes at full size.
cv::Mat read_picture_file(const std::string& path, const DiagnosticSink& diagnostics) {
  return read_picture_within(path, 0, diagnostics).pixels;
}

// Finds the smallest whole divisor that fits. 10000 x 8000 at 3 channels takes 240 MB; with 64 MB
// allowed, 2 gives 5000 x 4000 and 60 MB. The search ends at the longer side, where the picture is
// a single pixel.
int shrink_to_fit(cv::Size size, int channels, std::size_t max_bytes) {
  if (max_bytes == 0 || size.empty()) return 1;
  auto bytes_at = [&](int by) {
    return std::uint64_t((size.width + by - 1) / by) * std::uint64_t((size.height + by - 1) / by) * channels;
  };
  int by = 1;
  while (bytes_at(by) > max_bytes && by < std::max(size.width, size.height)) ++by;
  return by;
}

PictureRead read_picture_within(const std::string& path, std::size_t budget, const DiagnosticSink& diagnostics) {
  PictureRead read;
  // A missing file, a pipe (which would block the read for good) or a device: nothing,
  // and the renderer names the clip that shows nothing.
  if (regular_file_problem(path)) return read;
  try {
    const std::vector<uchar> bytes = read_regular_file_bytes(path, NO_SIZE_LIMIT);
    const std::optional<cv::Size> declared = declared_picture_size(bytes.data(), bytes.size());
    const int channels = decoded_channels(bytes);
    // A picture that fits the budget stays whole; one that does not is reduced to a quarter of it,
    // leaving room for others. With 400 MB, 12000 x 12000 at 3 channels (432 MB) must come under
    // 100 MB: 2 gives 108 MB, so the shrink is 3.
    const int shrink = declared && shrink_to_fit(*declared, channels, budget) > 1
                           ? shrink_to_fit(*declared, channels, budget / 4)
                           : 1;
    bool refused = false;
    // Without a window, `refused` can be set only when shrink is above 1, which needs a declared
    // size; that is why `declared` may be dereferenced below.
    read.pixels = decode_picture_bytes(bytes, shrink, &refused);
    // Refused for its size: a kind only decoded whole, or beyond what any decoder takes.
    if (read.pixels.empty() && (refused || (declared && beyond_decoders(*declared, shrink))))
      read.why = too_large(*declared);
    if (!read.pixels.empty()) read.full_size = shrink > 1 ? *declared : read.pixels.size();
  } catch (const std::exception& e) {
    report(diagnostics, Level::Info, "Picture read error: " + path + ": " + e.what());
    read.pixels.release();
  }
  return read;
}

PictureRead read_picture_part(const std::string& path, cv::Rect part, int shrink, const DiagnosticSink& diagnostics) {
  PictureRead read;
  if (part.empty()) return read;
  try {
    const std::vector<uchar> bytes = read_regular_file_bytes(path, NO_SIZE_LIMIT);
    const std::optional<cv::Size> declared = declared_picture_size(bytes.data(), bytes.size());
    if (!declared) return read;
    // `part` is in pixels of the full-size picture; what is recorded is the rectangle after
    // clipping to the declared size.
    read.part = part & cv::Rect({0, 0}, *declared);
    read.pixels = decode_picture_bytes(bytes, shrink, nullptr, read.part);
    read.full_size = *declared;
  } catch (const std::exception& e) {
    report(diagnostics, Level::Info, "Picture read error: " + path + ": " + e.what());
    read.pixels.release();
  }
  return read;
}

std::optional<std::size_t> picture_budget_for(const char* env_value, std::uint64_t physical_bytes,
                                              bool* env_rejected) {
  constexpr std::uint64_t MiB = 1024 * 1024, GiB = 1024 * MiB;
  if (env_rejected) *env_rejected = false;
  if (env_value) {
    const std::string text(env_value);
    // Nine digits at most keep the product with 1 MiB within 64 bits. "0" is accepted and gives a
    // budget under which no picture is kept.
    const bool whole = !text.empty() && text.size() <= 9 &&
                       std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    if (whole) return static_cast<std::size_t>(std::stoull(text) * MiB);
    if (env_rejected) *env_rejected = true;
  }
  if (physical_bytes == 0) return std::nullopt;
  // A quarter of the memory, at most 1 GiB: 2 GiB of memory gives 512 MiB, 8 GiB gives 1 GiB.
  return static_cast<std::size_t>(std::min(physical_bytes / 4, GiB));
}

std::size_t default_picture_budget(const DiagnosticSink& diagnostics) {
  const char* env = std::getenv("KINOROLL_CACHE_MB");
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  const std::uint64_t physical = pages > 0 && page_size > 0 ? std::uint64_t(pages) * std::uint64_t(page_size) : 0;
  bool rejected = false;
  const std::optional<std::size_t> b = picture_budget_for(env, physical, &rejected);
  if (rejected)
    report(diagnostics, Level::Warning,
           "KINOROLL_CACHE_MB=" + std::string(env) + " is not a whole number of megabytes; the default is used");
  return b.value_or(std::size_t(512) * 1024 * 1024);  // memory size unknown
}

// The default reader copies diagnostics_ and budget_, so both must be initialised before read_.
// Its BookShelf is shared by the copies of the reader and lives as long as they do. A decoder
// passed in gets no budget, and its pictures are never marked as reduced.
PictureCache::PictureCache(std::size_t budget_bytes, Decoder decode, DiagnosticSink diagnostics)
    : budget_(budget_bytes),
      diagnostics_(std::move(diagnostics)),
      read_(decode ? Reader([decode = std::move(decode)](const std::string& path) {
              cv::Mat pixels = decode(path);
              return PictureRead{pixels, pixels.size(), {}, {}};
            })
                   : Reader([sink = diagnostics_, budget = budget_, shelf = std::make_shared<BookShelf>()](
                                const std::string& path) {
                       const std::optional<BookPage> page = book_page_of(path);
                       if (!page) return read_picture_within(path, budget, sink);
                       std::string error;
                       cv::Mat picture = shelf->read_page(*page, budget, error);
                       if (!error.empty()) report(sink, Level::Warning, error);
                       return PictureRead{picture, picture.size(), {}, {}};
                     })) {}

PicturePtr PictureCache::find_locked(const std::string& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return nullptr;
  if (it->second.kept) {
    recency_.splice(recency_.begin(), recency_, it->second.recency);
    return it->second.kept;
  }
  PicturePtr alive = it->second.seen.lock();
  if (!alive) {
    entries_.erase(it);
    return nullptr;
  }
  // This erases and remakes the entry, so `it` is no longer valid afterwards; `alive` keeps the
  // pixels through it.
  admit_locked(path, alive);  // still on show somewhere: the same copy, kept again
  return alive;
}

void PictureCache::admit_locked(const std::string& path, const PicturePtr& picture) {
  // An older picture under this path goes first, so its bytes and its place in recency_ are not
  // counted twice.
  forget_locked(path);
  Entry& e = entries_[path];
  e.seen = picture;
  e.bytes = picture->total() * picture->elemSize();
  if (e.bytes > budget_) return;  // used by whoever asked, never kept
  e.kept = picture;
  recency_.push_front(path);
  e.recency = recency_.begin();
  bytes_kept_ += e.bytes;
  // The newcomer is at the front and one entry is spared, so it stays even when pictures held
  // elsewhere fill the budget.
  make_room_locked(0, 1);
}

std::size_t PictureCache::bytes_in_memory_locked() const {
  std::size_t total = bytes_kept_;
  for (const auto& [path, e] : entries_)
    if (!e.kept && !e.seen.expired()) total += e.bytes;
  return total;
}

// Lets the oldest go until `extra` more bytes fit or only `keep` remain. With a budget of 100, two
// kept pictures of 40 and 30 extra, one goes: 40 + 30 fits.
void PictureCache::make_room_locked(std::size_t extra, std::size_t keep) {
  std::size_t total = bytes_in_memory_locked();
  bool freed = false;
  while (total + extra > budget_ && recency_.size() > keep) {
    auto it = entries_.find(recency_.back());
    // Letting go of a picture someone still holds frees nothing, but it must go too.
    const bool frees = it->second.kept.use_count() == 1;
    // Read before let_go_locked, which may erase the entry.
    const std::size_t bytes = it->second.bytes;
    let_go_locked(it);
    if (frees) total -= bytes, freed = true;
  }
  if (freed) return_free_memory();
}

// Keeps three things in step: an entry with `kept` set has its path in recency_ and its bytes in
// bytes_kept_. The entry itself stays while someone holds the picture, so that its memory is still
// counted.
void PictureCache::let_go_locked(std::unordered_map<std::string, Entry>::iterator it) {
  Entry& e = it->second;
  if (e.kept) {
    bytes_kept_ -= e.bytes;
    recency_.erase(e.recency);
    e.kept.reset();
  }
  if (e.seen.expired()) entries_.erase(it);
}

void PictureCache::forget_locked(const std::string& path) {
  auto it = entries_.find(path);
  if (it == entries_.end()) return;
  // Dropping the weak reference first makes the entry go even when someone holds the picture, so a
  // later request cannot find the old copy.
  it->second.seen.reset();
  let_go_locked(it);
}

PicturePtr PictureCache::get(const std::string& path) { return fetch(path, path, read_); }

PicturePtr PictureCache::get_part(const std::string& path, cv::Rect part, int shrink) {
  if (book_page_of(path)) return nullptr;
  // A part lies in the same maps as whole pictures under a longer key, such as the path, a newline
  // and "0,0,512x512/2", so each part and shrink is kept separately.
  const std::string key = path + "\n" + std::to_string(part.x) + "," + std::to_string(part.y) + "," +
                          std::to_string(part.width) + "x" + std::to_string(part.height) + "/" +
                          std::to_string(shrink);
  return fetch(key, path, [&](const std::string&) { return read_picture_part(path, part, shrink, diagnostics_); });
}

PicturePtr PictureCache::fetch(const std::string& key, const std::string& file, const Reader& read) {
  std::unique_lock lock(mutex_);
  if (PicturePtr found = find_locked(key)) return found;
  if (auto it = unreadable_.find(key); it != unreadable_.end()) {
    const std::optional<FileStamp> now = file_stamp(file);
    // A file that has changed or vanished since the failure is tried again.
    if (now && it->second.stamp == *now) return nullptr;  // failed before, and the file is as it was
    unreadable_.erase(it);
  }
  if (auto it = decoding_.find(key); it != decoding_.end()) {
    std::shared_future<PicturePtr> pending = it->second;
    // Must be released before waiting: the decoding thread needs the mutex to finish.
    lock.unlock();
    return pending.get();
  }
  std::promise<PicturePtr> promise;
  decoding_.emplace(key, promise.get_future().share());
  // Room for what is being decoded, guessed from the largest picture so far, so the
  // budget holds while the decode runs too.
  make_room_locked(largest_ * decoding_.size(), 0);
  // Compared after the decode to tell whether clear() ran meanwhile; if so the result still goes
  // to those who asked but is not remembered.
  const std::uint64_t generation = generation_;
  lock.unlock();

  // Taken before reading, so a file replaced during the decode differs from the stamp and a
  // failure is not held against the new version.
  const std::optional<FileStamp> stamp = file_stamp(file);  // of the version decoded
  PicturePtr picture;
  PictureRead got;
  try {
    got = read(file);
    if (!got.pixels.empty()) {
      FlatTiles flat = find_flat_tiles(got.pixels);
      picture = std::make_shared<const DecodedPicture>(std::move(got.pixels), std::move(flat), got.full_size, got.part);
    }
  } catch (const std::exception& e) {
    // The failure ends here with a null picture, so the promise below is still fulfilled and
    // waiting threads are released.
    report(diagnostics_, Level::Info, "Picture read error: " + file + ": " + e.what());
  }

  lock.lock();
  // Done under the same lock as the admission below, so no other thread can find the key in
  // neither map and decode it again.
  decoding_.erase(key);
  if (!picture && stamp && generation == generation_)
    unreadable_[key] = {*stamp, got.why.empty() ? WHY_NOT_A_PICTURE : got.why};
  if (picture) largest_ = std::max(largest_, picture->total() * picture->elemSize());
  if (picture && generation == generation_) admit_locked(key, picture);
  lock.unlock();
  promise.set_value(picture);
  return picture;
}

// Gives no reason for a path that has not failed, or whose file has changed since it did.
std::optional<std::string> PictureCache::unreadable_reason(const std::string& path) {
  const std::optional<FileStamp> now = file_stamp(path);
  if (!now) return WHY_NO_FILE;
  std::lock_guard lock(mutex_);
  const auto it = unreadable_.find(path);
  if (it == unreadable_.end() || !(it->second.stamp == *now)) return std::nullopt;
  return it->second.why;
}

// Does not decode, but counts as a use: the picture moves to the front, and one let go but still
// held is kept again.
PicturePtr PictureCache::peek(const std::string& path) {
  std::lock_guard lock(mutex_);
  return find_locked(path);
}

// An empty picture removes the entry. A failure noted earlier for the path does no harm, since
// fetch looks among the pictures first.
PicturePtr PictureCache::put(const std::string& path, cv::Mat picture) {
  std::lock_guard lock(mutex_);
  if (picture.empty()) {
    forget_locked(path);
    return nullptr;
  }
  auto shared = std::make_shared<const DecodedPicture>(std::move(picture));
  admit_locked(path, shared);
  return shared;
}

void PictureCache::erase(const std::string& path) {
  std::lock_guard lock(mutex_);
  forget_locked(path);
  // Forgetting the failure too lets the next request read the file again even if it is unchanged.
  unreadable_.erase(path);
}

void PictureCache::clear() {
  std::lock_guard lock(mutex_);
  entries_.clear();
  unreadable_.clear();
  recency_.clear();
  bytes_kept_ = 0;
  // Decodes still running belong to the old generation and will not be admitted when they finish.
  ++generation_;
}

std::size_t PictureCache::size() const {
  std::lock_guard lock(mutex_);
  // Counts the kept pictures only, not those let go and still held elsewhere.
  return recency_.size();
}

std::size_t PictureCache::bytes_kept() const {
  std::lock_guard lock(mutex_);
  return bytes_kept_;
}

QImage picture_as_qimage(const std::shared_ptr<const cv::Mat>& picture) {
  if (!picture || picture->empty() || picture->depth() != CV_8U) return {};
  QImage::Format format;
  switch (picture->channels()) {
    case 1: format = QImage::Format_Grayscale8; break;
    case 3: format = QImage::Format_BGR888; break;
    case 4: format = QImage::Format_ARGB32; break;  // bytes B, G, R, A on little-endian
    default: return {};
  }
  using Kept = std::shared_ptr<const cv::Mat>;
  // The QImage uses the pixels in place. This extra reference, deleted by its cleanup function,
  // keeps them alive even if the cache lets the picture go first.
  auto* keep = new Kept(picture);
  return QImage(picture->data, picture->cols, picture->rows, static_cast<qsizetype>(picture->step),
                format, [](void* p) { delete static_cast<Kept*>(p); }, keep);
}

}  // namespace kr
