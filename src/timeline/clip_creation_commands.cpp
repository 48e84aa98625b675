// The commands that put new clips on the timeline at the playhead: a scene from the
// medium and the regions on the source canvas (with the movie's sound), a caption, a
// shape and a sound file.
#include <QFileDialog>
#include <QPlainTextEdit>

#include <algorithm>
#include <exception>
#include <filesystem>

#include "app/kinoroll_gui.h"
#include "app/painted_wait.h"
#include "audio/sound_extraction.h"
#include "model/camera_region.h"
#include "model/clip_creation.h"
#include "model/media_library.h"
#include "model/vocabulary.h"
#include "panel/panel_fields.h"
#include "source/media_panel.h"
#include "source/region_selection.h"
#include "timeline/clip_creation_commands.h"
#include "timeline/drag_rules.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "model/clip_records.h"

namespace vocab = kr::vocab;
using vocab::TrackCategory;

namespace {

// "Audio (*.mp3 *.wav …)" for the open dialog, from the sound extensions.
QString sound_file_filter() {
  QString patterns;
  for (const std::string& ext : kr::sound_extensions()) patterns += (patterns.isEmpty() ? "*." : " *.") + QString::fromStdString(ext);
  return "Audio (" + patterns + ")";
}

std::string base_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

// A new caption or shape: on its track, selected alone, the playhead at its end.
void place_new_clip(KinorollGUI& gui, const char* what, const std::string& track, const kr::ClipPtr& clip) {
  // The selection and the track receive the same clip pointer, so later commands on the selection
  // act on the clip in the document.
  gui.timeline.selected_clips = {clip};
  gui.timeline.active_clip = clip;
  gui.set_playhead(kr::end_time(*clip));
  gui.document.edit(what, [&](kr::DocumentEdit& e) { e.track(track).push_back(clip); });
}

// Returns nothing both for a movie without sound and for a failed extraction; only the failure is
// reported. The caller adds the scene in either case.
std::optional<kr::Json> movie_sound_record(KinorollGUI& gui, const std::string& movie, const kr::SceneSlot& p,
                                                         const kr::SceneFields& scene, double media_duration) {
  const std::string name = base_name(movie);
  gui.post_status("動画の音声を抽出中... (" + name + ")", "info");
  // Lets the status message appear before the long extraction, while holding back clicks and keys
  // that could start another command in the middle of this one.
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  // The sound file is part of the project from now on, so it goes beside the media.
  const std::string out = kr::new_extracted_sound_path(
      kr::extracted_sound_folder(gui.document.settings().media_folder_path, gui.last_project_path));
  try {
    const auto sound = kr::run_while_painting([&] { return kr::extract_movie_sound(movie, out); });
    if (!sound) return std::nullopt;  // a movie without sound
    // The clip carries the movie's whole duration, but the record is placed from p.st to p.et, so
    // the sound covers the same stretch of the timeline as its scene.
    const kr::SoundClip clip{out, media_duration, sound->waveform, "♪ " + name, scene.fade_in, scene.fade_out};
    return kr::audio_record(clip, p.st, p.et);
  } catch (const std::exception& e) {
    gui.report_diagnostic(kr::Level::Warning, std::string("音声抽出エラー: ") + e.what());
    return std::nullopt;
  }
}

}  // namespace

// Gathers everything first (regions, medium, panel fields, slot, sound) and changes the document
// at the end, so an early return leaves the timeline untouched. Without a picture or a display
// size it returns silently; without a Start box it warns.
void add_media_scene(KinorollGUI& gui) {
  if (!source_picture(gui) || gui.source.display_w <= 0) return;
  const auto marked = marked_regions(gui);
  if (!marked) {
    gui.post_status("警告: 元画像エリアでStart枠(緑)または通常枠(赤)を指定してください", "warning");
    return;
  }
  const int index = gui.source.active_image_index;
  kr::SceneMedium medium;
  medium.index = index;
  medium.movie = gui.source.active_media_is_movie;
  if (index >= 0 && index < static_cast<int>(gui.document.settings().media_paths.size()))
    medium.file_path = gui.document.settings().media_paths[static_cast<size_t>(index)];
  if (medium.movie) medium.media_duration = kr::movie_length_seconds(medium.file_path);

  const kr::SceneFields f = kr::read_scene_fields(gui.panel);
  const std::string track = vocab::track_or_first(gui.panel.video_layer_var.get(), TrackCategory::Video);
  const std::vector<kr::ClipPtr>* clips = gui.document.tracks().find(track);
  // A shorter duration in the panel is raised to the minimum clip length.
  const double seconds = std::max(kr::TL_MIN_CLIP_SECONDS, gui.panel.scene_duration_var.get());
  // An unknown track counts as one without clips. From here on p.rect, not marked->start, is the
  // scene's start region, and p also says whether the scene crossfades and with which preceding
  // clip.
  const kr::SceneSlot p =
      kr::place_scene(clips ? *clips : std::vector<kr::ClipPtr>{}, gui.playback.current_playback_time, marked->start,
                      f.zoom_effect, gui.panel.auto_crossfade_var.get(), index, seconds);
  // Without an End box the end region equals the start region, so the camera holds still for the
  // whole scene.
  const kr::Region rect_end = marked->end.value_or(p.rect);
  const kr::ClipPtr scene = kr::make_clip(kr::scene_record(medium, p.st, p.et, p.rect, rect_end, f, p.crossfade));
  // Extracted before the edit opens, because it takes time and processes events; the edit then
  // only stores finished records.
  std::optional<kr::Json> sound;
  if (medium.movie && gui.panel.extract_audio_var.get())
    sound = movie_sound_record(gui, medium.file_path, p, f, medium.media_duration);

  gui.clear_selection();
  gui.set_playhead(p.et);
  // The scene, its crossfade and its sound are one step.
  gui.document.edit("シーンの追加", [&](kr::DocumentEdit& e) {
    // A crossfade involves two clips: the new scene's record was built with p.crossfade, and the
    // preceding clip gets the matching outgoing transition here.
    if (p.crossfade) e.clip(p.preceding)["transition_out"] = vocab::TRANSITION_CROSSFADE;
    e.track(track).push_back(scene);
    // The audio track is chosen inside the edit, from the tracks as they stand there and for the
    // span p.st to p.et. The record is moved out, so sound is spent afterwards.
    if (sound) e.track(kr::free_audio_track(e.current_tracks(), p.st, p.et)).push_back(kr::make_clip(std::move(*sound)));
  });
  std::string message = p.inherited ? "カメラワークを継承して追加しました" : "メディアをタイムラインに追加しました";
  if (p.crossfade) message += " (クロスディゾルブ適用)";
  gui.post_status(message, "success");
}

