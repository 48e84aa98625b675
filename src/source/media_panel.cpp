// The media library on the window: choosing the folder, the media menu, making a
// medium active and showing it on the source canvas, and the effect choice.
#include <QComboBox>
#include <QCoreApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QToolButton>

#include <algorithm>
#include <filesystem>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/folder_choice.h"
#include "app/kinoroll_gui.h"
#include "model/media_library.h"
#include "model/vocabulary.h"
#include "panel/panel_tools.h"
#include "panel/panel_widgets.h"
#include "render/book_source.h"
#include "render/movie_source.h"
#include "render/picture_cache.h"
#include "source/media_panel.h"
#include "source/panel_box_commands.h"
#include "source/picture_loading.h"
#include "source/region_selection.h"

namespace {

constexpr const char* NO_MEDIA = "素材なし";
constexpr const char* PLEASE_SELECT = "選択してください";

// Effects offered once a medium is active, in menu order.
const std::vector<std::string>& medium_effects() {
  static const std::vector<std::string> effects(kr::vocab::EFFECTS_WITH_MEDIA.begin(), kr::vocab::EFFECTS_WITH_MEDIA.end());
  return effects;
}

// The copy shown on the canvas. Shrinking averages over the covered pixels so fine
// line art does not shimmer; enlarging uses Lanczos.
QPixmap display_copy(const cv::Mat& picture, int w, int h) {
  cv::Mat shown;
  const bool shrink = w < picture.cols;
  cv::resize(picture, shown, cv::Size(w, h), 0, 0, shrink ? cv::INTER_AREA : cv::INTER_LANCZOS4);
  return QPixmap::fromImage(kr::picture_as_qimage(std::make_shared<const cv::Mat>(std::move(shown))));
}

// Lists the pages of books, holding back what went wrong until the list has changed:
// the status line shows the last message, and a book left out must not be hidden by
// the news that the list was read.
class BookProblems {
 public:
  kr::BookPageLister lister() {
    return kr::book_page_lister([this](kr::Level, const std::string& message) { messages_.push_back(message); });
  }
  void tell(KinorollGUI& gui) const {
    if (messages_.empty()) return;
    std::string all;
    for (const std::string& m : messages_) all += (all.empty() ? "" : " / ") + m;
    gui.report_diagnostic(kr::Level::Warning, all);
  }

