#pragma once
// The media list of a project: which files of the media folder it holds, in which order,
// and how the media menu names them. Scene clips refer to their medium by its position
// in this list, so a rescan may only ever add entries after the existing ones when
// clips already point into it.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kr {

// File extensions collected by a scan, in the order they are searched for: pictures,
// movies, then books (model/book_path.h), which join the list as their pages.
const std::vector<std::string>& media_extensions();

// Sound file extensions "ファイル追加" opens, without the dot.
const std::vector<std::string>& sound_extensions();

// Whether a path's extension (any case, given without the dot and in lower case) is one
// of `exts`; of the media extensions; of the sound extensions.
bool has_extension(const std::string& path, const std::vector<std::string>& exts);
bool is_media_path(const std::string& path);
bool is_sound_path(const std::string& path);

// True for the movie extensions (.mp4, .avi, .mov, .wmv, .mkv, any case). Every other
// medium is a still picture.
bool is_movie_path(const std::string& path);

// The file name as the media menu shows it: names longer than 28 characters keep their
// first 15 and last 10 characters around "...". Counted in characters, not bytes.
std::string shorten_media_name(const std::string& name);

// "{Img|Mov} {index + 1}: {shortened base name}"; for a page of a book
// "Img {index + 1}: {shortened book name} p.{page}".
std::string media_label(int index, const std::string& path);

// The list index a media label names: the second word before the first ':' as a whole
// number, minus 1. Nothing for texts such as "素材なし".
std::optional<int> media_label_index(const std::string& label);

// Absolute, lexically normalised form of a path (links are not resolved).
std::string normalised_media_path(const std::string& path);

// The media paths of a book's pages in order; empty when the book cannot be read (the
// lister tells its own sink why).
using BookPageLister = std::function<std::vector<std::string>(const std::string& book_path)>;

// `paths` with each book replaced by its pages (left out without a lister).
std::vector<std::string> with_book_pages(const std::vector<std::string>& paths, const BookPageLister& book_pages);

// The media list after scanning `folder` for files with the media extensions (searched
// for in lower and upper case; names starting with a dot are skipped; with `recursive`
// the subfolders at any depth too). The files found are sorted by the character codes
// of their whole paths, and each book among them stands for its pages. In plain mode
// they are the whole list; with `append` they follow the entries of `existing` that
// stay at their indices, and media already listed are not added again. Nothing when
// the folder does not exist.
std::optional<std::vector<std::string>> scan_media_folder(const std::string& folder,
                                                          const std::vector<std::string>& existing, bool append,
                                                          bool recursive, const BookPageLister& book_pages = {});

}  // namespace kr
