// Autosave and recovery: a few seconds after a change the document goes to this editor's
// recovery file; saving, or quitting after the save question, removes it. A start that
// finds the file of an editor that did not end normally offers to bring the work back.
#include <QDateTime>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <ctime>
#include <filesystem>

#include "app/autosave.h"
#include "app/kinoroll_gui.h"
#include "model/recovery_file.h"

namespace fs = std::filesystem;

namespace {

// A write in the middle of a drag would keep half a gesture; it waits for the release.
bool drag_in_progress(const KinorollGUI& gui) {
  return gui.timeline.drag_info || gui.preview.preview_drag_data || gui.preview.active_preview_roi ||
         gui.source.active_roi;
}

std::string local_time_text(std::int64_t seconds) {
  return QDateTime::fromSecsSinceEpoch(seconds).toString("yyyy/MM/dd HH:mm:ss").toStdString();
}

std::string project_name_of(const kr::RecoveryHeader& header) {
  if (!header.project_path) return "無題（保存されていない新規プロジェクト）";
  return fs::path(*header.project_path).filename().string() + "（" + *header.project_path + "）";
}

std::string restore_question(const kr::RecoveryHeader& header) {
  return "Kinoroll が正常に終了しなかったため、保存されていない作業が残っています。\n\n"
         "プロジェクト: " + project_name_of(header) + "\n" +
         "作業の時刻: " + local_time_text(header.saved_at) + "\n\n"
         "この作業を復元しますか？「破棄」を選ぶと、残っていた作業は削除されます。";
}

bool ask_restore(KinorollGUI& gui, const std::string& question) {
  if (gui.shell.dialogs.ask_restore) return gui.shell.dialogs.ask_restore(question);
  QMessageBox box(QMessageBox::Question, "作業の復元", QString::fromStdString(question), QMessageBox::NoButton, &gui);
  QPushButton* restore = box.addButton("復元", QMessageBox::AcceptRole);
  box.addButton("破棄", QMessageBox::DestructiveRole);
  box.setDefaultButton(restore);
  box.exec();
  return box.clickedButton() == restore;
}

void remove_file(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

}  // namespace

void start_autosave(KinorollGUI& gui, const std::string& folder) {
  gui.autosave.self = kr::current_process();
  gui.autosave.recovery_path = kr::recovery_file_path(folder, gui.autosave.self);
  if (gui.autosave.timer) return;
  gui.autosave.timer = new QTimer(&gui);
  gui.autosave.timer->setSingleShot(true);
  gui.autosave.timer->setTimerType(Qt::PreciseTimer);  // a coarse one may wait 5 % longer
  QObject::connect(gui.autosave.timer, &QTimer::timeout, &gui, [g = &gui] {
    if (drag_in_progress(*g)) g->autosave.timer->start(kr::AUTOSAVE_RETRY_MS);
    else write_recovery_file(*g);
  });
  // The first change after a write starts the wait, and later ones do not put it off:
  // steady editing is still kept every few seconds.
  gui.document.subscribe([g = &gui](const kr::DocumentChange&) {
    if (g->document.is_modified() && !g->autosave.timer->isActive()) g->autosave.timer->start(g->autosave.delay_ms);
  });
  gui.document.subscribe_modified([g = &gui](bool modified) {
    if (!modified) remove_recovery_file(*g);
  });
}

bool write_recovery_file(KinorollGUI& gui) {
  if (gui.autosave.recovery_path.empty()) return false;
  if (gui.autosave.timer) gui.autosave.timer->stop();
  if (!gui.document.is_modified()) {
    remove_recovery_file(gui);
    return true;
  }
  const std::int64_t now = gui.autosave.clock ? gui.autosave.clock() : static_cast<std::int64_t>(std::time(nullptr));
  try {
    kr::write_recovery_file(gui.autosave.recovery_path, {gui.autosave.self, gui.last_project_path, now},
                            gui.document.data());
  } catch (const std::exception& e) {
    gui.report_diagnostic(kr::Level::Warning, std::string("自動保存エラー: ") + e.what());
    return false;
  }
  return true;
}

void remove_recovery_file(KinorollGUI& gui) {
  if (gui.autosave.timer) gui.autosave.timer->stop();
  if (!gui.autosave.recovery_path.empty()) remove_file(gui.autosave.recovery_path);
}

void offer_recovery(KinorollGUI& gui, const std::string& folder) {
  kr::RecoveryScan scan = kr::scan_recovery_folder(folder, KinorollGUI::IS_MAC, gui.diagnostics_sink());
  for (const kr::DamagedRecovery& d : scan.damaged)
    gui.report_diagnostic(kr::Level::Warning, "警告: 壊れた復元ファイルを読み込めませんでした (" + d.error + ")。" +
                                                  (d.set_aside_as.empty() ? d.path : d.set_aside_as) + " に残してあります");
  if (scan.offers.empty()) return;

  // What start-up was about to open waits for the answer; restored work takes its place.
  QTimer* timer = gui.shell.auto_load_timer;
  QTimer* held = timer && timer->isActive() ? timer : nullptr;
  if (held) held->stop();
  for (kr::RecoveredWork& work : scan.offers) {
    const bool restore = ask_restore(gui, restore_question(work.header));
    // A quit signal that ended the question is no answer: the work waits for the next start.
    if (gui.shell.quitting) return;
    if (!restore) {
      remove_file(work.path);
      gui.post_status("残っていた作業を破棄しました", "info");
      continue;
    }
    gui.last_project_path = work.header.project_path;
    gui.clear_picture_caches();
    gui.clear_movie_readers();
    gui.document.replace(std::move(work.document), true);
    // The work is this editor's now: its own file keeps it before the old one goes.
    if (write_recovery_file(gui)) remove_file(work.path);
    gui.post_status("作業を復元しました (" + local_time_text(work.header.saved_at) + " の状態)。保存してください",
                    "success");
    return;
  }
  if (held) held->start(0);
}

void schedule_start_load(KinorollGUI& gui, int ms, std::function<void()> load) {
  if (gui.shell.auto_load_timer) {
    gui.shell.auto_load_timer->stop();
    gui.shell.auto_load_timer->deleteLater();
  }
  gui.shell.auto_load_timer = new QTimer(&gui);
  gui.shell.auto_load_timer->setSingleShot(true);
  QObject::connect(gui.shell.auto_load_timer, &QTimer::timeout, &gui, std::move(load));
  gui.shell.auto_load_timer->start(ms);
}
