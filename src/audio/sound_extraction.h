#pragma once
// The sound track of a movie copied out to an MP3 file that an audio clip can play.
// The file is part of the project like any medium, so it is written beside the media,
// never into the temporary folder where the system may delete it.
#include <optional>
#include <string>
#include <vector>

#include "audio/sound_file.h"

namespace kr {

// The ffmpeg command that writes the movie's sound to `out` as MP3.
std::vector<std::string> sound_extraction_command(const std::string& movie, const std::string& out);

// Where extracted sound goes: the media folder, else the project's folder, else the
// working directory (the first that exists).
std::string extracted_sound_folder(const std::optional<std::string>& media_folder,
                                   const std::optional<std::string>& project_path);
// A fresh "ext_audio_{32 hex digits}.mp3" in `folder`.
std::string new_extracted_sound_path(const std::string& folder);

// Runs ffmpeg (its exit status is not trusted; the file is) and summarises the result.
// Nothing when the movie has no sound (no file, or an empty one). Throws
// std::runtime_error when ffmpeg cannot be started or the file cannot be decoded.
std::optional<SoundSummary> extract_movie_sound(const std::string& movie, const std::string& out);

}  // namespace kr
