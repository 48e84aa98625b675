// Project, session and recovery files are read only when they are regular files of a
// sane size: a pipe would block the editor for good, /dev/zero would fill its memory.
#include <gtest/gtest.h>

#include "model/project_file.h"
#include "model/recovery_file.h"
#include "model/session_file.h"
#include "support/special_files.h"
#include "support/temp_dir.h"
#include "util/regular_file.h"

using namespace kr;
using kr::test::TempDir;

namespace {

// The message names the file and says what it is.
void expect_refusal(const std::string& message, const test::SpecialFile& f) {
  EXPECT_NE(message.find(f.problem), std::string::npos) << message;
  EXPECT_NE(message.find(f.path), std::string::npos) << message;
}

}  // namespace

TEST(SpecialFiles, AProjectThatIsNoRegularFileOrTooLargeIsRefusedWithoutWaiting) {
  TempDir dir;
  const auto files = test::special_files(dir.path(), ".json", MAX_PROJECT_FILE_BYTES);
  const std::string fifo = files.front().path;
  EXPECT_TRUE(test::finishes_without_blocking_on(fifo, [&] {
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      try {
        load_project_file(f.path);
        ADD_FAILURE() << "opened";
      } catch (const std::runtime_error& e) {
        expect_refusal(e.what(), f);
      }
      // A recovery file is read the same way.
      EXPECT_THROW(read_recovery_file(f.path), std::runtime_error);
    }
  }));
  const std::string normal = dir.write("p.json", R"({"config": {"basename": "普通"}})");
  EXPECT_EQ(load_project_file(normal).settings.basename, "普通");
}

TEST(SpecialFiles, ASessionThatIsNoRegularFileOrTooLargeIsReportedAndChangesNothing) {
  TempDir dir;
  const auto files = test::special_files(dir.path(), ".json", MAX_SESSION_FILE_BYTES);
  EXPECT_TRUE(test::finishes_without_blocking_on(files.front().path, [&] {
    for (const auto& f : files) {
      SCOPED_TRACE(f.name);
      SessionSettings s{false, false, "/before.json", std::nullopt};
      const std::optional<std::string> error = read_session_file(f.path, s);
      ASSERT_TRUE(error);
      expect_refusal(*error, f);
      EXPECT_EQ(s.last_project_path, "/before.json");
    }
  }));
  // Exactly at the limit is still a session file.
  std::string at_limit = R"({"recursive_search": true})";
  at_limit.resize(MAX_SESSION_FILE_BYTES, ' ');
  SessionSettings s;
  EXPECT_EQ(read_session_file(dir.write("s.json", at_limit), s), std::nullopt);
  EXPECT_TRUE(s.recursive_search);
}

TEST(SpecialFiles, ReadingStopsAtTheLimitEvenWhereTheSizeSaysNothing) {
  TempDir dir;
  const std::string text = dir.write("t.txt", "0123456789");
  EXPECT_EQ(read_regular_file(text, 10), "0123456789");
  EXPECT_THROW(read_regular_file(text, 9), std::runtime_error);
  // Files of /proc are regular files that give their size as 0.
  EXPECT_THROW(read_regular_file("/proc/self/status", 16), std::runtime_error);
  EXPECT_NE(read_regular_file("/proc/self/status", 1 << 20).find("Name:"), std::string::npos);
  EXPECT_EQ(read_regular_file_head(text, 4), "0123");
  EXPECT_EQ(read_regular_file_head(text, 100), "0123456789");
  EXPECT_EQ(read_regular_file_bytes(dir.write("empty", ""), 10).size(), 0u);
  const std::string fifo = test::make_fifo(dir.path() / "pipe");
  EXPECT_TRUE(test::finishes_without_blocking_on(fifo, [&] {
    EXPECT_THROW(read_regular_file_head(fifo, 8), std::runtime_error);
  }));
  const auto missing = regular_file_problem(dir.file("gone.json"));
  ASSERT_TRUE(missing);
  EXPECT_NE(missing->find("見つかりません"), std::string::npos) << *missing;
}