void add_text_object(KinorollGUI& gui) {
  kr::TextFields f = kr::read_text_fields(gui.panel);
  // The text is taken from the input widget and replaces whatever the panel fields held. If
  // trimming leaves nothing, the command ends without a clip or a message.
  f.text = kr::trimmed_caption(gui.panel.text_input ? gui.panel.text_input->toPlainText().toStdString() : "");
  if (f.text.empty()) return;
  const double st = gui.playback.current_playback_time;
  place_new_clip(gui, "テキストの追加", vocab::track_or_first(gui.panel.text_layer_var.get(), TrackCategory::Text),
                 kr::make_clip(kr::caption_record(f, st)));
  gui.post_status("テキストをタイムラインに追加しました", "success");
}

void add_shape_object(KinorollGUI& gui) {
  const kr::ShapeFields f = kr::read_shape_fields(gui.panel);
  // Read before place_new_clip moves the playhead to the end of the clip.
  const double st = gui.playback.current_playback_time;
  place_new_clip(gui, "図形の追加", vocab::track_or_first(gui.panel.shape_layer_var.get(), TrackCategory::Shape),
                 kr::make_clip(kr::shape_record(f, st)));
  gui.post_status("図形クリップ（" + f.shape_type + "）を追加しました", "info");
}

void add_audio_clip(KinorollGUI& gui) {
  std::optional<std::string> path;
  // A callback set in the shell takes the place of the Qt file dialog. Cancelling gives no path or
  // an empty one, and both end the command quietly.
  if (gui.shell.dialogs.open_sound_file) {
    path = gui.shell.dialogs.open_sound_file();
  } else {
    const QString chosen = QFileDialog::getOpenFileName(&gui, "音声ファイルを選択", QString(),
                                                        sound_file_filter());
    if (!chosen.isEmpty()) path = chosen.toStdString();
  }
  if (path && !path->empty()) add_audio_file(gui, *path);
}

void add_audio_file(KinorollGUI& gui, const std::string& path) {
  const std::string name = base_name(path);
  gui.post_status("音声ファイル読み込み中... (" + name + ")", "info");
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  kr::SoundSummary sound;
  // The check for an empty sound throws inside the same block, so it is reported through the same
  // message as a decoding error and nothing is added. Its negated form also rejects a NaN
  // duration.
  try {
    sound = kr::run_while_painting([&] { return kr::analyse_sound_file(path); });
    // A file that decodes to no samples at all would become a clip of no length.
    if (!(sound.duration > 0)) throw std::runtime_error("音が入っていません");
  } catch (const std::exception& e) {
    gui.post_status(std::string("エラー: 音声の読み込みに失敗しました (") + e.what() + ")", "error");
    return;
  }
  const double st = gui.playback.current_playback_time;
  // Only the waveform is moved out; sound.duration is still needed for the playhead and the
  // record.
  const kr::SoundClip clip{path, sound.duration, std::move(sound.waveform), name};
  const std::string track = vocab::track_or_first(gui.panel.audio_track_var.get(), TrackCategory::Audio);
  // The playhead goes to the end of the sound, so the next one added follows on: from 12 s, a
  // sound of 3.5 s leaves it at 15.5 s. The selection is not changed.
  gui.set_playhead(st + sound.duration);
  gui.document.edit("音声の追加", [&](kr::DocumentEdit& e) {
    e.track(track).push_back(kr::make_clip(kr::audio_record(clip, st, st + sound.duration)));
  });
  gui.post_status("音声を追加しました: " + name, "success");
}
