#pragma once
// Decoded still pictures, keyed by media path and shared by the preview, the export
// worker and the source canvas. Each picture is decoded once and held once: callers get
// a shared read-only handle, never a copy. Thread-safe.
//
// Memory is bounded by a byte budget: the most recently used pictures are kept, the
// least recently used are let go beyond it. The budget covers every decoded picture the
// cache knows of: kept, still used by a caller, or being decoded. Letting go only drops
// the cache's own handle, so a picture a frame or a canvas still uses stays valid, and
// while anyone holds it, asking for it again finds that same copy instead of decoding a
// second one.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <future>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include <QImage>
#include <opencv2/core.hpp>

#include "render/flat_tiles.h"
#include "util/diagnostics.h"

namespace kr {

// A decoded picture, with its tiles of one colour for the camera crop to skip. A picture
// too large for the cache's budget is held shrunk, and a part of it may be held at more
// detail (see PictureCache::get_part): `full_size` is the size of the file's picture, in
// whose pixels clip regions and the source canvas count, and `part` what these pixels
// show of it.
struct DecodedPicture : cv::Mat {
  explicit DecodedPicture(cv::Mat pixels, FlatTiles flat_tiles = {}, cv::Size full = {}, cv::Rect shows = {})
      : cv::Mat(std::move(pixels)),
        flat(std::move(flat_tiles)),
        full_size(full.empty() ? size() : full),
        part(shows.empty() ? cv::Rect({0, 0}, full_size) : shows) {}
  bool shrunk() const { return part.size() != size(); }
  FlatTiles flat;  // empty for pictures put in from elsewhere
  cv::Size full_size;
  cv::Rect part;
};

using PicturePtr = std::shared_ptr<const DecodedPicture>;

// A picture file's bytes decoded as 8-bit BGR, or BGRA when the file is an RGBA picture
// (the transparency of palette and grey-with-alpha pictures is dropped). Empty when
// they are not a picture; may throw what OpenCV's decoders throw.
cv::Mat decode_picture_bytes(const std::vector<uchar>& bytes);

// Reads a picture file as decode_picture_bytes decodes it. Empty on failure; the
// decoder's own complaint goes to `diagnostics`.
cv::Mat read_picture_file(const std::string& path, const DiagnosticSink& diagnostics = {});

// What the user is told about a picture that cannot be read.
inline constexpr const char* WHY_NOT_A_PICTURE = "画像として読めません";
inline constexpr const char* WHY_NO_FILE = "ファイルが見つかりません";

// A picture file as the cache holds it: its pixels (shrunk when the whole picture would
// not fit the budget), the size of the whole picture, and, when there are no pixels,
// why (in the user's words; empty: not a picture).
struct PictureRead {
  cv::Mat pixels;
  cv::Size full_size;
  std::string why;
  cv::Rect part;  // what the pixels show of the whole picture; empty: all of it
};

// By how much a picture of `size` with `channels` bytes a pixel is shrunk on each side so
// it takes at most `max_bytes` (1: it fits as it is; 0 bytes: no limit).
int shrink_to_fit(cv::Size size, int channels, std::size_t max_bytes);

// Reads a picture file whole when its pixels fit `budget` bytes (0: no limit), else
// shrunk while it is decoded to a quarter of the budget, so one huge picture leaves room
// for others. PNG and JPEG pictures are shrunk; other kinds that large are refused, as
// their decoders would hold the whole picture.
PictureRead read_picture_within(const std::string& path, std::size_t budget, const DiagnosticSink& diagnostics = {});

// `part` of the picture file at `path` (in its pixels), shrunk by `shrink` while it is
// decoded; PNG and JPEG pictures only (not interlaced PNGs), no pixels for the others.
PictureRead read_picture_part(const std::string& path, cv::Rect part, int shrink,
                              const DiagnosticSink& diagnostics = {});

// What tells one version of a file from another: its size and modification time.
struct FileStamp {
  std::uint64_t size = 0;
  std::int64_t mtime_s = 0, mtime_ns = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of a regular file (for a page of a book, of the book); nothing when there is none.
std::optional<FileStamp> file_stamp(const std::string& path);

// The budget for `KINOROLL_CACHE_MB` set to `env_value` (null: not set) on a machine
// with `physical_bytes` of memory: the variable's whole number of megabytes (0 keeps
// nothing), else a quarter of the memory, at most 1 GiB. Nothing when the variable
// holds anything but a whole number.
std::optional<std::size_t> picture_budget_for(const char* env_value, std::uint64_t physical_bytes,
                                              bool* env_rejected = nullptr);
// That budget for this machine and environment now (a rejected variable is reported).
std::size_t default_picture_budget(const DiagnosticSink& diagnostics = {});

class PictureCache {
 public:
  using Decoder = std::function<cv::Mat(const std::string& path)>;
  using Reader = std::function<PictureRead(const std::string& path)>;

