#include "render/opencv_io.h"

#include <dlfcn.h>

#include <filesystem>
#include <mutex>
#include <stdexcept>

#include "util/regular_file.h"

namespace kr {

namespace {

constexpr const char* MODULE_FILE = "libkinoroll_opencv_io.so";
constexpr const char* MODULE_ENTRY = "kinoroll_opencv_codecs";

// Beside the program first; then where the build put it, for the tests and benchmarks
// that run from their own folders. Never a path from a project or the environment.
std::vector<std::filesystem::path> module_places() {
  std::vector<std::filesystem::path> places;
  std::error_code ec;
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (!ec) places.push_back(self.parent_path() / MODULE_FILE);
#ifdef KINOROLL_MODULE_DIR
  places.push_back(std::filesystem::path(KINOROLL_MODULE_DIR) / MODULE_FILE);
#endif
  return places;
}

struct Loaded {
  const OpenCvCodecs* codecs = nullptr;
  std::string error;
};

Loaded load_module() {
  Loaded out;
  for (const auto& place : module_places()) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(place, ec)) continue;
    void* handle = ::dlopen(place.c_str(), RTLD_NOW | RTLD_LOCAL);  // kept for the program's life
    if (!handle) {
      const char* why = ::dlerror();
      out.error = why ? why : place.string() + " cannot be loaded";
      continue;
    }
    using Entry = const OpenCvCodecs* (*)();
    auto entry = reinterpret_cast<Entry>(::dlsym(handle, MODULE_ENTRY));
    if (entry && (out.codecs = entry())) return out;
    out.error = place.string() + " is not Kinoroll's OpenCV module";
  }
  if (out.error.empty()) out.error = std::string(MODULE_FILE) + " was not found beside the program";
  return out;
}

}  // namespace

const OpenCvCodecs* opencv_codecs(std::string* error) {
  static std::once_flag once;
  static Loaded loaded;
  std::call_once(once, [] { loaded = load_module(); });
  if (!loaded.codecs && error) *error = "OpenCV codecs unavailable: " + loaded.error;
  return loaded.codecs;
}

const OpenCvCodecs& required_opencv_codecs() {
  std::string error;
  const OpenCvCodecs* codecs = opencv_codecs(&error);
  if (!codecs) throw std::runtime_error(error);
  return *codecs;
}

bool MovieCapture::open(const std::string& path) {
  // FFmpeg would wait forever on a pipe and read a device without end.
  if (regular_file_problem(path)) {
    release();
    return false;
  }
  if (!reader_) reader_ = required_opencv_codecs().new_movie_reader();
  if (!reader_) return false;
  return reader_->open(path);
}

}  // namespace kr
