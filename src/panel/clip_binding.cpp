// The panel and the selected clip kept in step: showing a clip fills its tab without
// writing to it; a field change writes the tab back into the clip as an edit of the
// document (live changes of one field merge into one step).
#include <QApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "app/kinoroll_gui.h"
#include "model/camera_region.h"
#include "model/clip_creation.h"
#include "model/media_library.h"
#include "model/vocabulary.h"
#include "panel/clip_binding.h"
#include "panel/control_panel.h"
#include "panel/panel_fields.h"
#include "panel/panel_tools.h"
#include "source/region_selection.h"
#include "timeline/drag_rules.h"

namespace vocab = kr::vocab;

namespace {

enum class ClipChange { none, changed };

void show_layer(KinorollGUI& gui, kr::StringVar& layer, const kr::ClipPtr& clip) {
  if (auto track = gui.document.tracks().track_holding(clip)) layer.set(*track);
}

void show_text_clip(KinorollGUI& gui, const kr::ClipPtr& clip) {
  kr::PanelRoom& p = gui.panel;
  show_layer(gui, p.text_layer_var, clip);
  const kr::TextFields f = kr::text_fields_of(*clip, kr::read_text_fields(p));
  if (p.text_input) p.text_input->setPlainText(QString::fromStdString(f.text));
  kr::show_text_fields(p, f);
  refresh_color_buttons(gui);
  toggle_text_fade_ui(gui);
}

void show_shape_clip(KinorollGUI& gui, const kr::ClipPtr& clip) {
  kr::PanelRoom& p = gui.panel;
  show_layer(gui, p.shape_layer_var, clip);
  kr::show_shape_fields(p, kr::shape_fields_of(*clip));
  toggle_shape_fields(gui);  // again, now that the end caps are in place
  refresh_color_buttons(gui);
  toggle_shape_fade_ui(gui);
}

void show_audio_clip(KinorollGUI& gui, const kr::ClipPtr& clip) {
  show_layer(gui, gui.panel.audio_track_var, clip);
  kr::show_audio_fields(gui.panel, kr::audio_fields_of(*clip));
  toggle_audio_fade_ui(gui);
}

// The media button names the clip's medium as its menu does; only while the menu has
// entries, that is while a media list is loaded.
void show_media_label(KinorollGUI& gui, const kr::Json& clip) {
  const int index = kr::media_index_of(clip, -1);
  const auto& paths = gui.document.settings().media_paths;
  QToolButton* button = gui.panel.active_image_menu;
  if (index < 0 || index >= static_cast<int>(paths.size())) return;
  if (!button || !button->menu() || button->menu()->actions().isEmpty()) return;
  gui.panel.active_image_var.set(kr::media_label(index, paths[static_cast<size_t>(index)]));
}

bool is_scene(const kr::Json& clip) {
  const std::string kind = kr::type_of(clip);
  return kind == vocab::KIND_STILL || kind == vocab::KIND_MOVIE;
}

// The clip's own track, and the clip just before it there (nullptr when none touches it).
kr::ClipPtr clip_before(const KinorollGUI& gui, const kr::ClipPtr& clip) {
  const auto name = gui.document.tracks().track_holding(clip);
  const std::vector<kr::ClipPtr>* track = name ? gui.document.tracks().find(*name) : nullptr;
  return track ? kr::clip_ending_at_start_of(*track, *clip) : nullptr;
}

bool crossfaded_in(const KinorollGUI& gui, const kr::ClipPtr& clip) {
  const auto name = gui.document.tracks().track_holding(clip);
  const std::vector<kr::ClipPtr>* track = name ? gui.document.tracks().find(*name) : nullptr;
  return track && kr::crossfaded_from_previous(*track, *clip);
}

void show_scene_clip(KinorollGUI& gui, const kr::ClipPtr& clip) {
  kr::PanelRoom& p = gui.panel;
  show_layer(gui, p.video_layer_var, clip);
  const kr::SceneFields f = kr::scene_fields_of(*clip, kr::read_scene_fields(p));
  kr::show_scene_fields(p, f);
  p.auto_crossfade_var.set(crossfaded_in(gui, clip));
  p.scene_duration_var.set(kr::end_time(*clip) - kr::start_time(*clip));
  refresh_color_buttons(gui);
  toggle_motion_ui(gui);
  toggle_chroma_ui(gui);
  toggle_fade_ui(gui);
  show_media_label(gui, *clip);
  show_effect_row(gui, f.zoom_effect);
  rebuild_roi_managers(gui);
}

struct KindView {
  const char* type;
  int tab;
  void (*show)(KinorollGUI&, const kr::ClipPtr&);
};

const KindView kKindViews[] = {
    {vocab::KIND_TEXT, 3, show_text_clip},   {vocab::KIND_SHAPE, 4, show_shape_clip},
    {vocab::KIND_AUDIO, 2, show_audio_clip}, {vocab::KIND_STILL, 1, show_scene_clip},
    {vocab::KIND_MOVIE, 1, show_scene_clip},
};

// The boxes on the source canvas are this clip's regions while the canvas shows its
// medium; otherwise its regions stay as they are.
void write_marked_regions(KinorollGUI& gui, kr::Json& clip) {
  if (kr::media_index_of(clip, -1) != gui.source.active_image_index) return;
  const auto marked = marked_regions(gui);
  if (!marked) return;
  clip["rect"] = kr::region_json(marked->start);
  clip["rect_end"] = kr::region_json(marked->end.value_or(marked->start));
}

ClipChange write_scene_clip(KinorollGUI& gui, kr::Json& clip) {
  write_marked_regions(gui, clip);
  // Values a clip already holds are not written again: a record without some keys (an
  // older file, the demo) keeps without them instead of a click making an empty undo step.
  const kr::SceneFields f = kr::read_scene_fields(gui.panel);
  if (kr::scene_fields_of(clip, f) != f) kr::write_scene_fields(clip, f);
  // Without camera work a scene ends where it starts.
  if (kr::text(clip, "zoom_effect") != vocab::EFFECT_CAMERA_WORK && (clip.contains("rect") || clip.contains("rect_end")))
    clip["rect_end"] = clip.contains("rect") ? clip["rect"] : kr::Json();
  return ClipChange::changed;
}

ClipChange write_text_clip(KinorollGUI& gui, kr::Json& clip) {
  kr::TextFields f = kr::read_text_fields(gui.panel);
  if (gui.panel.text_input) f.text = gui.panel.text_input->toPlainText().toStdString();
  if (kr::text_fields_of(clip, f) == f) return ClipChange::none;
  kr::write_text_fields(clip, f);
  return ClipChange::changed;
}

ClipChange write_shape_clip(KinorollGUI& gui, kr::Json& clip) {
  const kr::ShapeFields f = kr::read_shape_fields(gui.panel);
  if (kr::shape_fields_of(clip) == f) return ClipChange::none;
  kr::write_shape_fields(clip, f);
  return ClipChange::changed;
}

ClipChange write_audio_clip(KinorollGUI& gui, kr::Json& clip) {
  return kr::write_audio_fields(clip, kr::read_audio_fields(gui.panel)) ? ClipChange::changed : ClipChange::none;
}

ClipChange write_panel_into(KinorollGUI& gui, kr::Json& clip) {
  const std::string kind = kr::type_of(clip);
  if (kind == vocab::KIND_STILL || kind == vocab::KIND_MOVIE) return write_scene_clip(gui, clip);
  if (kind == vocab::KIND_TEXT) return write_text_clip(gui, clip);
  if (kind == vocab::KIND_SHAPE) return write_shape_clip(gui, clip);
  if (kind == vocab::KIND_AUDIO) return write_audio_clip(gui, clip);
  return ClipChange::none;
}

}  // namespace