  // Without a decoder, files are read with read_picture_within the budget and pages of
  // books from a BookShelf of the cache's own (a PDF page drawn within the budget); a page that
  // cannot be read is told to `diagnostics` as a warning. A decoder that throws is
  // reported to `diagnostics` and counts as a failed read.
  explicit PictureCache(std::size_t budget_bytes = default_picture_budget(), Decoder decode = {},
                        DiagnosticSink diagnostics = {});

  // The picture of `path`, decoded on first use. Two threads asking for a picture that
  // is being decoded wait for that one decode. nullptr when the file cannot be read; a
  // file that failed is read again once it has changed (size or modification time), so
  // a broken page on show costs one decode, not one per frame, and a mended one appears.
  PicturePtr get(const std::string& path);
  // `part` of the picture of `path` (in the whole picture's pixels) at 1/`shrink` of
  // its detail, read from the file on first use and kept like any picture: for a picture
  // held shrunk, the detail a region shown large needs. nullptr when the part cannot be
  // read so (see read_picture_part; pages of books never are).
  PicturePtr get_part(const std::string& path, cv::Rect part, int shrink);
  // Why the picture of `path` cannot be shown, in the user's words: the file is missing,
  // or it failed to decode as it is now. Nothing while it may still be read.
  std::optional<std::string> unreadable_reason(const std::string& path);
  // The picture without decoding; nullptr when neither kept nor held by anyone.
  PicturePtr peek(const std::string& path);
  // Stores a picture made elsewhere (e.g. a movie's first frame for the media library)
  // and returns the handle (kept only when it fits the budget, like any picture).
  PicturePtr put(const std::string& path, cv::Mat picture);
  void erase(const std::string& path);
  // Forgets every picture (folder scan, project open, reset). Handles already given out
  // stay valid.
  void clear();

  std::size_t size() const;        // pictures kept
  std::size_t bytes_kept() const;  // their pixel bytes
  std::size_t budget() const { return budget_; }

 private:
  struct Entry {
    PicturePtr kept;                           // null once let go
    std::weak_ptr<const DecodedPicture> seen;  // the copy in use, kept or not
    std::size_t bytes = 0;
    std::list<std::string>::iterator recency;  // valid while kept
  };

  // The picture under `key`, read from `file` by `read` unless it is at hand.
  PicturePtr fetch(const std::string& key, const std::string& file, const Reader& read);
  PicturePtr find_locked(const std::string& path);
  void admit_locked(const std::string& path, const PicturePtr& picture);
  void let_go_locked(std::unordered_map<std::string, Entry>::iterator it);
  void forget_locked(const std::string& path);
  std::size_t bytes_in_memory_locked() const;
  // Lets go of the least recently used (all but `keep` of the most recent) until the
  // pictures in memory and `extra` bytes fit the budget.
  void make_room_locked(std::size_t extra, std::size_t keep);

  const std::size_t budget_;
  const DiagnosticSink diagnostics_;
  const Reader read_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recency_;  // kept pictures, most recently used first
  std::size_t bytes_kept_ = 0;
  std::size_t largest_ = 0;  // bytes of the largest picture decoded so far
  std::unordered_map<std::string, std::shared_future<PicturePtr>> decoding_;
  struct Failure {
    FileStamp stamp;  // the file as it was then
    std::string why;
  };
  std::unordered_map<std::string, Failure> unreadable_;
  std::uint64_t generation_ = 0;  // bumped by clear(): decodes started before are not kept
};

// The same pixel buffer seen as a QImage (Format_BGR888 or Format_ARGB32; grey pictures
// as Format_Grayscale8). The QImage keeps the picture alive; no pixels are copied.
QImage picture_as_qimage(const std::shared_ptr<const cv::Mat>& picture);

}  // namespace kr
