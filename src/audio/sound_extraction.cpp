/*
 * Builds the ffmpeg command that copies a movie's sound out as MP3, picks a folder and a fresh
 * name for the result, and runs the extraction. The size of the written file decides whether there
 * was sound, and only a non-empty file goes on to be analysed.
 */
#include "audio/sound_extraction.h"

#include <filesystem>

#include "model/clip.h"
#include "util/process.h"

namespace kr {

namespace fs = std::filesystem;

std::vector<std::string> sound_extraction_command(const std::string& movie, const std::string& out) {
  return {"ffmpeg", "-y", "-i", movie, "-vn", "-c:a", "libmp3lame", "-q:a", "2", out};
}

std::string extracted_sound_folder(const std::optional<std::string>& media_folder,
                                   const std::optional<std::string>& project_path) {
  std::error_code ec;
  if (media_folder && !media_folder->empty() && fs::is_directory(*media_folder, ec)) return *media_folder;
  if (project_path && !project_path->empty()) {
    // Made absolute first so that a bare file name has a parent: "a.json" with working directory
    // /work gives /work, not an empty path.
    const fs::path folder = fs::absolute(fs::path(*project_path), ec).parent_path();
    if (!ec && fs::is_directory(folder, ec)) return folder.string();
  }
  const fs::path cwd = fs::current_path(ec);
  return ec ? std::string(".") : cwd.string();
}

std::string new_extracted_sound_path(const std::string& folder) {
  return (fs::path(folder) / ("ext_audio_" + new_uuid4_hex() + ".mp3")).string();
}

std::optional<SoundSummary> extract_movie_sound(const std::string& movie, const std::string& out) {
  run_process(sound_extraction_command(movie, out));
  std::error_code ec;
  const auto size = fs::file_size(out, ec);
  if (ec || size == 0) {
    fs::remove(out, ec);  // an empty leftover would only confuse
    return std::nullopt;
  }
  return analyse_sound_file(out);
}

}  // namespace kr
