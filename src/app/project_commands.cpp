// Project commands (new, reset, save, open) and the session file.
#include <QFileDialog>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QToolButton>

#include <filesystem>

#include "app/kinoroll_gui.h"
#include "app/media_relocation.h"
#include "app/project_commands.h"
#include "model/media_library.h"
#include "panel/control_panel.h"
#include "render/book_source.h"
#include "model/project_file.h"
#include "model/session_file.h"
#include "panel/output_presets.h"
#include "panel/panel_widgets.h"
#include "render/media_check.h"
#include "render/picture_cache.h"

namespace fs = std::filesystem;

// Reads the project path and media folder at the moment of the call. After load_project() has set
// last_project_path, the context therefore points at the project just opened, even if reading it
// failed.
kr::RelocationContext KinorollGUI::relocation_context() {
  return kr::RelocationContext{last_project_path, document.settings().media_folder_path, IS_MAC, diagnostics_sink()};
}

void KinorollGUI::clear_picture_caches() { picture_cache().clear(); }

namespace {

// The name chosen in the save dialog, with ".json" added when it has no extension.
// The dialog does not ask about replacing: it would ask about the name typed.
std::optional<std::string> ask_project_save_path(KinorollGUI& gui) {
  const std::string suggested = kr::default_project_file_name();
  std::optional<std::string> path;
  // A function set in shell.dialogs answers in place of the Qt dialog. The same pattern recurs in
  // the other questions here, so both ways of answering must give the same kind of result.
  if (gui.shell.dialogs.save_file) {
    path = gui.shell.dialogs.save_file(suggested);
  } else {
    const QString chosen = QFileDialog::getSaveFileName(&gui, "プロジェクトを保存", QString::fromStdString(suggested),
                                                        "JSON File (*.json)", nullptr, QFileDialog::DontConfirmOverwrite);
    if (!chosen.isEmpty()) path = chosen.toStdString();
  }
  // A cancelled dialog leaves `path` unset and a dialog function may return an empty string; both
  // count as cancelling.
  if (!path || path->empty()) return std::nullopt;
  // Any extension counts, not only ".json": "foo.bak" stays as typed, and so does "v1.2", whose
  // extension is ".2".
  if (fs::path(*path).extension().empty()) *path += ".json";
  return path;
}

std::string replace_question(const std::string& path) {
  return "「" + fs::path(path).filename().string() + "」は既に存在します。置き換えますか？\n\n" + path;
}

std::string write_protected_text(const std::string& path) {
  return "「" + fs::path(path).filename().string() +
         "」は書き込みが禁止されているため、置き換えられません。\n\n" + path +
         "\n\n「名前を付けて保存」で別の名前を選んでください。";
}

// A warning with two answers; true for the first.
bool two_way_question(KinorollGUI& gui, const char* title, const std::string& text, const char* yes, bool yes_default) {
  QMessageBox box(QMessageBox::Warning, title, QString::fromStdString(text), QMessageBox::NoButton, &gui);
  QPushButton* accept = box.addButton(yes, QMessageBox::AcceptRole);
  QPushButton* cancel = box.addButton("キャンセル", QMessageBox::RejectRole);
  // The default button is what Enter presses. Replacing a file defaults to cancel, while choosing
  // another name, which loses nothing, defaults to accept.
  box.setDefaultButton(yes_default ? accept : cancel);
  // Escape and closing the box count as cancel, so the comparison below gives false for them.
  box.setEscapeButton(cancel);
  box.exec();
  return box.clickedButton() == accept;
}

bool ask_replace(KinorollGUI& gui, const std::string& question) {
  if (gui.shell.dialogs.ask_replace) return gui.shell.dialogs.ask_replace(question);
  return two_way_question(gui, "上書きの確認", question, "置き換える", false);
}

bool offer_save_as(KinorollGUI& gui, const std::string& text) {
  if (gui.shell.dialogs.offer_save_as) return gui.shell.dialogs.offer_save_as(text);
  return two_way_question(gui, "保存できません", text, "名前を付けて保存", true);
}

}  // namespace

// Gives 1 to save first, 0 to go on without saving and -1 to cancel. A function set in
// shell.dialogs must use the same numbers, since settle_unsaved_changes() tests for below zero and
// for zero.
int KinorollGUI::ask_save_first() {
  if (shell.dialogs.ask_save_first) return shell.dialogs.ask_save_first();
  const auto b = QMessageBox::question(this, "確認", "現在のプロジェクトを保存しますか？",
                                       QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, QMessageBox::Cancel);
  return b == QMessageBox::Yes ? 1 : b == QMessageBox::No ? 0 : -1;
}

