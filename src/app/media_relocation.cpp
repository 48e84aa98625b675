// Media that a project names but that are not where it says: told once after opening,
// and looked for by file name in a folder the user points at.
#include <QMessageBox>
#include <QPushButton>

#include <filesystem>

#include "app/folder_choice.h"
#include "app/kinoroll_gui.h"
#include "app/media_relocation.h"
#include "model/book_path.h"
#include "model/project_file.h"

namespace fs = std::filesystem;

namespace {

// Names beyond this many are counted, not listed: the box must fit on the screen.
constexpr size_t LISTED_NAMES = 8;

std::string file_name_of(const std::string& media_path) {
  std::string file = kr::media_file_path(media_path);
  for (char& c : file)
    if (c == '\\') c = '/';
  return fs::path(file).filename().string();
}

std::string missing_text(const std::vector<std::string>& paths, const std::vector<size_t>& missing) {
  std::string names;
  for (size_t k = 0; k < missing.size() && k < LISTED_NAMES; ++k) names += "\n・" + file_name_of(paths[missing[k]]);
  if (missing.size() > LISTED_NAMES) names += "\n…ほか " + std::to_string(missing.size() - LISTED_NAMES) + " 件";
  return "素材が " + std::to_string(missing.size()) + " 件見つかりません。" + names +
         "\n\n素材を移動した場合は「素材の場所を指定…」でそのフォルダを選ぶと、ファイル名で探して置き換えます。";
}

constexpr const char* MISSING_BOX = "missing_media_box";

// The message stays on screen without holding up the window (a project opened at start-up
// or by a script must not wait for an answer); only the latest one is shown.
void show_missing_media_box(KinorollGUI& gui, const std::string& text) {
  if (gui.shell.dialogs.ask_locate_media) {
    if (gui.shell.dialogs.ask_locate_media(text)) locate_missing_media(gui);
    return;
  }
  if (auto* earlier = gui.findChild<QMessageBox*>(MISSING_BOX)) {
    earlier->setObjectName(QString());
    earlier->close();
  }
  auto* box = new QMessageBox(QMessageBox::Warning, "素材が見つかりません", QString::fromStdString(text),
                              QMessageBox::NoButton, &gui);
  box->setObjectName(MISSING_BOX);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QPushButton* locate = box->addButton("素材の場所を指定…", QMessageBox::AcceptRole);
  box->addButton("閉じる", QMessageBox::RejectRole);
  box->setDefaultButton(locate);
  QObject::connect(locate, &QPushButton::clicked, &gui, [g = &gui] { locate_missing_media(*g); });
  box->open();
}

}  // namespace

bool tell_missing_media(KinorollGUI& gui) {
  const std::vector<std::string>& paths = gui.document.settings().media_paths;
  const std::vector<size_t> missing = kr::missing_media(paths);
  if (missing.empty()) return false;
  gui.post_status("警告: 素材が " + std::to_string(missing.size()) + " 件見つかりません (" + file_name_of(paths[missing[0]]) +
                  (missing.size() > 1 ? " ほか)" : ")"),
              "warning");
  show_missing_media_box(gui, missing_text(paths, missing));
  return true;
}

void locate_missing_media(KinorollGUI& gui) {
  const std::optional<std::string> folder = choose_folder(gui, "素材の場所を指定");
  if (folder && !folder->empty()) locate_missing_media_in(gui, *folder);
}

void locate_missing_media_in(KinorollGUI& gui, const std::string& folder) {
  const std::vector<size_t> missing = kr::missing_media(gui.document.settings().media_paths);
  std::vector<std::pair<kr::ClipPtr, std::string>> clips;  // clip files found there
  const auto files = kr::files_by_name(folder);
  for (const auto& track : gui.document.tracks().tracks())
    for (const auto& clip : track.clips) {
      const std::string file = clip ? kr::text(*clip, "file_path") : "";
      if (file.empty() || kr::media_exists(file)) continue;
      if (auto found = kr::found_by_name(file, files)) clips.emplace_back(clip, *found);
    }
  size_t found_media = 0;
  std::vector<std::string> list = gui.document.settings().media_paths;
  for (const size_t i : missing)
    if (auto found = kr::found_by_name(list[i], files)) {
      list[i] = *found;
      ++found_media;
    }
  if (found_media == 0 && clips.empty()) {
    gui.post_status("警告: 「" + folder + "」に見つからない素材はありませんでした", "warning");
    return;
  }
  gui.document.edit("素材の場所を指定", [&](kr::DocumentEdit& e) {
    if (found_media > 0) e.settings().media_paths = list;
    for (const auto& [clip, path] : clips) e.clip(clip)["file_path"] = path;
  });
  const size_t left = missing.size() - found_media;
  gui.post_status("素材の場所を更新しました (" + std::to_string(found_media + clips.size()) + " 件)" +
                  (left > 0 ? " / まだ見つからない素材: " + std::to_string(left) + " 件" : ""),
              left > 0 ? "warning" : "success");
}
