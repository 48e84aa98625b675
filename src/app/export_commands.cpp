// The export as the editor runs it: the generate button, the worker, progress and cancel.
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include <iostream>

#include "app/kinoroll_gui.h"
#include "app/export_words.h"
#include "export/export_job.h"
#include "model/vocabulary.h"

struct kr::ExportRun {
  std::unique_ptr<kr::ExportJob> job;
};

namespace {
constexpr const char* GENERATE_TEXT = "動画を生成！";
constexpr const char* CANCEL_TEXT = "キャンセル";

void finish_generation(KinorollGUI& gui, const kr::ExportRun* run) {
  if (!gui.exporting.export_run || gui.exporting.export_run.get() != run) return;
  gui.exporting.export_run->job->wait();
  gui.exporting.export_run.reset();
  if (gui.panel.btn_generate) {
    gui.panel.btn_generate->setEnabled(true);
    gui.panel.btn_generate->setText(GENERATE_TEXT);
  }
  if (gui.panel.progress) gui.panel.progress->setValue(0);
}

}  // namespace

bool KinorollGUI::is_exporting() const { return exporting.export_run && exporting.export_run->job && !exporting.export_run->job->finished(); }

void KinorollGUI::start_generation_thread() {
  if (exporting.export_run) {  // the button reads "キャンセル" while an export runs
    cancel_generation();
    return;
  }
  const double total_time = document.tracks().project_end();
  if (!(total_time > 0)) {
    post_status("警告: タイムラインにクリップがありません", "warning");
    return;
  }
  create_animation(total_time);
}

void KinorollGUI::create_animation(double total_time) {
  kr::ExportRequest req;
  req.snapshot = document.snapshot();
  req.options.show_waveform = panel.show_waveform_var.get();
  req.options.waveform_color_hex = panel.waveform_color_hex;
  req.options.crossfade_sec = CROSSFADE_SEC;
  req.fps = panel.fps_var.get();
  req.relocation = relocation_context();
  req.engine = preview.engine;
  req.output_path = kr::export_output_path(document.settings().basename, document.settings().media_folder_path, std::chrono::system_clock::now());
  req.build_mix = req.snapshot.tracks.any_clips_on(kr::vocab::AUDIO_TRACKS);
  (void)total_time;  // the snapshot's own length decides; it is the same table
  exporting.last_export_path = req.output_path;

  kr::ExportEvents events;
  events.status = [this](const kr::ExportEvent& e) {
    post_status_safe(kr::export_event_text(e), kr::export_level_name(e.level));
  };
  events.progress = [this](int percent) {
    QMetaObject::invokeMethod(
        this, [this, percent] { if (panel.progress) panel.progress->setValue(percent); }, Qt::QueuedConnection);
  };

  auto run = std::make_shared<kr::ExportRun>();
  const kr::ExportRun* id = run.get();
  exporting.export_run = run;
  if (panel.btn_generate) {
    panel.btn_generate->setEnabled(true);
    panel.btn_generate->setText(CANCEL_TEXT);
  }
  run->job = std::make_unique<kr::ExportJob>(
      std::move(req), std::move(events),
      [this, id](const kr::ExportResult&) {
        QMetaObject::invokeMethod(this, [this, id] { finish_generation(*this, id); }, Qt::QueuedConnection);
      });
}

void KinorollGUI::cancel_generation() {
  if (!exporting.export_run || !exporting.export_run->job) return;
  exporting.export_run->job->cancel();
  if (panel.btn_generate) panel.btn_generate->setEnabled(false);  // until the worker has stopped
}

