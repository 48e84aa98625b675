#pragma once
// Pictures and movies that scene clips use but that cannot be read (missing, empty, not
// what their name says; a movie without a first frame). They render as empty clips;
// these tell the user which files, once each, so an export never drops a picture
// without a word. A picture is judged by its beginning only: one cut short is named by
// the renderer when it fails to decode. A page of a book is judged by the book's
// listing holding it.
#include <optional>
#include <string>
#include <vector>

#include "model/document.h"

namespace kr {

struct UnreadableMedia {
  std::string path;
  double first_use = 0.0;  // start of the earliest clip that uses it
};

// The file a scene clip shows (a movie's file, a picture's media path), "" when none.
std::string scene_media_path(const Json& clip, const Document& doc);

// Each unreadable file once, in the order of first use. With `at`, only the clips
// shown at that instant are looked at.
std::vector<UnreadableMedia> unreadable_media(const Document& doc, std::optional<double> at = std::nullopt);

// A copy of the document in which the clips that show one of `bad` show nothing, so
// the renderer does not try (and fail, noisily) to read those files on every frame.
Document without_media(const Document& doc, const std::vector<UnreadableMedia>& bad);

// Files the document names (media list, any clip's file) that exist but are no regular
// file: pipes, devices, folders. They are never opened (a pipe would block the reader
// for good); these are named once when a project is opened. Each with its reason.
struct SpecialMedia {
  std::string path;
  std::string problem;
};
std::vector<SpecialMedia> special_media_files(const Document& doc);

// "警告: 素材を読み込めません(空のクリップになります): {path} ({time} から使用)".
std::string unreadable_media_text(const UnreadableMedia& m);

}  // namespace kr