 private:
  std::vector<std::string> messages_;
};

bool has_scene_clips(const kr::TrackTable& tracks) {
  for (const auto& track : tracks.tracks())
    for (const auto& clip : track.clips) {
      const std::string type = clip ? kr::type_of(*clip) : "";
      if (type == kr::vocab::KIND_STILL || type == kr::vocab::KIND_MOVIE) return true;
    }
  return false;
}

// Empties the canvas of the picture and the boxes drawn over it.
void clear_canvas(KinorollGUI& gui) {
  gui.source.active_roi = nullptr;
  gui.source.roi_manager.reset();
  gui.source.roi_manager_end.reset();
  gui.source.canvas->canvas_scene()->clear();
  gui.source.photo_img = nullptr;
}

// The canvas without a picture, saying why. Nothing of a picture shown before stays: not
// on the canvas, and not as the size the region boxes are measured by.
void show_canvas_note(KinorollGUI& gui, const std::string& note) {
  if (!gui.source.canvas) return;
  clear_canvas(gui);
  gui.source.display_w = gui.source.display_h = 0;
  gui.source.shown_path.clear();
  gui.source.note = note;
  auto* text = gui.source.canvas->canvas_scene()->addSimpleText(QString::fromStdString(note));
  text->setBrush(QColor("#cccccc"));
  text->setPos(12, 12);
}

std::string file_name(const std::string& path) { return std::filesystem::path(path).filename().string(); }

void render_to_canvas(KinorollGUI& gui, const kr::PicturePtr& picture) {
  if (!picture || picture->empty() || !gui.source.canvas) return;
  // Layouts still pending would leave the canvas reporting its old size.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
  const int cw = gui.source.canvas->canvas_width() > 1 ? gui.source.canvas->canvas_width() : 400;
  const int ch = gui.source.canvas->canvas_height() > 1 ? gui.source.canvas->canvas_height() : 300;
  // Measured by the whole picture, which a picture held shrunk stands for.
  const cv::Size full = picture->full_size;
  const double scale = std::min(static_cast<double>(cw) / full.width, static_cast<double>(ch) / full.height);
  gui.source.display_w = std::max(1, static_cast<int>(full.width * scale));
  gui.source.display_h = std::max(1, static_cast<int>(full.height * scale));

  clear_canvas(gui);
  gui.source.note.clear();
  gui.source.photo_img = gui.source.canvas->canvas_scene()->addPixmap(
      display_copy(*picture, gui.source.display_w, gui.source.display_h));
  gui.source.photo_img->setPos(0, 0);
  rebuild_roi_managers(gui);
  draw_panel_boxes(gui);
}

// No media: no picture and no boxes left from a list that is gone.
void clear_source_canvas(KinorollGUI& gui) {
  kr::SourceRoom& s = gui.source;
  if (s.canvas) clear_canvas(gui);
  s.shown_path.clear();
  s.note.clear();
  s.display_w = s.display_h = 0;
  s.active_image_index = 0;
  s.active_media_is_movie = false;
  draw_panel_boxes(gui);
}

// The path of the medium the source canvas stands on; nothing when the index is stale.
const std::string* active_media_path(KinorollGUI& gui) {
  const int index = gui.source.active_image_index;
  const std::vector<std::string>& paths = gui.document.settings().media_paths;
  if (index < 0 || index >= static_cast<int>(paths.size())) return nullptr;
  return &paths[index];
}

kr::PicturePtr load_active_picture(KinorollGUI& gui) {
  const std::string* active = active_media_path(gui);
  if (!active) return nullptr;
  const std::string& path = *active;
  if (kr::PicturePtr cached = gui.picture_cache().peek(path)) return cached;
  if (kr::is_movie_path(path)) {
    return gui.picture_cache().put(path, kr::movie_first_frame(path));
  }
  if (gui.picture_cache().unreadable_reason(path)) return nullptr;
  if (kr::decodes_slowly(path)) {
    kr::load_in_background(gui, path);  // shown when it arrives
    return nullptr;
  }
  return gui.picture_cache().get(path);  // nullptr for a file that cannot be decoded
}

}  // namespace

void select_media_folder(KinorollGUI& gui) {
  const std::optional<std::string> folder = choose_folder(gui, "素材フォルダ選択");
  if (!folder || folder->empty()) return;
  open_media_folder(gui, *folder);
}

void open_media_folder(KinorollGUI& gui, const std::string& folder) {
  // Clips name their media by list position: while any do, the listed media stay where
  // they are and the new folder's files follow them.
  const bool keep = has_scene_clips(gui.document.tracks());
  BookProblems books;
  const auto list = kr::scan_media_folder(folder, gui.document.settings().media_paths, keep,
                                          gui.panel.recursive_search_var.get(), books.lister());
  gui.document.edit("素材フォルダ選択", [&](kr::DocumentEdit& e) {
    kr::ProjectSettings& s = e.settings();
    s.media_folder_path = folder;
    if (list) s.media_paths = *list;
    else if (!keep) s.media_paths.clear();
  });
  const std::string count = std::to_string(gui.document.settings().media_paths.size());
  gui.post_status(keep ? "素材フォルダを読み込みました (" + count +
                         "個のファイル)。タイムラインのクリップが今の素材を使っているため、新しいフォルダの素材は後ろに追加しました"
                   : "素材フォルダを読み込みました (" + count + "個のファイル)",
              "success");
  books.tell(gui);
}

