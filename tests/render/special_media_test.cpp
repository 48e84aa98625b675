// Media paths that name a pipe, a device or a folder: every reader refuses them at once
// (a pipe would block it for good, /dev/zero would never end), and they are named.
#include <gtest/gtest.h>

#include "audio/sound_file.h"
#include "render/media_check.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "support/special_files.h"
#include "support/temp_dir.h"

using namespace kr;

namespace {

// A document with one picture clip and one movie clip, both on `path`.
Document showing(const std::string& path) {
  Document doc;
  doc.settings.media_paths = {path};
  doc.tracks["Video 1"].push_back(make_clip(Json{{"id", "p"}, {"type", "video"}, {"start_time", 0.0}, {"end_time", 1.0}, {"image_index", 0}}));
  doc.tracks["Video 2"].push_back(make_clip(Json{{"id", "m"}, {"type", "movie"}, {"start_time", 0.0}, {"end_time", 1.0}, {"file_path", path}}));
  return doc;
}

}  // namespace

TEST(SpecialMedia, EveryReaderRefusesAtOnceAndTheFilesAreNamed) {
  test::TempDir dir;
  for (const char* suffix : {".png", ".mp4", ".wav"}) {
    const auto files = test::special_files(dir.path() / suffix, suffix);
    EXPECT_TRUE(test::finishes_without_blocking_on(files.front().path, [&] {
      for (const auto& f : files) {
        SCOPED_TRACE(std::string(f.name) + " named " + suffix);
        const Document doc = showing(f.path);
        EXPECT_TRUE(read_picture_file(f.path).empty());
        PictureCache cache(64 << 20);
        EXPECT_EQ(cache.get(f.path), nullptr);

        MovieCapture cap;
        EXPECT_FALSE(open_movie_capture(cap, f.path));
        EXPECT_EQ(movie_length_seconds(f.path), 5.0);  // the length of a movie that cannot be read
        MovieSource movies;
        EXPECT_TRUE(movies.frame_at(*doc.tracks.at("Video 2")[0], 0.5).empty());

        EXPECT_THROW(decode_sound_mono(f.path, 8000), std::runtime_error);
        const auto sound = sound_problem(f.path);
        ASSERT_TRUE(sound);
        EXPECT_NE(sound->find(f.problem), std::string::npos) << *sound;

        const auto bad = unreadable_media(doc);
        ASSERT_EQ(bad.size(), 1u);
        EXPECT_EQ(bad[0].path, f.path);
        const auto special = special_media_files(doc);
        ASSERT_EQ(special.size(), 1u) << "named once, though two clips use it";
        EXPECT_EQ(special[0].path, f.path);
        EXPECT_NE(special[0].problem.find(f.problem), std::string::npos) << special[0].problem;
      }
    }));
  }
  // Files that are simply missing or regular are no special media.
  const std::string regular = dir.write("plain.png", "not really a picture");
  Document doc = showing(regular);
  doc.settings.media_paths.push_back(dir.file("gone.png"));
  EXPECT_TRUE(special_media_files(doc).empty());
}
