// The first start: with no session file yet, the editor makes the demo project and opens
// it, so a new user sees at once what comes out.
#include <QDir>
#include <QTimer>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "app/autosave.h"
#include "app/demo_project.h"
#include "app/first_start.h"
#include "app/kinoroll_gui.h"

namespace fs = std::filesystem;

namespace {

// The working folder when a folder can be made there, else the home folder.
std::optional<fs::path> demo_folder() {
  std::error_code ec;
  const fs::path here = fs::current_path(ec);
  for (const fs::path& base : {ec ? fs::path() : here, fs::path(QDir::homePath().toStdString())}) {
    if (base.empty()) continue;
    const fs::path folder = base / kr::DEMO_FOLDER_NAME;
    std::error_code made;
    fs::create_directories(folder, made);
    if (!made && fs::is_directory(folder, made)) return folder;
  }
  return std::nullopt;
}

}  // namespace

bool open_demo_on_first_start(KinorollGUI& gui) {
  // Scripts and tests that want an empty editor say so.
  if (const char* off = std::getenv("KINOROLL_NO_DEMO"); off && *off) return false;
  std::error_code ec;
  if (fs::exists(gui.shell.session_file, ec) || ec) return false;
  const std::optional<fs::path> folder = demo_folder();
  if (!folder) return false;
  gui.post_status("デモプロジェクトを作成しています...");
  // After the window is shown, so it appears at once.
  schedule_start_load(gui, 100, [g = &gui, folder = folder->string()] {
    std::string project = (fs::path(folder) / kr::DEMO_PROJECT_NAME).string();
    try {
      // A demo made by an earlier first start (ended without writing the session) is
      // opened as it is: it may hold the user's first edits.
      std::error_code exists;
      if (!fs::is_regular_file(project, exists)) project = kr::write_demo_project(folder);
    } catch (const std::exception& e) {
      g->post_status(std::string("警告: デモプロジェクトを作成できませんでした (") + e.what() + ")", "warning");
      return;
    }
    g->load_project(project);
    if (g->last_project_path != project || g->document.tracks().clip_count() == 0) return;  // the load said why
    g->post_status("初回起動: デモプロジェクトを開きました (" + project + ")。▶で再生、「動画を生成！」で書き出せます",
                "success");
  });
  return true;
}
