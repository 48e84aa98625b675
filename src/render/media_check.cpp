/*
 * Tests whether the files shown by clips on the video tracks can be read, and can blank those that
 * fail in a copy of the document. scene_media_path turns a clip into a path and unreadable_media
 * gathers each path with its earliest start, so a file used by many clips is tested once. The
 * resulting list is what without_media takes to find the clips to blank. special_media_files
 * stands apart: it covers the media list and the clips of every track, and goes by the file's type
 * alone.
 */
#include "render/media_check.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <system_error>

#include "model/book_path.h"
#include "model/vocabulary.h"
#include "render/book_source.h"
#include "render/movie_source.h"
#include "render/opencv_io.h"
#include "render/picture_decode.h"
#include "util/regular_file.h"
#include "util/time_format.h"

namespace kr {

// An index outside the media list, negative ones included, gives an empty path, which
// unreadable_media skips.
std::string scene_media_path(const Json& clip, const Document& doc) {
  if (type_of(clip) == vocab::KIND_MOVIE) return text(clip, "file_path");
  const int index = media_index_of(clip, 0);
  const auto& paths = doc.settings.media_paths;
  return index >= 0 && index < static_cast<int>(paths.size()) ? paths[static_cast<size_t>(index)] : std::string();
}

namespace {

// Pages counted once per book, however many of its pages the clips use.
class BookPageCounts {
 public:
  // Pages count from 1: a book listing 10 pages holds 1 to 10, not 0 or 11. An empty listing holds
  // none.
  bool has(const BookPage& page) {
    auto it = counts_.find(page.book);
    if (it == counts_.end()) it = counts_.emplace(page.book, list_book(page.book).pages.size()).first;
    return page.page >= 1 && std::size_t(page.page) <= it->second;
  }

 private:
  std::map<std::string, std::size_t> counts_;
};

bool readable(const std::string& path, bool movie, BookPageCounts& books) {
  if (!movie)
    if (const std::optional<BookPage> page = book_page_of(path)) return books.has(*page);
  if (regular_file_problem(path)) return false;
  // A file can open and still deliver no picture, so one frame is decoded as proof.
  if (movie) {
    MovieCapture cap;
    cv::Mat frame;
    return open_movie_capture(cap, path) && cap.read(frame) && !frame.empty();
  }
  // Only the file's beginning is read: decoding every page here would keep the encoder
  // waiting for as long as the pages take to decode. A picture cut short is found by the
  // decode that shows it, and named by the renderer then.
  try {
    const std::string head = read_regular_file_head(path, 8);
    if (head.empty()) return false;
    // A recognised signature settles it. Other formats are left to OpenCV, and without its module
    // they count as unreadable.
    if (picture_format(reinterpret_cast<const uchar*>(head.data()), head.size()) != PictureFormat::Other) return true;
    const OpenCvCodecs* codecs = opencv_codecs();
    return codecs && codecs->can_read_picture(path);
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::vector<UnreadableMedia> unreadable_media(const Document& doc, std::optional<double> at) {
  // Earliest use of each file, and whether it is a movie.
  std::map<std::string, std::pair<double, bool>> uses;
  for (const char* name : vocab::VIDEO_TRACKS) {
    const auto* list = doc.tracks.find(name);
    if (!list) continue;
    for (const auto& clip : *list) {
      if (!clip) continue;
      const double start = start_time(*clip);
      // The end is exclusive: a clip from 2 to 5 s counts at 2 but not at 5, where the next clip
      // may begin.
      if (at && !(start <= *at && *at < end_time(*clip))) continue;
      const std::string path = scene_media_path(*clip, doc);
      if (path.empty()) continue;
      // The first clip met sets the kind; later ones can just lower the time, so starts of 8 and
      // then 3 leave 3.
      auto [it, fresh] = uses.try_emplace(path, start, type_of(*clip) == vocab::KIND_MOVIE);
      if (!fresh) it->second.first = std::min(it->second.first, start);
    }
  }
  std::vector<UnreadableMedia> out;
  BookPageCounts books;
  for (const auto& [path, use] : uses)
    if (!readable(path, use.second, books)) out.push_back({path, use.first});
  // The map yields files by path, and a stable sort keeps that order among equal first uses, so
  // the result is repeatable.
  std::stable_sort(out.begin(), out.end(),
                   [](const UnreadableMedia& a, const UnreadableMedia& b) { return a.first_use < b.first_use; });
  return out;
}

Document without_media(const Document& doc, const std::vector<UnreadableMedia>& bad) {
  // Clips are edited through pointers below, so the copy must be deep or the caller's document
  // would change too.
  Document out = doc.deep_copy();
  if (bad.empty()) return out;
  std::set<std::string> paths;
  for (const UnreadableMedia& m : bad) paths.insert(m.path);
  for (const char* name : vocab::VIDEO_TRACKS) {
    auto* list = out.tracks.find(name);
    if (!list) continue;
    for (auto& clip : *list) {
      if (!clip || !paths.count(scene_media_path(*clip, doc))) continue;
      // Only the clip is altered; the media list keeps its entries, so the indices of other clips
      // stay valid.
      if (type_of(*clip) == vocab::KIND_MOVIE)
        (*clip)["file_path"] = "";
      else
        (*clip)["image_index"] = -1;
    }
  }
  return out;
}

std::vector<SpecialMedia> special_media_files(const Document& doc) {
  std::set<std::string> files(doc.settings.media_paths.begin(), doc.settings.media_paths.end());
  for (const auto& track : doc.tracks.tracks())
    for (const auto& clip : track.clips)
      if (clip) files.insert(text(*clip, "file_path"));
  std::set<std::string> named;
  std::vector<SpecialMedia> out;
  for (const std::string& path : files) {
    const std::string file = media_file_path(path);  // a page's book
    struct stat st {};
    // stat follows links, so a link to a regular file is passed over. Missing files are skipped as
    // well, and a book named through several pages is listed once.
    if (file.empty() || ::stat(file.c_str(), &st) != 0 || S_ISREG(st.st_mode) || !named.insert(file).second) continue;
    out.push_back({file, regular_file_problem(file).value_or(file)});
  }
  return out;
}

std::string unreadable_media_text(const UnreadableMedia& m) {
  return "警告: 素材を読み込めません(空のクリップになります): " + m.path + " (" + format_time_label(m.first_use) +
         " から使用)";
}

}  // namespace kr