void KinorollGUI::reflect_clip_to_ui(const kr::ClipPtr& clip) {
  if (!clip) return;
  panel._is_updating_ui = true;
  // Scheduled before anything else, so the guard comes off at the next idle moment
  // whatever happens below.
  QTimer::singleShot(0, this, [this] { reset_updating_flag(*this); });
  timeline.active_clip = clip;
  const std::string kind = kr::type_of(*clip);
  for (const KindView& view : kKindViews) {
    if (kind != view.type) continue;
    try {
      if (panel.notebook) panel.notebook->setCurrentIndex(view.tab);
      view.show(*this, clip);
    } catch (const std::exception& e) {
      report_diagnostic(kr::Level::Warning, std::string("Panel fill error: ") + e.what());
    }
  }
}

void reset_updating_flag(KinorollGUI& gui) {
  gui.panel._is_updating_ui = false;
  gui.update_preview();
}

void KinorollGUI::update_selected_clip(bool save_undo, kr::EditOrigin origin) {
  if (panel._is_updating_ui || !timeline.active_clip) return;
  const kr::ClipPtr clip = timeline.active_clip;
  ClipChange change = ClipChange::none;
  // Everything typed into one field, up to Enter or leaving it, is one step. The first
  // write may also fill in keys the clip lacked, so the step is known by its field rather
  // than by the keys it changed.
  kr::EditOptions options{origin, "", true, save_undo};
  if (const QWidget* field = QApplication::focusWidget(); field && origin == kr::EditOrigin::Panel) {
    options.merge_key = "field|" + std::to_string(reinterpret_cast<std::uintptr_t>(field)) + "|" +
                        std::to_string(reinterpret_cast<std::uintptr_t>(clip.get()));
    options.merge_by_fields = false;
  }
  const bool changed = document.edit(
      "クリップの変更", [&](kr::DocumentEdit& e) { change = write_panel_into(*this, e.clip(clip)); }, options);
  if (save_undo) document.close_merge();
  if (!changed) return;
  // Playback plays a mixdown made before the change, so it is stopped rather than left
  // playing the old sound.
  if (kr::type_of(*clip) == vocab::KIND_AUDIO && playback.is_playing) {
    toggle_playback();
    post_status("音声設定が変更されました。再生し直すと反映されます。", "warning");
    return;
  }
  if (change != ClipChange::none) post_status("クリップを更新しました", "info");
}

