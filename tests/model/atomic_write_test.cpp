// Safe saving beyond the happy path: the replaced file's permissions survive, names as
// long as the system allows can be saved, and temporary files of a save that was killed
// are cleared away by a later save, and only those.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <filesystem>

#include "support/temp_dir.h"
#include "util/atomic_file.h"

using namespace kr;
using kr::test::read_all;
using kr::test::TempDir;

namespace fs = std::filesystem;

namespace {

// The mask 07777 drops the file type bits and keeps the permission, setuid, setgid and sticky
// bits, so the result can be compared with a plain octal mode. stat follows links, so a link's
// path reports the mode of the file it points to.
mode_t mode_of(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

// Backdates both the access time (times[0]) and the modification time (times[1]) by the same
// amount, counted from the real-time clock. Call it after the last write to the file, since
// writing sets the modification time to now again.
void age(const std::string& path, int seconds) {
  struct timespec times[2];
  ::clock_gettime(CLOCK_REALTIME, &times[0]);
  times[0].tv_sec -= seconds;
  times[1] = times[0];
  ::utimensat(AT_FDCWD, path.c_str(), times, 0);
}

// Sorted because directory_iterator gives entries in no fixed order.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

TEST(AtomicWrite, TheReplacedFileKeepsItsPermissionBits) {
  TempDir dir;
  // 0444 has no write bit at all, so this round also demands that the content is replaced although
  // the old file is read-only.
  for (const mode_t mode : {0600, 0640, 0444, 0755}) {
    SCOPED_TRACE(mode);
    const std::string path = dir.write("p.json", "old");
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    write_file_atomically(path, "new");
    EXPECT_EQ(read_all(path), "new");
    EXPECT_EQ(mode_of(path), mode);
  }
  // Through a link, the file it points to keeps its own.
  const std::string target = dir.write("real.json", "old");
  ::chmod(target.c_str(), 0604);
  fs::create_symlink(target, dir.file("link.json"));
  write_file_atomically(dir.file("link.json"), "new");
  EXPECT_EQ(mode_of(target), 0604u);
}

TEST(AtomicWrite, WhoCannotWriteAFileIsToldByItsModeEvenAsRoot) {
  TempDir dir;
  // What decides is the owner's write bit, 0200: 0444, 0400 and 0555 lack it, 0644 and 0600 have
  // it. Trying the access instead would give root a different answer, because root may write to a
  // file of any mode.
  const struct {
    mode_t mode;
    bool is_protected;
  } cases[] = {{0444, true}, {0400, true}, {0555, true}, {0644, false}, {0600, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string path = dir.write("p.json", "x");
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    EXPECT_EQ(is_write_protected(path), c.is_protected);
  }
  // A path with no file yet is not protected, so saving under a new name is not refused.
  EXPECT_FALSE(is_write_protected(dir.file("new.json")));
}

TEST(AtomicWrite, ANameAsLongAsTheSystemAllowsCanBeSaved) {
  TempDir dir;
  const struct {
    const char* what;
    std::string name;
  } cases[] = {
      {"255 bytes", std::string(NAME_MAX - 5, 'a') + ".json"},
      // 83 characters of 3 bytes: the temporary name must not cut one in half.
      {"254 bytes of Japanese", [] {
         std::string s;
         for (int i = 0; i < 83; ++i) s += "あ";
         return s + ".json";
       }()},
      {"no extension", std::string(NAME_MAX, 'b')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_LE(c.name.size(), size_t(NAME_MAX));
    const std::string path = dir.file(c.name);
    // The temporary name has to fit the same limit as the final one, although it carries a mark
    // and random digits on top. For a 255 byte name that only works by shortening the stem.
    const std::string temporary = fs::path(temporary_path_beside(path)).filename().string();
    EXPECT_LE(temporary.size(), size_t(NAME_MAX));
    EXPECT_TRUE(is_temporary_name(temporary)) << temporary;
    // The position of the mark is also the number of stem bytes that were kept; the checks below
    // build on it. It must not be 0, or nothing of the name would be left.
    const size_t kept = temporary.find(TEMPORARY_MARK);
    ASSERT_GT(kept, 0u);
    // 21 is the five characters of ".tmp-" plus 16 hex digits, and what follows must be the
    // extension. For the name without one, both sides are empty.
    EXPECT_EQ(temporary.substr(kept + 21), fs::path(c.name).extension().string()) << "the extension stays";
    EXPECT_EQ(c.name.compare(0, kept, temporary, 0, kept), 0) << "the stem is shortened, not changed";
    // In UTF-8 a byte of the form 10xxxxxx continues a character, so the first dropped byte must
    // not be one. For the Japanese name 255 - 21 - 5 leaves 229 bytes, and the nearest character
    // boundary is 228, or 76 characters.
    EXPECT_NE(static_cast<unsigned char>(c.name[kept]) & 0xC0, 0x80) << "cut inside a character";
    write_file_atomically(path, "saved");
    EXPECT_EQ(read_all(path), "saved");
    write_file_atomically(path, "saved again");
    EXPECT_EQ(read_all(path), "saved again");
  }
  EXPECT_EQ(names_in(dir.path()).size(), std::size(cases)) << "no temporary file left";
}

TEST(AtomicWrite, ASaveClearsWhatAKilledSaveLeftAndNothingElse) {
  TempDir dir;
  const std::string project = dir.write("p.json", "old");
  // A file goes only if its name fits the pattern, it is old enough and no process has it open;
  // each kept row fails at least one of these. The second row shows that the stem need not match
  // the saved file and that the extension may be missing.
  const struct {
    const char* name;
    int age_seconds;
    bool held_open;
    bool removed;
  } cases[] = {
      {"p.tmp-0123456789abcdef.json", 120, false, true},
      {"other.tmp-fedcba9876543210", 3600, false, true},
      {"p.tmp-1111111111111111.json", 5, false, false},     // a save in progress, maybe
      {"p.tmp-2222222222222222.json", 120, true, false},    // held by a living process
      {"p.tmp-0123.json", 120, false, false},               // not our pattern
      {"p.tmp-0123456789ABCDEF.json", 120, false, false},
      {"p.tmp-0123456789abcdef0.json", 120, false, false},
      {"p.tmp-0123456789abcdef.json.bak", 120, false, false},
      {"notes.json", 120, false, false},
  };
  // These descriptors must stay open until the save is done, as they are what makes the 2222 file
  // count as in use.
  std::vector<int> held;
  for (const auto& c : cases) {
    const std::string path = dir.write(c.name, "left behind");
    age(path, c.age_seconds);
    if (c.held_open) held.push_back(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  }
  fs::create_directories(dir.path() / "q.tmp-3333333333333333.json");  // a folder is never ours
  age((dir.path() / "q.tmp-3333333333333333.json").string(), 120);

  write_file_atomically(project, "new");
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(dir.file(c.name)), c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir.path() / "q.tmp-3333333333333333.json"));
  EXPECT_EQ(read_all(project), "new");
  // With the descriptor closed, a direct sweep returns just that one path. The file aged 5 seconds
  // is still too young, and the others do not fit the pattern.
  for (const int fd : held) ::close(fd);

  // Once let go and old, the held one goes too.
  EXPECT_EQ(remove_stale_temporaries(dir.path().string()),
            std::vector<std::string>{dir.file("p.tmp-2222222222222222.json")});
}
