// The export as the editor runs it: the generate button, the worker, progress and cancel.
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>

#include <iostream>

#include "app/export_commands.h"
#include "app/kinoroll_gui.h"
#include "app/export_words.h"
#include "export/export_job.h"
#include "model/vocabulary.h"

// The address of this object also identifies the run: finish_generation compares it with the
// current one.
struct kr::ExportRun {
  std::unique_ptr<kr::ExportJob> job;
};

namespace {
constexpr const char* GENERATE_TEXT = "動画を生成！";
constexpr const char* CANCEL_TEXT = "キャンセル";

// Runs on the window's thread from a queued call. The run pointer is only compared, never
// dereferenced, so a notice arriving after its run was released does no harm.
void finish_generation(KinorollGUI& gui, const kr::ExportRun* run) {
  if (!gui.exporting.export_run || gui.exporting.export_run.get() != run) return;
  // The worker reports its result before it has fully ended, so it is waited for before the job is
  // destroyed.
  gui.exporting.export_run->job->wait();
  gui.exporting.export_run.reset();
  if (gui.panel.btn_generate) {
    gui.panel.btn_generate->setEnabled(true);
    gui.panel.btn_generate->setText(GENERATE_TEXT);
  }
  if (gui.panel.progress) gui.panel.progress->setValue(0);
}

}  // namespace

// Can be false while export_run is still set: the job may have finished with finish_generation
// still waiting in the event queue.
bool is_exporting(const KinorollGUI& gui) {
  const auto& run = gui.exporting.export_run;
  return run && run->job && !run->job->finished();
}

void start_generation_thread(KinorollGUI& gui) {
  if (gui.exporting.export_run) {  // the button reads "キャンセル" while an export runs
    cancel_generation(gui);
    return;
  }
  const double total_time = gui.document.tracks().project_end();
  // Written as a negation so that a NaN length is refused as well.
  if (!(total_time > 0)) {
    gui.post_status("警告: タイムラインにクリップがありません", "warning");
    return;
  }
  create_animation(gui, total_time);
}

void create_animation(KinorollGUI& gui, double total_time) {
  kr::ExportRequest req;
  req.snapshot = gui.document.snapshot();
  req.options.show_waveform = gui.panel.show_waveform_var.get();
  req.options.waveform_color_hex = gui.panel.waveform_color_hex;
  req.options.crossfade_sec = gui.CROSSFADE_SEC;
  req.fps = gui.panel.fps_var.get();
  req.relocation = gui.relocation_context();
  req.engine = gui.preview.engine;
  const kr::ProjectSettings& settings = gui.document.settings();
  req.output_path =
      kr::export_output_path(settings.basename, settings.media_folder_path, std::chrono::system_clock::now());
  // Without clips on the audio tracks no sound mix is asked for.
  req.build_mix = req.snapshot.tracks.any_clips_on(kr::vocab::AUDIO_TRACKS);
  (void)total_time;  // the snapshot's own length decides; it is the same table
  gui.exporting.last_export_path = req.output_path;

  kr::ExportEvents events;
  events.status = [g = &gui](const kr::ExportEvent& e) {
    g->post_status_safe(kr::export_event_text(e), kr::export_level_name(e.level));
  };
  // Progress is passed to the window's thread through its event queue, and the progress bar is
  // checked there, when the call runs.
  events.progress = [g = &gui](int percent) {
    QMetaObject::invokeMethod(
        g, [g, percent] { if (g->panel.progress) g->panel.progress->setValue(percent); }, Qt::QueuedConnection);
  };

  auto run = std::make_shared<kr::ExportRun>();
  // The callback gets a plain pointer, not the shared one, which would let the job's own callback
  // keep the run alive. The run is stored before the job is made, so the job's finish notice finds
  // it in place.
  const kr::ExportRun* id = run.get();
  gui.exporting.export_run = run;
  if (gui.panel.btn_generate) {
    gui.panel.btn_generate->setEnabled(true);
    gui.panel.btn_generate->setText(CANCEL_TEXT);
  }
  run->job = std::make_unique<kr::ExportJob>(
      std::move(req), std::move(events),
      [g = &gui, id](const kr::ExportResult&) {
        QMetaObject::invokeMethod(g, [g, id] { finish_generation(*g, id); }, Qt::QueuedConnection);
      });
}

void cancel_generation(KinorollGUI& gui) {
  if (!gui.exporting.export_run || !gui.exporting.export_run->job) return;
  // This only asks the worker to stop. The run stays set until finish_generation releases it and
  // enables the button again.
  gui.exporting.export_run->job->cancel();
  if (gui.panel.btn_generate) gui.panel.btn_generate->setEnabled(false);  // until the worker has stopped
}