void end_live_edit(KinorollGUI& gui) { gui.document.close_merge(); }

void set_selected_crossfade(KinorollGUI& gui) {
  const kr::ClipPtr clip = gui.timeline.active_clip;
  // Nothing selected: the box is the option for the next scene.
  if (gui.panel._is_updating_ui || !clip || !is_scene(*clip)) return;
  const bool on = gui.panel.auto_crossfade_var.get();
  const kr::ClipPtr previous = clip_before(gui, clip);
  if (!previous) {
    if (on) {
      gui.panel.auto_crossfade_var.set(false);
      gui.post_status("警告: 直前に接するクリップがないため、クロスディゾルブを付けられません", "warning");
    }
    return;
  }
  const bool changed = gui.document.edit(
      on ? "クロスディゾルブの設定" : "クロスディゾルブの解除",
      [&](kr::DocumentEdit& e) { kr::set_cut_crossfade(e.clip(previous), e.clip(clip), on); },
      {kr::EditOrigin::Panel, "", false, true});
  if (changed) gui.post_status(on ? "クロスディゾルブを設定しました" : "クロスディゾルブを解除しました", "info");
}

void set_selected_scene_length(KinorollGUI& gui, bool commit) {
  const kr::ClipPtr clip = gui.timeline.active_clip;
  // Nothing selected: the field is the length of the next scene.
  if (gui.panel._is_updating_ui || !clip || !is_scene(*clip)) return;
  const double st = kr::start_time(*clip);
  const double length = std::max(kr::TL_MIN_CLIP_SECONDS, gui.panel.scene_duration_var.get());
  // The field shows the length rounded to hundredths: leaving it unchanged must not
  // move the end.
  if (std::abs(kr::end_time(*clip) - st - length) >= 0.005) {
    const std::string key = "length|" + std::to_string(reinterpret_cast<std::uintptr_t>(clip.get()));
    gui.document.edit("長さの変更", [&](kr::DocumentEdit& e) { e.clip(clip)["end_time"] = st + length; },
                  {kr::EditOrigin::Panel, key, false, commit});
  }
  if (commit) gui.document.close_merge();
}