void on_recursive_search_toggled(KinorollGUI& gui) {
  if (!gui.document.settings().media_folder_path) return;
  // Clips name their media by list position: while any do, the list only grows.
  scan_media_folder(gui, has_scene_clips(gui.document.tracks()));
}

void scan_media_folder(KinorollGUI& gui, bool append) {
  const kr::ProjectSettings& now = gui.document.settings();
  BookProblems books;
  const std::optional<std::vector<std::string>> list =
      kr::scan_media_folder(now.media_folder_path.value_or(""), now.media_paths, append,
                            gui.panel.recursive_search_var.get(), books.lister());
  if (!list) return;
  gui.document.edit("素材フォルダの再読込", [&](kr::DocumentEdit& e) { e.settings().media_paths = *list; });
  books.tell(gui);
}

void show_media_list(KinorollGUI& gui) {
  gui.clear_picture_caches();
  gui.clear_movie_readers();
  const std::vector<std::string>& paths = gui.document.settings().media_paths;

  QMenu* menu = gui.panel.active_image_menu ? gui.panel.active_image_menu->menu() : nullptr;
  if (menu) menu->clear();
  if (paths.empty()) {
    gui.panel.active_image_var.set(NO_MEDIA);
    clear_source_canvas(gui);
    return;
  }
  for (size_t i = 0; i < paths.size(); ++i) {
    const std::string label = kr::media_label(static_cast<int>(i), paths[i]);
    if (menu)
      menu->addAction(QString::fromStdString(label), &gui, [g = &gui, label] { g->panel.active_image_var.set(label); });
  }
  // The chosen medium stays chosen while the list still names it so.
  const std::string& current = gui.panel.active_image_var.get();
  const std::optional<int> index = kr::media_label_index(current);
  const bool still_listed = index && *index >= 0 && *index < static_cast<int>(paths.size()) &&
                            kr::media_label(*index, paths[static_cast<size_t>(*index)]) == current;
  if (!still_listed) gui.panel.active_image_var.set(kr::media_label(0, paths[0]));
  change_active_image(gui);
}

void add_media_files(KinorollGUI& gui, const std::vector<std::string>& paths) {
  std::vector<std::string> list = gui.document.settings().media_paths;
  std::optional<size_t> first;
  BookProblems books;
  const std::vector<std::string> media = kr::with_book_pages(paths, books.lister());
  for (const std::string& path : media) {
    const std::string file = kr::normalised_media_path(path);
    auto at = std::find_if(list.begin(), list.end(),
                           [&](const std::string& listed) { return kr::normalised_media_path(listed) == file; });
    if (at == list.end()) at = list.insert(list.end(), file);
    if (!first) first = static_cast<size_t>(at - list.begin());
  }
  if (first) {
    gui.document.edit("素材の追加", [&](kr::DocumentEdit& e) { e.settings().media_paths = list; });
    const std::string& path = gui.document.settings().media_paths[*first];
    gui.panel.active_image_var.set(kr::media_label(static_cast<int>(*first), path));
    gui.post_status("素材を追加しました (" + std::to_string(media.size()) + "個のファイル)", "success");
  }
  books.tell(gui);
}

void change_active_image(KinorollGUI& gui) {
  const std::optional<int> index = kr::media_label_index(gui.panel.active_image_var.get());
  if (!index || *index < 0 || *index >= static_cast<int>(gui.document.settings().media_paths.size())) return;
  gui.source.active_image_index = *index;
  display_src_image(gui);

  const kr::ClipPtr& clip = gui.timeline.active_clip;
  if (!gui.panel._is_updating_ui && clip && kr::media_index_of(*clip, -1) != *index) {
    gui.timeline.active_clip.reset();
    gui.timeline.selected_clips.clear();
    gui.post_status("新規クリップ準備モード: 素材が切り替わりました", "info");
    gui.draw_timeline();
    rebuild_roi_managers(gui);
  }

  gui.source.active_media_is_movie = kr::is_movie_path(gui.document.settings().media_paths[*index]);
  load_active_picture(gui);

  kr::PanelRoom& p = gui.panel;
  if (p.video_zoom_combo) kr::set_combo_items(p.video_zoom_combo, medium_effects(), p.video_zoom_var.get());
  const std::string& effect = p.video_zoom_var.get();
  if (effect == kr::vocab::EFFECT_ZOOM_IN || effect == kr::vocab::EFFECT_ZOOM_OUT)
    p.video_zoom_var.set(kr::vocab::EFFECT_NONE);
  display_src_image(gui);
}