// True means the caller may replace the document: nothing was unsaved, the user gave the changes
// up, or they were saved.
bool KinorollGUI::settle_unsaved_changes() {
  if (!document.is_modified()) return true;
  const int answer = ask_save_first();
  if (answer < 0) return false;
  // Work is only thrown away once it is safe: a cancelled or failed save stops here.
  return answer == 0 || save_project();
}

namespace {

// Asks nothing, so unsaved work must be settled before the call, as new_project() does. It leaves
// last_project_path as it is, and current_session() goes on reporting that path.
void reset_project(KinorollGUI& gui) {
  gui.timeline.clipboard.clear();
  gui.set_playhead(0.0);
  gui.clear_picture_caches();
  gui.document.replace(kr::Document{});
  gui.post_status("新規プロジェクトを開始しました", "info");
}

}  // namespace

void KinorollGUI::new_project() {
  if (!settle_unsaved_changes()) return;
  reset_project(*this);
}

// The loop goes round only when the chosen file is write-protected and the user agrees to pick
// another name. Every other outcome returns, and true is returned only once the file has been
// written.
bool KinorollGUI::save_project() {
  for (;;) {
    const std::optional<std::string> path = ask_project_save_path(*this);
    if (!path) return false;
    // The file really written, not the name typed: "foo" becomes "foo.json".
    const std::string name = fs::path(*path).filename().string();
    // Checked before the replace question, so nobody agrees to replace a file that is then turned
    // down.
    if (kr::is_write_protected(kr::resolve_output_link(*path))) {
      if (offer_save_as(*this, write_protected_text(*path))) continue;
      post_status("保存を中止しました: " + name + " は書き込みが禁止されています", "warning");
      return false;
    }
    std::error_code ec;
    // Asked here because the file dialog's own question is switched off: typing "foo" must ask
    // about an existing "foo.json". With the error code, exists() gives false instead of throwing
    // when the path cannot be examined; the write then goes ahead and reports its own error.
    if (fs::exists(*path, ec) && !ask_replace(*this, replace_question(*path))) {
      post_status("保存を中止しました", "info");
      return false;
    }
    return _write_project(*path);
  }
}

bool KinorollGUI::_write_project(const std::string& path) {
  try {
    const kr::Json doc = kr::build_project_json(document.tracks(), document.settings(), path);
    kr::write_file_atomically(path, kr::dump_project_text(doc));
  } catch (const std::exception& e) {
    post_status(std::string("保存エラー: ") + e.what(), "error");
    return false;
  }
  // Reached only after a successful write. A failed one keeps the old path and leaves the document
  // marked as modified, so settle_unsaved_changes() will ask again.
  last_project_path = path;
  document.mark_saved();
  update_title();
  post_status("保存完了: " + fs::path(path).filename().string() + " を保存しました", "success");
  return true;
}

// Without a path the user is asked for one, and cancelling changes nothing. Unsaved changes are
// not asked about here; a caller that may have some has to run settle_unsaved_changes() first.
void KinorollGUI::load_project(std::optional<std::string> path) {
  if (!path) {
    if (shell.dialogs.open_file) {
      path = shell.dialogs.open_file();
    } else {
      const QString chosen =
          QFileDialog::getOpenFileName(this, "プロジェクトを開く", QString(), "JSON File (*.json)");
      if (!chosen.isEmpty()) path = chosen.toStdString();
    }
    if (!path || path->empty()) return;
  }

  // Set before reading: relocation looks in the project's folder, and the session
  // remembers the attempt even when it fails.
  last_project_path = *path;
  // Emptied before the read, so this happens even when loading fails. The second clearing, just
  // before the document is replaced, drops any pictures cached in between.
  clear_picture_caches();
  clear_movie_readers();

  kr::Document loaded;
  try {
    // Read completely before anything is applied, so a bad file changes nothing.
    loaded = kr::load_project_file(*path, document.tracks(), IS_MAC, diagnostics_sink());
  } catch (const std::exception& e) {
    post_status(std::string("読込エラー: ファイルの読み込みに失敗しました (") + e.what() + ")", "error");
    update_title();
    return;
  }

  // Files added to the media folder since the save join the list after the listed ones.
  kr::ProjectSettings& s = loaded.settings;
  std::error_code ec;
  // A folder that is missing or cannot be examined gives false rather than an exception, and the
  // list then stays as the project file gave it. It also stays when the scan returns no list.
  // Whether subfolders are searched comes from the panel, not from the project.
  if (s.media_folder_path && fs::is_directory(*s.media_folder_path, ec))
    if (auto list = kr::scan_media_folder(*s.media_folder_path, s.media_paths, true, panel.recursive_search_var.get(),
                                          kr::book_page_lister(diagnostics_sink())))
      s.media_paths = std::move(*list);
  clear_picture_caches();
  // `s` refers into `loaded`, so neither may be used after this move; the warnings below read the
  // document instead.
  document.replace(std::move(loaded));
  post_status("読込完了: プロジェクトを読み込みました", "success");
  for (const kr::SpecialMedia& m : kr::special_media_files(document.data()))
    report_diagnostic(kr::Level::Warning, "警告: 素材を読み込みません(空のクリップになります): " + m.problem);
  tell_missing_media(*this);
}

