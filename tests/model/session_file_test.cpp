/*
 * Checks reading and writing of session settings as JSON in a fresh temporary directory per test.
 * Both directions return an optional error text, so an empty optional means success. A read fills
 * the caller's settings object in place, which is why the tests inspect that object after good and
 * failed reads alike.
 */
#include <gtest/gtest.h>

#include "model/session_file.h"
#include "support/temp_dir.h"

using namespace kr;
using kr::test::read_all;
using kr::test::TempDir;

// A missing file counts as success, not as an error: a first start has nothing to read yet.
TEST(SessionFile, MissingFileChangesNothing) {
  TempDir dir;
  SessionSettings s;
  EXPECT_EQ(read_session_file(dir.file("kinoroll_session.json"), s), std::nullopt);
  EXPECT_FALSE(s.auto_load_last_project);
  EXPECT_FALSE(s.recursive_search);
  EXPECT_FALSE(s.last_project_path);
}

TEST(SessionFile, PartialFileUsesDefaultsForTheRest) {
  TempDir dir;
  SessionSettings s;
  // A value set beforehand shows that a key absent from the file is reset to its default, not left
  // as it was.
  s.last_project_path = "/before";
  EXPECT_EQ(read_session_file(dir.write("s.json", R"({"recursive_search": true})"), s), std::nullopt);
  EXPECT_TRUE(s.recursive_search);
  EXPECT_FALSE(s.auto_load_last_project);
  EXPECT_FALSE(s.last_project_path);
  EXPECT_FALSE(s.media_folder_path);
}

TEST(SessionFile, WriteThenReadAndExactForm) {
  TempDir dir;
  SessionSettings s{true, false, "/p/作品.json", std::nullopt};
  const std::string path = dir.file("kinoroll_session.json");
  EXPECT_EQ(write_session_file(path, s), std::nullopt);
  // The raw string fixes key order, four-space indent, unescaped UTF-8, null for an unset path and
  // no newline at the end.
  EXPECT_EQ(read_all(path), R"({
    "auto_load_last_project": true,
    "recursive_search": false,
    "last_project_path": "/p/作品.json",
    "media_folder_path": null
})");
  SessionSettings back;
  EXPECT_EQ(read_session_file(path, back), std::nullopt);
  EXPECT_TRUE(back.auto_load_last_project);
  EXPECT_EQ(back.last_project_path, s.last_project_path);
  EXPECT_FALSE(back.media_folder_path);
}

TEST(SessionFile, MalformedFileReportsAndKeepsWhatWasReadBefore) {
  TempDir dir;
  SessionSettings s;
  auto err = read_session_file(dir.write("a.json", "{broken"), s);
  ASSERT_TRUE(err);
  EXPECT_FALSE(s.auto_load_last_project);

  // A member of the wrong kind fails after the members before it were applied.
  SessionSettings t;
  err = read_session_file(
      dir.write("b.json", R"({"auto_load_last_project": true, "recursive_search": true,
                              "last_project_path": 5})"), t);
  ASSERT_TRUE(err);
  EXPECT_TRUE(t.auto_load_last_project);
  EXPECT_TRUE(t.recursive_search);
  EXPECT_FALSE(t.last_project_path);
}

TEST(SessionFile, WriteFailureIsReported) {
  TempDir dir;
  // The parent directory does not exist, and writing must report that instead of creating it.
  EXPECT_TRUE(write_session_file(dir.file("missing/dir/s.json"), SessionSettings{}));
}
