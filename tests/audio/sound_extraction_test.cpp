/*
 * Checks the way from a movie to its sound envelope: the ffmpeg arguments, the place of the sound
 * file and what comes back. A caller picks a folder, asks for a new file name in it, then passes
 * that name with the movie to the extraction, which gives a summary or nothing. The last test
 * makes its own short movies with ffmpeg, so it needs one installed.
 */
#include "audio/sound_extraction.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "support/sound_fixtures.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using kr::test::TempDir;

TEST(SoundExtraction, CommandIsTheFixedArgumentList) {
  EXPECT_EQ(kr::sound_extraction_command("/m/a b;rm -rf.mp4", "/m/ext_audio_x.mp3"),
            (std::vector<std::string>{"ffmpeg", "-y", "-i", "/m/a b;rm -rf.mp4", "-vn", "-c:a", "libmp3lame", "-q:a",
                                      "2", "/m/ext_audio_x.mp3"}));
}

TEST(SoundExtraction, FileGoesBesideTheMediaNotIntoTheTemporaryFolder) {
  TempDir media("media"), project("project");
  const std::string project_file = project.write("p.json", "{}");
  EXPECT_EQ(kr::extracted_sound_folder(media.path().string(), project_file), media.path().string());
  // A media folder that does not exist falls back to the project file's folder, and with neither
  // given to the current folder.
  EXPECT_EQ(kr::extracted_sound_folder("/no/such/folder", project_file), project.path().string());
  EXPECT_EQ(kr::extracted_sound_folder(std::nullopt, std::nullopt), fs::current_path().string());

  const std::string path = kr::new_extracted_sound_path(media.path().string());
  EXPECT_EQ(fs::path(path).parent_path(), media.path());
  EXPECT_TRUE(std::regex_match(fs::path(path).filename().string(), std::regex("ext_audio_[0-9a-f]{32}\\.mp3")));
  EXPECT_NE(path, kr::new_extracted_sound_path(media.path().string()));
}

TEST(SoundExtraction, MovieWithSoundGivesItsEnvelopeMovieWithoutGivesNothing) {
  TempDir dir("extract");
  const std::string with_sound = dir.file("talk.mp4");
  kr::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2", "-f", "lavfi", "-i",
                        "sine=frequency=440:duration=2", "-shortest", "-pix_fmt", "yuv420p", with_sound});
  const std::string silent = dir.file("silent.mp4");
  kr::test::run_ffmpeg({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-pix_fmt", "yuv420p", silent});

  const std::string out = kr::new_extracted_sound_path(dir.path().string());
  const auto summary = kr::extract_movie_sound(with_sound, out);
  ASSERT_TRUE(summary);
  EXPECT_GT(fs::file_size(out), 0u);
  EXPECT_NEAR(summary->duration, 2.0, 0.15);
  // The envelope holds 100 values a second, so 2 s give about 200; the margins leave room for what
  // MP3 encoding adds.
  EXPECT_NEAR(static_cast<double>(summary->waveform.size()), 200.0, 15.0);

  const std::string none = kr::new_extracted_sound_path(dir.path().string());
  EXPECT_FALSE(kr::extract_movie_sound(silent, none));
  // A failed extraction leaves nothing at the output path, so the same name can serve the next
  // call.
  EXPECT_FALSE(fs::exists(none));
  EXPECT_FALSE(kr::extract_movie_sound(dir.file("missing.mp4"), none));
}

}  // namespace