void show_project_settings(KinorollGUI& gui) {
  const kr::ProjectSettings& s = gui.document.settings();
  // Makes commit_panel_settings() return at once. A commit set off halfway through would otherwise
  // write fields still showing the previous project's values into the new one.
  gui.panel._showing_settings = true;
  gui.panel.bg_type_var.set(s.bg_type);
  gui.panel.bg_color_start_hex = s.bg_color_start_hex;
  gui.panel.bg_color_end_hex = s.bg_color_end_hex;
  paint_swatch(gui.panel.btn_bg_color_start, gui.panel.bg_color_start_hex);
  paint_swatch(gui.panel.btn_bg_color_end, gui.panel.bg_color_end_hex);
  gui.panel.out_w_var.set(s.out_w);
  gui.panel.out_h_var.set(s.out_h);
  // The list names the size the project has, and the fields are free for one it has not.
  gui.panel.preset_var.set(kr::output_preset_for(s.out_w, s.out_h));
  set_entry_state(gui, gui.panel.preset_var.get() == kr::OUTPUT_PRESET_CUSTOM ? "normal" : "disabled");
  gui.panel.basename_var.set(s.basename);
  gui.panel.waveform_x_pct.set(s.waveform_x_pct);
  gui.panel.waveform_y_pct.set(s.waveform_y_pct);
  gui.panel.fps_var.set(s.fps);
  gui.panel.show_waveform_var.set(s.show_waveform);
  // The label may not exist yet; "..." stands for a project without a media folder.
  if (gui.panel.lbl_folder_path)
    gui.panel.lbl_folder_path->set_path(s.media_folder_path ? QString::fromStdString(*s.media_folder_path) : "...");
  gui.panel._showing_settings = false;
}

// Copies all the panel's settings whichever field changed; `field` only goes into the edit's key,
// so "fps" gives "settings:fps". The media folder and media list are not touched here.
void commit_panel_settings(KinorollGUI& gui, const std::string& field) {
  if (gui.panel._showing_settings) return;
  gui.document.edit(
      "設定の変更",
      [g = &gui](kr::DocumentEdit& e) {
        kr::ProjectSettings& s = e.settings();
        s.bg_type = g->panel.bg_type_var.get();
        s.bg_color_start_hex = g->panel.bg_color_start_hex;
        s.bg_color_end_hex = g->panel.bg_color_end_hex;
        s.out_w = g->panel.out_w_var.get();
        s.out_h = g->panel.out_h_var.get();
        s.basename = g->panel.basename_var.get();
        s.waveform_x_pct = g->panel.waveform_x_pct.get();
        s.waveform_y_pct = g->panel.waveform_y_pct.get();
        s.fps = g->panel.fps_var.get();
        s.show_waveform = g->panel.show_waveform_var.get();
      },
      {kr::EditOrigin::Panel, "settings:" + field});
}

namespace {

// What the session file keeps, as the window holds it now.
kr::SessionSettings current_session(const KinorollGUI& gui) {
  // The values are matched by position, so their order must follow the members of
  // kr::SessionSettings. Swapping the two flags would still compile.
  return {gui.panel.auto_load_last_project_var.get(), gui.panel.recursive_search_var.get(), gui.last_project_path,
          gui.document.settings().media_folder_path};
}

}  // namespace

void load_session_settings(KinorollGUI& gui) {
  // Starts from the window's present values, so whatever the read does not set keeps its current
  // value.
  kr::SessionSettings s = current_session(gui);
  const std::optional<std::string> error = kr::read_session_file(gui.shell.session_file, s);
  // Members read before a failure stay applied.
  gui.panel.auto_load_last_project_var.set(s.auto_load_last_project);
  gui.panel.recursive_search_var.set(s.recursive_search);
  gui.last_project_path = s.last_project_path;
  // The remembered folder is where the new, empty document takes its media from.
  if (s.media_folder_path != gui.document.settings().media_folder_path) {
    // This replaces the whole document, so the session has to be loaded before there is work to
    // lose. When the folder is unchanged, the document is left alone.
    kr::Document fresh;
    fresh.settings.media_folder_path = s.media_folder_path;
    gui.document.replace(std::move(fresh));
  }
  if (error) gui.report_diagnostic(kr::Level::Warning, "Session load error: " + *error);
}

// A failed write only yields a warning; the caller is not told.
void save_session_settings(KinorollGUI& gui) {
  if (auto error = kr::write_session_file(gui.shell.session_file, current_session(gui)))
    gui.report_diagnostic(kr::Level::Warning, "Session save error: " + *error);
}
