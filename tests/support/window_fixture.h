#pragma once
// The main window as GUI tests build it: the Qt application first, then a window
// without the start-up steps (FFmpeg search, session file, auto-load); a test that
// needs those runs them itself or asks for them.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/kinoroll_gui.h"
#include "support/qt_app.h"

namespace kr::test {

// Test set-up: the document as if it had been opened so (no undo step, not changed).
// Records keep their identity; the selection is emptied, as opening a project does.
inline void set_up_document(KinorollGUI& gui, const std::function<void(Document&)>& fn) {
  Document d = gui.document.data();  // shares the records
  fn(d);
  gui.document.replace(std::move(d));
}

inline ClipPtr put_clip(KinorollGUI& gui, const std::string& track, const ClipPtr& clip) {
  set_up_document(gui, [&](Document& d) { d.tracks[track].push_back(clip); });
  return clip;
}

inline ClipPtr put_clip(KinorollGUI& gui, const std::string& track, Json record) {
  if (!record.contains("id")) record["id"] = new_uuid4();
  ClipPtr clip = make_clip(std::move(record));
  set_up_document(gui, [&](Document& d) { d.tracks[track].push_back(clip); });
  return clip;
}

inline void set_media(KinorollGUI& gui, std::vector<std::string> paths,
                      std::optional<std::string> folder = std::nullopt) {
  set_up_document(gui, [&](Document& d) {
    d.settings.media_paths = std::move(paths);
    if (folder) d.settings.media_folder_path = folder;
  });
}

// A change made by some edit of the window, as one step.
inline void edit_clip(KinorollGUI& gui, const ClipPtr& clip, const std::function<void(Json&)>& fn) {
  gui.document.edit("test", [&](DocumentEdit& e) { fn(e.clip(clip)); });
}

inline std::unique_ptr<KinorollGUI> make_window(bool run_startup = false) {
  ensure_qapp();
  return std::make_unique<KinorollGUI>(nullptr, run_startup);
}

// A fresh window for every test of a suite (`using Undo = kr::test::WindowTest;`).
class WindowTest : public ::testing::Test {
 protected:
  std::unique_ptr<KinorollGUI> window = make_window();
  KinorollGUI& gui = *window;
};

}  // namespace kr::test
