/*
 * Checks how a project is turned into JSON text, put on disk and read back, and how media paths
 * are found again after files have moved. On the way out, build_project_json makes the JSON,
 * dump_project_text the text, and write_file_atomically replaces the file in one step. On the way
 * in, load_project_file takes a path, while parse_project takes text plus the path it is supposed
 * to come from, whose folder is searched for lost media. Input that cannot be used is refused with
 * a std::runtime_error whose message can be shown. Tests that touch the disk work in their own
 * temporary folder.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>

#include "model/project_file.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace kr;
using kr::test::read_all;
using kr::test::TempDir;

namespace {

// Fills four of the standard tracks with one clip each and leaves the others empty. The records
// mix integers with floats (scale 1, pos_x 0.5) and include a null and a key the program does not
// know, so a round trip that normalises numbers or drops keys shows up in the dump.
TrackTable sample_tracks() {
  auto t = TrackTable::standard();
  t["Video 1"].push_back(make_clip(Json::parse(R"({
      "id": "11111111-1111-4111-8111-111111111111", "type": "video", "start_time": 0.0,
      "end_time": 5.0, "image_index": 0, "rect": [10, 20, 300, 200],
      "rect_end": [40, 50, 150, 100], "zoom_effect": "カメラワーク", "pos_x": 0.5,
      "scale": 1, "transition_in": null, "my_plugin_key": {"kept": [1, 2.5, "x"]}})")));
  t["Video 2"].push_back(make_clip(Json::parse(R"({
      "id": "22222222-2222-4222-8222-222222222222", "type": "movie", "start_time": 5.0,
      "end_time": 7.5, "file_path": "/nowhere/clip.mp4", "media_index": 1,
      "media_offset": 0.25, "media_duration": 12.0, "speed": "x2.0", "reverse": true,
      "text": "clip.mp4"})")));
  t["Audio 1"].push_back(make_clip(Json::parse(R"({
      "id": "33333333-3333-4333-8333-333333333333", "type": "audio", "start_time": 1.0,
      "end_time": 3.0, "file_path": "/nowhere/bgm.mp3", "media_offset": 0.0,
      "media_duration": 2.0, "volume": 80, "fade_in": 0.5, "fade_out": 0.0,
      "waveform": [0.0, 0.5, 1.0, 0.125], "text": "bgm.mp3"})")));
  t["Text 1"].push_back(make_clip(Json::parse(R"({
      "id": "44444444-4444-4444-8444-444444444444", "type": "text", "start_time": 0.0,
      "end_time": 2.0, "text": "こんにちは\n世界", "font": "Yu Gothic", "size": 40,
      "color": "#ffffff", "bold": false, "italic": false, "x_ratio": 0.5, "y_ratio": 0.8})")));
  return t;
}

}  // namespace

TEST(ProjectFile, RoundTripKeepsRecordsExactly) {
  TempDir dir;
  ProjectSettings s;
  // Neither file exists and nothing of that name lies in the temporary folder, so loading has no
  // better place to offer and must hand the stored paths back unchanged. Otherwise the byte
  // comparison at the end would fail.
  s.media_paths = {"/nowhere/a.png", "/nowhere/clip.mp4"};
  s.bg_type = "ぼかし";
  s.bg_color_start_hex = "#112233";
  s.out_w = 1080;
  s.out_h = 1920;
  s.basename = "作品";
  s.waveform_y_pct = 70.5;
  s.reading_order = "ltr";
  s.fps = 24;
  s.show_waveform = true;
  const TrackTable tracks = sample_tracks();
  const std::string path = dir.file("p.json");
  write_file_atomically(path, dump_project_text(build_project_json(tracks, s)));

  const Document loaded = load_project_file(path);
  // Records, key order, integer/float kinds, nulls and unknown keys all survive.
  EXPECT_EQ(loaded.tracks.to_json().dump(), tracks.to_json().dump());
  EXPECT_EQ(loaded.settings.bg_type, "ぼかし");
  EXPECT_EQ(loaded.settings.bg_color_start_hex, "#112233");
  EXPECT_EQ(loaded.settings.out_w, 1080);
  EXPECT_EQ(loaded.settings.basename, "作品");
  EXPECT_DOUBLE_EQ(loaded.settings.waveform_y_pct, 70.5);
  EXPECT_EQ(loaded.settings.reading_order, "ltr");
  EXPECT_EQ(loaded.settings.fps, 24);
  EXPECT_TRUE(loaded.settings.show_waveform);
  EXPECT_EQ(loaded.settings.media_paths, s.media_paths);
  // Saving the loaded project again gives the same bytes.
  EXPECT_EQ(dump_project_text(build_project_json(loaded.tracks, loaded.settings)), read_all(path));
}

TEST(ProjectFile, LoadingAFileWithoutTracksKeepsTheCurrentTableRelocated) {
  TempDir dir;
  const std::string path = dir.file("settings_only.json");
  write_file_atomically(path, R"({"config": {"basename": "b"}})");
  write_file_atomically(dir.file("voice.wav"), "x");
  TrackTable current;
  current["Audio 2"].push_back(make_clip(Json{{"id", "v"}, {"type", "audio"}, {"file_path", "/elsewhere/voice.wav"}}));

  // The second argument is the table in use before loading. The file has no "tracks", so that
  // table is carried over, with its clip paths looked up again from the folder of the file just
  // loaded.
  const Document doc = load_project_file(path, current);
  EXPECT_EQ(doc.settings.basename, "b");
  ASSERT_EQ(doc.tracks.tracks().size(), 12u);
  ASSERT_EQ(doc.tracks.find("Audio 2")->size(), 1u);
  // Found beside the project file; the caller's table is left as it was.
  EXPECT_EQ(text(*doc.tracks.find("Audio 2")->front(), "file_path"), dir.file("voice.wav"));
  // Clips are held through pointers, so relocating a clip shared by both tables would change this
  // path too. The loaded document needs clips of its own.
  EXPECT_EQ(text(*current.find("Audio 2")->front(), "file_path"), "/elsewhere/voice.wav");
}

TEST(ProjectFile, LoadingAnUnreadableFileThrowsWithItsReason) {
  TempDir dir;
  write_file_atomically(dir.file("bad.json"), "{\"tracks\": [1, 2]}");
  // One file is absent and the other is valid JSON of the wrong shape; both end in the same
  // exception type, so a caller needs a single handler.
  for (const std::string& path : {dir.file("missing.json"), dir.file("bad.json")})
    EXPECT_THROW(load_project_file(path), std::runtime_error) << path;
}

TEST(ProjectFile, WrittenFormatByteForByte) {
  // from_json keeps just the two tracks given. It does not add the missing standard ones as
  // parse_project does, which is why the expected text holds no others.
  auto tracks = TrackTable::from_json(Json::parse(R"({"Video 1": [{"id": "a", "type": "video",
      "start_time": 0.0, "end_time": 5.0, "rect": [0, 0, 10, 20], "zoom_effect": "カメラワーク",
      "scale": 1}], "Text 1": []})"));
  ProjectSettings s;
  s.media_paths = {"/m/a.png"};
  // The layout is part of the format: four spaces per level, an empty list on one line, Japanese
  // text unescaped and no newline at the end. Floats keep their point (50.0) while integers have
  // none (30). The relative path keys are absent because build_project_json gets no project path
  // here. The config values other than media_paths are the defaults of ProjectSettings.
  const std::string expected = R"({
    "version": "4.0",
    "tracks": {
        "Video 1": [
            {
                "id": "a",
                "type": "video",
                "start_time": 0.0,
                "end_time": 5.0,
                "rect": [
                    0,
                    0,
                    10,
                    20
                ],
                "zoom_effect": "カメラワーク",
                "scale": 1
            }
        ],
        "Text 1": []
    },
    "config": {
        "media_folder_path": null,
        "media_paths": [
            "/m/a.png"
        ],
        "bg_type": "単色",
        "bg_colors": [
            "#000000",
            "#000000"
        ],
        "resolution": [
            1920,
            1080
        ],
        "basename": "anime",
        "waveform_x_pct": 50.0,
        "waveform_y_pct": 85.0,
        "reading_order": "rtl",
        "fps": 30,
        "show_waveform": false
    }
})";
  EXPECT_EQ(dump_project_text(build_project_json(tracks, s)), expected);
}

TEST(ProjectFile, LegacyKeysMissingConfigAndMissingTracks) {
  TempDir dir;
  const std::string path = dir.file("old.json");
  {
    // The older key names image_folder_path and image_paths are still read. The folder has to be a
    // real one, because a folder that is gone would be replaced by the project's own.
    auto p = parse_project(R"({"tracks": {"Video 1": []},
        "config": {"image_folder_path": ")" + dir.path().string() + R"(",
                   "image_paths": ["/x/a.png", "/x/b.png"]}})", path);
    EXPECT_EQ(p.settings.media_folder_path, dir.path().string());
    EXPECT_EQ(p.settings.media_paths, (std::vector<std::string>{"/x/a.png", "/x/b.png"}));
    ASSERT_TRUE(p.tracks);
    EXPECT_TRUE(p.tracks->contains("Shape 1"));
    EXPECT_EQ(p.tracks->tracks().front().name, "Video 1");  // file order first, missing appended
    EXPECT_EQ(p.tracks->tracks().size(), 12u);
  }
  {
    // With no "config" at all, each setting checked below falls back to its default.
    auto p = parse_project(R"({"version": "3.1", "tracks": {"Custom": []}})", path);
    EXPECT_EQ(p.settings.bg_type, "単色");
    EXPECT_EQ(p.settings.bg_color_start_hex, "#000000");
    EXPECT_EQ(p.settings.bg_color_end_hex, "#000000");
    EXPECT_EQ(p.settings.out_w, 1920);
    EXPECT_EQ(p.settings.out_h, 1080);
    EXPECT_EQ(p.settings.basename, "anime");
    EXPECT_DOUBLE_EQ(p.settings.waveform_x_pct, 50.0);
    EXPECT_DOUBLE_EQ(p.settings.waveform_y_pct, 85.0);
    EXPECT_EQ(p.settings.reading_order, "rtl");
    EXPECT_EQ(p.settings.fps, 30);
    EXPECT_FALSE(p.settings.show_waveform);
    EXPECT_FALSE(p.settings.media_folder_path);
    ASSERT_TRUE(p.tracks);
    EXPECT_TRUE(p.tracks->contains("Custom"));  // unknown tracks are kept
    // The 12 standard tracks are added to the one unknown track, which makes 13.
    EXPECT_EQ(p.tracks->tracks().size(), 13u);
  }
  {
    auto p = parse_project(R"({"config": {}})", path);
    EXPECT_FALSE(p.tracks);  // no "tracks": the open table stays
  }
}

// A project folder moved elsewhere with its media inside: the media are found through
// the paths stored relative to the project file, before anything else is tried.
TEST(ProjectFile, ProjectMovedWithItsMediaFindsThemBesideIt) {
  TempDir dir;
  const fs::path before = dir.path() / "disk1" / "work";
  fs::create_directories(before / "media");
  fs::create_directories(dir.path() / "disk1" / "shared");
  for (const char* name : {"media/p1.png", "media/book.cbz"}) write_file_atomically((before / name).string(), "x");
  // This file lies outside the project folder, so its relative path has to climb: from disk1/work
  // it is ../shared/far.png. It is deliberately not part of the later copy.
  write_file_atomically((dir.path() / "disk1" / "shared" / "far.png").string(), "x");
  ProjectSettings s;
  s.media_folder_path = (before / "media").string();
  // The "#2" after the archive name is not part of the file name. It has to be taken off before
  // the file is looked for and put back afterwards, in the relative path as well as in the
  // relocated one.
  s.media_paths = {(before / "media" / "p1.png").string(), (before / "media" / "book.cbz").string() + "#2",
                   (dir.path() / "disk1" / "shared" / "far.png").string()};
  const std::string saved = (before / "p.json").string();
  // The third argument says where the project will be saved. The relative paths are worked out
  // from that file's folder, so it must match the place the text is written to.
  const Json doc = build_project_json(TrackTable::standard(), s, saved);
  EXPECT_EQ(doc["config"]["media_folder_relative"], "media");
  EXPECT_EQ(doc["config"]["media_paths_relative"], Json::parse(R"(["media/p1.png", "media/book.cbz#2", "../shared/far.png"])"));
  EXPECT_EQ(doc["config"]["media_paths"], Json(s.media_paths));  // the absolute paths stay as they were
  write_file_atomically(saved, dump_project_text(doc));

  // Copied to a second disk and the first one taken away: only the copy is left.
  const fs::path after = dir.path() / "disk2" / "work";
  // copy() creates the target folder itself but not the folders above it.
  fs::create_directories(after.parent_path());
  fs::copy(before, after, fs::copy_options::recursive);
  // Takes far.png away for good: from disk2/work, ../shared/far.png would be disk2/shared/far.png,
  // which was never copied, and the absolute path now fails as well.
  fs::remove_all(dir.path() / "disk1");
  const Document loaded = load_project_file((after / "p.json").string());
  EXPECT_EQ(loaded.settings.media_folder_path, (after / "media").string());
  EXPECT_EQ(loaded.settings.media_paths[0], (after / "media" / "p1.png").string());
  EXPECT_EQ(loaded.settings.media_paths[1], (after / "media" / "book.cbz").string() + "#2");
  // Not beside the project and not in the media folder: still missing, and said so.
  EXPECT_EQ(loaded.settings.media_paths[2], s.media_paths[2]);
  // The braces make a list with one element, the index 2, not a list of two elements.
  EXPECT_EQ(missing_media(loaded.settings.media_paths), std::vector<size_t>{2});
}

TEST(ProjectFile, RelativePathsWinOverAbsoluteOnesThatStillExist) {
  TempDir dir;
  for (const char* folder : {"old", "new"}) {
    fs::create_directories(dir.path() / folder);
    write_file_atomically((dir.path() / folder / "a.png").string(), "x");
  }
  ProjectSettings s;
  s.media_paths = {(dir.path() / "old" / "a.png").string()};
  // The JSON is built as if saved in old/ but written into new/, as when a project file is copied
  // by hand. The stored relative path is "a.png", which leads to new/a.png although the absolute
  // path to old/a.png still works.
  write_file_atomically(dir.file("new/p.json"),
                        dump_project_text(build_project_json(TrackTable::standard(), s, dir.file("old/p.json"))));
  EXPECT_EQ(load_project_file(dir.file("new/p.json")).settings.media_paths[0], (dir.path() / "new" / "a.png").string());
}

TEST(ProjectFile, MissingMediaAreFoundByFileNameInAFolder) {
  TempDir dir;
  fs::create_directories(dir.path() / "found" / "deeper");
  write_file_atomically(dir.file("found/a.png"), "x");
  write_file_atomically(dir.file("found/deeper/vol.cbz"), "x");
  // The index reaches into subfolders too; vol.cbz is one level further down.
  const auto files = files_by_name((dir.path() / "found").string());
  struct Case {
    std::string stored;
    std::optional<std::string> expected;
  } cases[] = {
      {"/gone/a.png", dir.file("found/a.png")},
      {"C:\\Users\\x\\a.png", dir.file("found/a.png")},
      {"/gone/vol.cbz#4", dir.file("found/deeper/vol.cbz") + "#4"},
      {"/gone/b.png", std::nullopt},
  };
  // Only the last part of the stored path is compared. Backslashes must count as separators
  // although they are ordinary characters in a Linux file name, or C:\Users\x\a.png would be one
  // long name that matches nothing. A "#4" is set aside for the search and attached to the path
  // found.
  for (const Case& c : cases) EXPECT_EQ(found_by_name(c.stored, files), c.expected) << c.stored;
}

TEST(ProjectFile, MediaFolderThatNoLongerExistsBecomesProjectFolder) {
  TempDir dir;
  const std::string path = dir.file("p.json");
  // p.json itself is never written: the fallback is the folder part of the path handed in.
  auto p = parse_project(R"({"config": {"media_folder_path": "/gone/away"}})", path);
  EXPECT_EQ(p.settings.media_folder_path, dir.path().string());
}

TEST(ProjectFile, MalformedFilesFailWithReadableText) {
  // A value of the wrong kind or range is refused and not quietly repaired: 29.97 is not rounded
  // to 30, and "yes" does not count as true. This differs from an absent key, which takes its
  // default.
  const char* bad[] = {
      "{not json",
      "[1, 2]",
      R"({"config": 5})",
      R"({"config": {"resolution": "big"}})",
      R"({"config": {"resolution": [0, 1080]}})",
      R"({"config": {"media_paths": [1, 2]}})",
      R"({"config": {"reading_order": "up"}})",
      R"({"config": {"fps": "fast"}})",
      R"({"config": {"fps": 0}})",
      R"({"config": {"fps": 29.97}})",
      R"({"config": {"show_waveform": "yes"}})",
      R"({"config": {"media_paths": ["/a.png"], "media_paths_relative": "a.png"}})",
      R"({"tracks": {"Video 1": {"not": "a list"}}})",
  };
  for (const char* text : bad) {
    // The exception is caught by hand because its text is examined. One of another type is not
    // caught here and fails the test.
    try {
      parse_project(text, "/tmp/x.json");
      ADD_FAILURE() << "accepted: " << text;
    } catch (const std::runtime_error& e) {
      EXPECT_GT(std::string(e.what()).size(), 5u) << text;
    }
  }
}

TEST(ProjectFile, ClipPathsAreRelocatedOnLoad) {
  TempDir dir;
  dir.write("song.mp3", "x");
  const std::string path = dir.file("p.json");
  auto p = parse_project(R"({"tracks": {"Audio 1": [{"id": "a", "type": "audio",
      "file_path": "D:\\Users\\me\\My Documents\\song.mp3"}]}})", path);
  ASSERT_TRUE(p.tracks);
  EXPECT_EQ(text(*(*p.tracks)["Audio 1"][0], "file_path"), dir.file("song.mp3"));
}

TEST(Relocation, RulesInOrder) {
  TempDir project_dir, media_dir;
  project_dir.write("a.png", "x");
  media_dir.write("b.png", "x");
  media_dir.write("a.png", "x");
  const std::string existing = media_dir.file("b.png");
  // In order: the project file, the media folder, whether this is a Mac, and an empty sink for
  // messages.
  RelocationContext ctx{project_dir.file("p.json"), media_dir.path().string(), false, {}};
  struct Case {
    std::string stored, expected;
  } cases[] = {
      {"", ""},
      {existing, existing},
      // The project's own folder wins over the media folder.
      {R"(C:\Users\x\My Documents\a.png)", project_dir.file("a.png")},
      {R"(C:\Users\x\Pictures\b.png)", media_dir.file("b.png")},
      {R"(C:\Users\x\My Documents\zz.png)", "C:/Users/x/Documents/zz.png"},
      {"/Users/x/Documents/Wondershare/CreatorTemp/q.mp3", "/Users/x/Wondershare/q.mp3"},
  };
  // An empty path and an existing one come back as they are. Then the file name is tried beside
  // the project and after that in the media folder; a.png is in both, so it shows which goes
  // first. If nothing is found, the text is still tidied: backslashes become slashes and "My
  // Documents" becomes "Documents". The last case also loses its Documents and CreatorTemp
  // folders.
  for (const auto& c : cases) EXPECT_EQ(to_local_path(c.stored, ctx), c.expected) << c.stored;
}

TEST(Relocation, MacWarnsAboutWindowsPathsOnlyWhenNothingFound) {
  std::vector<std::pair<Level, std::string>> said;
  // With neither a project nor a media folder there is nowhere to search, so only the tidying of
  // the text remains.
  RelocationContext ctx{std::nullopt, std::nullopt, true,
                        [&](Level level, const std::string& message) { said.emplace_back(level, message); }};
  testing::internal::CaptureStdout();
  EXPECT_EQ(to_local_path(R"(C:\Users\x\My Documents\zz.png)", ctx), "C:/Users/x/Documents/zz.png");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "told to the sink, never printed";
  ASSERT_EQ(said.size(), 1u);
  EXPECT_EQ(said[0].first, Level::Warning);
  EXPECT_EQ(said[0].second, "Warning: File not found and path looks like Windows: C:/Users/x/Documents/zz.png");

  // The sink still appends to this list, so the earlier warning has to go before the second call
  // can be judged.
  said.clear();
  ctx.is_mac = false;
  to_local_path(R"(C:\Users\x\zz.png)", ctx);
  EXPECT_TRUE(said.empty());
}

TEST(ProjectFile, HostileFilesAreRefusedBeforeAnythingWalksThem) {
  // At 100000 levels, code that calls itself once per level can run out of stack, and that cannot
  // be caught as an exception. The depth therefore has to be refused before the nested value is
  // built or walked.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  // "says" is a piece of the expected message; an empty one marks input that must be accepted. The
  // sizes of 1e300 and -1e300 do not fit an int, and converting such a double is undefined in C++,
  // so the range has to be checked on the number as read.
  const struct {
    const char* what;
    std::string text;
    const char* says;
  } cases[] = {
      {"deep list in the config", R"({"config": {"x": )" + deep + "}}", "nested deeper"},
      {"deep list in a clip", R"({"tracks": {"Video 1": [{"type": "video", "x": )" + deep + "}]}}", "nested deeper"},
      {"deep at the top", deep, "nested deeper"},
      {"33 levels", std::string(33, '[') + std::string(33, ']'), "nested deeper"},
      {"brackets inside texts do not count", R"({"config": {"basename": ")" + std::string(100, '[') + R"("}, "x": 1})", ""},
      {"width beyond the encoder", R"({"config": {"resolution": [16385, 1080]}})", "16384"},
      {"height absurd", R"({"config": {"resolution": [1920, 1e300]}})", "16384"},
      {"size not finite", R"({"config": {"resolution": [1920, -1e300]}})", "positive"},
      {"bytes that are not UTF-8", "{\"tracks\": \xff\xc3(}", "\\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!*c.says) {
      EXPECT_NO_THROW(parse_project(c.text, "/tmp/x.json"));
      continue;
    }
    try {
      parse_project(c.text, "/tmp/x.json");
      ADD_FAILURE() << "accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // printable_text leaves valid text alone, so an unchanged result shows that raw bytes quoted
      // from the file were escaped before they got into the message.
      EXPECT_EQ(printable_text(e.what()), e.what()) << "the message itself is valid UTF-8";
    }
  }
  // The upper limit is inclusive: 16384 passes, while 16385 is refused above.
  EXPECT_EQ(parse_project(R"({"config": {"resolution": [16384, 2]}})", "/tmp/x.json").settings.out_w, 16384);
}

TEST(ProjectFile, PrintableTextEscapesOnlyWhatIsNotText) {
  // Bytes that do not form valid UTF-8 are escaped one at a time. In "a\xe3\x81" the byte E3
  // announces three bytes but only two are there, so both are written out and the "a" stays. The
  // bell is valid UTF-8 but still escaped, being a control character; the tab is kept.
  const struct {
    std::string in, out;
  } cases[] = {
      {"plain ascii", "plain ascii"},
      {"日本語 é", "日本語 é"},
      {"\xff", "\\xFF"},
      {"a\xe3\x81", "a\\xE3\\x81"},   // cut short
      {"\xc0\xaf", "\\xC0\\xAF"},      // overlong '/'
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},  // a surrogate
      {"bell\x07 tab\t", "bell\\x07 tab\t"},
  };
  for (const auto& c : cases) EXPECT_EQ(printable_text(c.in), c.out) << c.in;
}

TEST(AtomicWrite, OnlyARegularFileOrANewNameIsReplaced) {
  TempDir dir;
  // Opening a pipe for writing normally waits until somebody reads it, so a refusal that came only
  // after opening the target could hang here.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0644), 0);
  std::filesystem::create_symlink("/dev/null", dir.file("device"));
  const std::string target = dir.write("real.json", "old");
  std::filesystem::create_symlink(target, dir.file("link.json"));
  EXPECT_THROW(write_file_atomically(dir.file("fifo"), "x"), std::runtime_error);
  EXPECT_THROW(write_file_atomically(dir.file("device"), "x"), std::runtime_error);
  // A rename replaces whatever bears the name, so without a check beforehand the pipe or the link
  // would have become a plain file.
  EXPECT_TRUE(std::filesystem::is_fifo(dir.file("fifo")));
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("device")));
  // Through a link, the file it points to is replaced and the link stays.
  write_file_atomically(dir.file("link.json"), "new");
  EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.json")));
  EXPECT_EQ(read_all(target), "new");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  // The pipe, the two links and real.json; a temporary file left behind would make five.
  EXPECT_EQ(files, 4);
}

TEST(AtomicWrite, ReplacesTargetAndLeavesNoTemporaryFiles) {
  TempDir dir;
  const std::string path = dir.write("p.json", "old");
  write_file_atomically(path, "new content");
  EXPECT_EQ(read_all(path), "new content");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST(AtomicWrite, FailureKeepsThePreviousFile) {
  TempDir dir;
  const std::string path = dir.write("p.json", "precious");
  // A folder standing where the temporary file's rename would land makes the rename fail.
  std::filesystem::create_directories(dir.path() / "blocked.json" / "inside");
  EXPECT_THROW(write_file_atomically(dir.file("blocked.json"), "x"), std::runtime_error);
  // Missing parent folders are not created here; the write fails instead.
  EXPECT_THROW(write_file_atomically(dir.file("no/such/folder/p.json"), "x"), std::runtime_error);
  EXPECT_EQ(read_all(path), "precious");
  int files = 0;
  // The iterator does not descend, so the folder "inside" is not counted.
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 2);  // p.json and the blocking folder; no stray temporary file
}

TEST(AtomicWrite, AWriteCutShortKeepsThePreviousFile) {
  // A disk that fills up part-way (here: a file size limit below the new content) must
  // leave the previous file whole and no temporary file behind.
  TempDir dir;
  const std::string path = dir.write("p.json", "precious");
  struct rlimit saved {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
  // again without special rights.
  small.rlim_cur = 4096;
  // Going over the limit sends SIGXFSZ, which ends the process by default. When it is ignored, the
  // write fails with an error the code can handle.
  void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  // 65536 bytes against a limit of 4096: the beginning still fits, so the failure comes part-way.
  // EXPECT_THROW carries on after a failure, so the limit and the signal handler are restored in
  // either case.
  EXPECT_THROW(write_file_atomically(path, std::string(64 * 1024, 'x')), std::runtime_error);
  // The limit holds for the whole process and would also hit the tests that run later.
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, old_handler);
  EXPECT_EQ(read_all(path), "precious");
  int files = 0;
  for (auto& e : std::filesystem::directory_iterator(dir.path())) (void)e, ++files;
  EXPECT_EQ(files, 1);
}

TEST(ProjectFile, DefaultFileNameIsLocalTimeStamp) {
  std::string name = default_project_file_name();
  // The checks below index into the name, so a wrong length has to stop the test here. Six digits,
  // a hyphen and four digits make 11, and ".json" brings it to 16.
  ASSERT_EQ(name.size(), 16u);  // yymmdd-HHMM.json
  EXPECT_EQ(name[6], '-');
  EXPECT_EQ(name.substr(11), ".json");
}
