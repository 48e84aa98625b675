// Files and folders dropped onto the window.
#include "app/file_drops.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

#include "app/kinoroll_gui.h"
#include "model/media_library.h"
#include "source/media_panel.h"
#include "timeline/clip_creation_commands.h"

namespace fs = std::filesystem;

namespace kr {

// The order decides: a folder named "x.json" is a Folder, not a Project. The error_code overloads
// return false instead of throwing, so a path that is missing or cannot be examined ends as Other.
DropKind classify_dropped_path(const std::string& path) {
  std::error_code ec;
  if (fs::is_directory(path, ec)) return DropKind::Folder;
  if (!fs::is_regular_file(path, ec)) return DropKind::Other;
  if (has_extension(path, {"json"})) return DropKind::Project;
  if (is_media_path(path)) return DropKind::Media;
  if (is_sound_path(path)) return DropKind::Sound;
  return DropKind::Other;
}

}  // namespace kr

namespace {

std::vector<std::string> local_paths(const QMimeData* data) {
  std::vector<std::string> paths;
  if (!data) return paths;
  // Addresses that are not local files are kept as text, so that they are normally named among the
  // refused files instead of vanishing silently.
  for (const QUrl& url : data->urls())
    paths.push_back(url.isLocalFile() ? url.toLocalFile().toStdString() : url.toString().toStdString());
  return paths;
}

}  // namespace

void KinorollGUI::dragEnterEvent(QDragEnterEvent* e) {
  // Qt delivers no drop to a widget that did not accept the drag, so this test and the one in
  // dragMoveEvent must let through whatever dropEvent handles.
  if (e->mimeData() && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void KinorollGUI::dragMoveEvent(QDragMoveEvent* e) {
  if (e->mimeData() && e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void KinorollGUI::dropEvent(QDropEvent* e) {
  const std::vector<std::string> paths = local_paths(e->mimeData());
  if (paths.empty()) return;
  e->acceptProposedAction();
  open_dropped_files(*this, paths);
}

// Folders, projects and sounds are handled at once, in the order dropped, while media files are
// gathered and added in one call after the loop. Pictures dropped together with a project are
// therefore added after the project has been opened, whichever came first in the list.
void open_dropped_files(KinorollGUI& gui, const std::vector<std::string>& paths) {
  std::vector<std::string> media, refused;
  for (const std::string& path : paths) {
    switch (kr::classify_dropped_path(path)) {
      case kr::DropKind::Folder: open_media_folder(gui, path); break;
      case kr::DropKind::Project: open_dropped_project(gui, path); break;
      case kr::DropKind::Media: media.push_back(path); break;
      case kr::DropKind::Sound: add_audio_file(gui, path); break;
      case kr::DropKind::Other: refused.push_back(fs::path(path).filename().string()); break;
    }
  }
  if (!media.empty()) add_media_files(gui, media);
  // Refused files do not stop the others; they are named together in one warning, such as "a.txt,
  // b.zip".
  if (refused.empty()) return;
  std::string names;
  for (const auto& name : refused) names += (names.empty() ? "" : ", ") + name;
  gui.post_status("警告: この種類のファイルは開けません (" + names + ")", "warning");
}

void open_dropped_project(KinorollGUI& gui, const std::string& path) {
  // Opening replaces the document: unsaved work may be saved first.
  if (!gui.settle_unsaved_changes()) return;
  // Reached only when settle_unsaved_changes returns true; otherwise the current document stays
  // open.
  gui.load_project(path);
}
