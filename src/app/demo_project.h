#pragma once
// The demo project the program makes by itself: three comic-like pages, a short piece of
// music and a project that uses them as a user would (camera work over the pages with
// crossfades, focus lines and shake, animated captions, an arrow, the music fading out).
// Everything is drawn and synthesised here; nothing is read from elsewhere.
#include <string>
#include <vector>

namespace kr {

inline constexpr const char DEMO_FOLDER_NAME[] = "kinoroll-demo";
inline constexpr const char DEMO_PROJECT_NAME[] = "kinoroll-demo.json";

// Writes page1.png to page3.png, music.wav and the project into `folder` (made when
// missing; files of these names are replaced). Returns the project's absolute path.
// Throws std::runtime_error with a readable text when something cannot be written.
std::string write_demo_project(const std::string& folder);

// The pages: each panel drawn in its box, then its speech bubble. PNG files.
struct DemoPanel {
  int x, y, w, h;
};
// The panel boxes of page `page` (0 to 2), in page pixels; the scenes' camera regions.
const std::vector<DemoPanel>& demo_page_panels(int page);
inline constexpr int DEMO_PAGE_W = 1200;
inline constexpr int DEMO_PAGE_H = 1700;
void write_demo_page(int page, const std::string& png_path);

// The music: a few bars of a chord progression with a melody, 44100 Hz 16-bit stereo.
inline constexpr double DEMO_MUSIC_SECONDS = 16.0;
void write_demo_music(const std::string& wav_path);

}  // namespace kr