kr::PicturePtr source_picture(KinorollGUI& gui) {
  const std::string* active = active_media_path(gui);
  if (!active) return nullptr;
  const std::string& path = *active;
  if (kr::PicturePtr cached = gui.picture_cache().peek(path)) return cached;
  // The caches are emptied behind the canvas's back (a project is opened, say); what is
  // on show must stay usable.
  if (gui.source.photo_img && gui.source.shown_path == path) return load_active_picture(gui);
  return nullptr;
}

void display_src_image(KinorollGUI& gui) {
  const std::string* active = active_media_path(gui);
  if (!active) return;
  const std::string& path = *active;
  if (const kr::PicturePtr picture = gui.picture_cache().peek(path)) {
    gui.source.shown_path = path;
    render_to_canvas(gui, picture);
  } else if (kr::is_loading(gui, path)) {
    show_canvas_note(gui, "読み込み中…: " + file_name(path));
  } else if (const std::optional<std::string> why = gui.picture_cache().unreadable_reason(path)) {
    show_canvas_note(gui, "読み込めません: " + file_name(path) + "（" + *why + "）");
  }
  // Otherwise it has not been read yet: what is on show stays until it has.
}

void refit_source_canvas(KinorollGUI& gui) {
  gui.source.refit_pending = false;
  if (!gui.source.photo_img || gui.source.display_w <= 0) return;
  const kr::PicturePtr picture = source_picture(gui);
  if (!picture) return;
  // The boxes in picture pixels, unrounded, so a refit never moves them.
  const double to_picture = static_cast<double>(picture->full_size.width) / gui.source.display_w;
  auto remember = [to_picture](const std::unique_ptr<kr::ResizableRectangle>& box) {
    std::optional<std::optional<kr::BoxCorners>> kept;
    if (!box) return kept;
    kept.emplace();
    if (auto b = box->get_coords()) *kept = kr::BoxCorners{b->x1 * to_picture, b->y1 * to_picture,
                                                             b->x2 * to_picture, b->y2 * to_picture};
    return kept;
  };
  const auto start = remember(gui.source.roi_manager);
  const auto end = remember(gui.source.roi_manager_end);
  const int old_w = gui.source.display_w, old_h = gui.source.display_h;

  render_to_canvas(gui, picture);
  if (gui.source.display_w == old_w && gui.source.display_h == old_h) return;
  const double to_canvas = static_cast<double>(gui.source.display_w) / picture->full_size.width;
  auto restore = [to_canvas](const std::unique_ptr<kr::ResizableRectangle>& box,
                             const std::optional<std::optional<kr::BoxCorners>>& kept) {
    if (!box || !kept) return;
    if (!*kept) return box->clear();
    const kr::BoxCorners& b = **kept;
    box->set_corners({b.x1 * to_canvas, b.y1 * to_canvas, b.x2 * to_canvas, b.y2 * to_canvas});
  };
  restore(gui.source.roi_manager, start);
  restore(gui.source.roi_manager_end, end);
}

void change_effect(KinorollGUI& gui) {
  if (gui.panel._is_updating_ui) return;
  show_effect_row(gui, gui.panel.video_zoom_var.get());
  const kr::ClipPtr clip = gui.timeline.active_clip;
  const std::string type = clip ? kr::type_of(*clip) : "";
  if (type == "video" || type == "movie")
    gui.update_selected_clip(true);
  else
    rebuild_roi_managers(gui);  // the boxes the effect draws with
}
