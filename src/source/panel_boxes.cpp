// The panels of comic pages in the window: found on the shown page and drawn over it as
// numbered boxes, put in another order or deleted, and laid on the timeline as a walk of
// the camera through them; for the whole media list on a background thread.
#include <QGraphicsScene>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <memory>

#include "analysis/panel_detection.h"
#include "analysis/panel_scenes.h"
#include "analysis/reading_order.h"
#include "app/canvas_view.h"
#include "app/kinoroll_gui.h"
#include "model/clip_creation.h"
#include "model/media_library.h"
#include "model/vocabulary.h"
#include "panel/panel_fields.h"
#include "render/picture_cache.h"

namespace vocab = kr::vocab;

namespace {

const QColor BOX_COLOR(255, 140, 0);
const QColor PICKED_COLOR(0, 160, 255);

// The numbered boxes, in canvas pixels, as one item of the source canvas.
class PanelBoxesItem : public QGraphicsObject {
 public:
  PanelBoxesItem(std::vector<QRectF> boxes, std::vector<int> picked, QRectF area)
      : boxes_(std::move(boxes)), picked_(std::move(picked)), area_(area) {
    setZValue(50);
    setAcceptedMouseButtons(Qt::NoButton);
  }
  QRectF boundingRect() const override { return area_; }
  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    QFont font = p->font();
    font.setBold(true);
    font.setPixelSize(18);
    p->setFont(font);
    for (std::size_t i = 0; i < boxes_.size(); ++i) {
      const auto at = std::find(picked_.begin(), picked_.end(), static_cast<int>(i));
      const bool picked = at != picked_.end();
      const QColor colour = picked ? PICKED_COLOR : BOX_COLOR;
      p->setPen(QPen(colour, 2));
      p->setBrush(Qt::NoBrush);
      p->drawRect(boxes_[i]);
      const QString number = QString::number(picked ? (at - picked_.begin()) + 1 : static_cast<long>(i) + 1);
      const QRectF tag(boxes_[i].topLeft() + QPointF(3, 3), QSizeF(28, 24));
      p->fillRect(tag, colour);
      p->setPen(Qt::white);
      p->drawText(tag, Qt::AlignCenter, number);
    }
  }

 private:
  std::vector<QRectF> boxes_;
  std::vector<int> picked_;
  QRectF area_;
};

kr::ReadingOrder reading_order_of(const kr::ProjectSettings& s) {
  return kr::reading_order_from_name(s.reading_order).value_or(kr::DEFAULT_READING_ORDER);
}

bool is_still(const std::string& path) { return kr::is_media_path(path) && !kr::is_movie_path(path); }

// A page's panels in the project's reading order; none when the picture cannot be read.
kr::PanelPage read_page(kr::PictureCache& cache, const std::string& path, int index, kr::ReadingOrder order) {
  kr::PanelPage page;
  page.image_index = index;
  if (const kr::PicturePtr picture = cache.get(path)) {
    page.size = picture->size();
    page.panels = kr::order_panels(kr::detect_panels(*picture), order);
  }
  return page;
}

// The pages laid at the playhead on the scene track as one step, joined by a crossfade to
// the clip that ends there.
void lay_pages(KinorollGUI& gui, const std::vector<kr::PanelPage>& pages, const char* what) {
  const kr::ProjectSettings& s = gui.document.settings();
  const std::string track = vocab::track_or_first(gui.panel.video_layer_var.get(), vocab::TrackCategory::Video);
  const std::vector<kr::ClipPtr>* clips = gui.document.tracks().find(track);
  const double st = gui.playback.current_playback_time;
  const kr::ClipPtr preceding = kr::preceding_clip(clips ? *clips : std::vector<kr::ClipPtr>{}, st);
  const bool crossfade = kr::crossfade_applies(true, preceding, st);
  const kr::CameraTiming timing{gui.panel_boxes.hold_seconds_var.get(), kr::PANEL_MOVE_SECONDS};
  std::vector<kr::Json> records =
      kr::panel_walk_records(pages, st, {s.out_w, s.out_h}, timing, kr::read_scene_fields(gui.panel), crossfade);
  if (records.empty()) return;
  gui.clear_selection();
  gui.set_playhead(kr::end_time(records.back()));
  gui.document.edit(what, [&](kr::DocumentEdit& e) {
    if (crossfade) e.clip(preceding)["transition_out"] = vocab::TRANSITION_CROSSFADE;
    std::vector<kr::ClipPtr>& list = e.track(track);
    for (kr::Json& r : records) list.push_back(kr::make_clip(std::move(r)));
  });
}

}  // namespace

void KinorollGUI::detect_page_panels() {
  const kr::PicturePtr picture = _source_picture();
  if (!picture || source.active_media_is_movie) {
    post_status("警告: コマを検出する画像を選んでください", "warning");
    return;
  }
  panel_boxes.image_index = source.active_image_index;
  panel_boxes.picture_w = picture->cols;
  panel_boxes.boxes = kr::order_panels(kr::detect_panels(*picture), reading_order_of(document.settings()));
  panel_boxes.ordering = false;
  panel_boxes.picked.clear();
  draw_panel_boxes();
  post_status(panel_boxes.boxes.empty() ? "コマが見つかりませんでした (ページ全体を表示します)"
                                        : std::to_string(panel_boxes.boxes.size()) + " コマを検出しました",
              "info");
}

void KinorollGUI::clear_panel_boxes() {
  if (panel_boxes.overlay) delete panel_boxes.overlay.data();
}

void KinorollGUI::draw_panel_boxes() {
  clear_panel_boxes();
  if (!source.canvas || panel_boxes.picture_w <= 0 || panel_boxes.image_index != source.active_image_index) return;
  const double g = static_cast<double>(source.display_w) / panel_boxes.picture_w;
  std::vector<QRectF> boxes;
  for (const kr::PixelBox& b : panel_boxes.boxes) boxes.emplace_back(b.x * g, b.y * g, b.w * g, b.h * g);
  auto* item = new PanelBoxesItem(std::move(boxes), panel_boxes.ordering ? panel_boxes.picked : std::vector<int>{},
                                  QRectF(0, 0, source.display_w, source.display_h));
  source.canvas->canvas_scene()->addItem(item);
  panel_boxes.overlay = item;
}

int KinorollGUI::panel_box_at(double x, double y) const {
  if (source.display_w <= 0 || panel_boxes.image_index != source.active_image_index) return -1;
  const double f = static_cast<double>(panel_boxes.picture_w) / source.display_w;
  const double px = x * f, py = y * f;
  // The smallest box under the point, so a box inside another can be picked.
  int best = -1;
  for (int i = 0; i < static_cast<int>(panel_boxes.boxes.size()); ++i) {
    const kr::PixelBox& b = panel_boxes.boxes[i];
    if (px < b.x || py < b.y || px >= b.right() || py >= b.bottom()) continue;
    if (best < 0 || b.area() < panel_boxes.boxes[best].area()) best = i;
  }
  return best;
}

void KinorollGUI::delete_panel_box(int index) {
  if (index < 0 || index >= static_cast<int>(panel_boxes.boxes.size())) return;
  panel_boxes.boxes.erase(panel_boxes.boxes.begin() + index);
  panel_boxes.ordering = false;
  panel_boxes.picked.clear();
  draw_panel_boxes();
}

void KinorollGUI::start_panel_ordering() {
  if (panel_boxes.boxes.empty()) return;
  panel_boxes.ordering = true;
  panel_boxes.picked.clear();
  draw_panel_boxes();
  post_status("コマを読む順にクリックしてください", "info");
}

bool KinorollGUI::pick_panel_box(const kr::CanvasEvent& e) {
  if (!panel_boxes.ordering) return false;
  const int hit = panel_box_at(e.x, e.y);
  auto& picked = panel_boxes.picked;
  if (hit >= 0 && std::find(picked.begin(), picked.end(), hit) == picked.end()) picked.push_back(hit);
  if (picked.size() == panel_boxes.boxes.size()) {
    std::vector<kr::PixelBox> reordered;
    for (int i : picked) reordered.push_back(panel_boxes.boxes[i]);
    panel_boxes.boxes = std::move(reordered);
    panel_boxes.ordering = false;
    picked.clear();
    post_status("コマの順番を変更しました", "success");
  }
  draw_panel_boxes();
  return true;
}

void KinorollGUI::add_panel_walk() {
  const kr::PicturePtr picture = _source_picture();
  if (!picture || source.active_media_is_movie) {
    post_status("警告: 画像を選んでください", "warning");
    return;
  }
  kr::PanelPage page;
  page.image_index = source.active_image_index;
  page.size = picture->size();
  if (panel_boxes.image_index == source.active_image_index) page.panels = panel_boxes.boxes;
  lay_pages(*this, {page}, "コマ送りで追加");
  post_status("コマ送りのシーンを追加しました", "success");
}

void KinorollGUI::place_all_pages() {
  if (panel_boxes.worker.joinable()) {  // pressed again while running: cancel
    *panel_boxes.cancel = true;
    return;
  }
  std::vector<std::pair<int, std::string>> stills;
  const std::vector<std::string>& paths = document.settings().media_paths;
  for (int i = 0; i < static_cast<int>(paths.size()); ++i)
    if (is_still(paths[i])) stills.emplace_back(i, paths[i]);
  if (stills.empty()) {
    post_status("警告: 素材リストに画像がありません", "warning");
    return;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  panel_boxes.cancel = cancel;
  if (panel_boxes.btn_place_all) panel_boxes.btn_place_all->setText("キャンセル");
  if (panel.progress) panel.progress->setValue(0);
  post_status("全ページのコマを検出中...", "info");
  kr::PictureCache* cache = &picture_cache();
  const kr::ReadingOrder order = reading_order_of(document.settings());
  panel_boxes.worker = std::thread([this, stills, cache, order, cancel] {
    auto pages = std::make_shared<std::vector<kr::PanelPage>>();
    for (std::size_t k = 0; k < stills.size() && !*cancel; ++k) {
      pages->push_back(read_page(*cache, stills[k].second, stills[k].first, order));
      const int percent = static_cast<int>(100 * (k + 1) / stills.size());
      QMetaObject::invokeMethod(this, [this, percent, k, n = stills.size()] {
        if (panel.progress) panel.progress->setValue(percent);
        post_status("コマを検出中... " + std::to_string(k + 1) + " / " + std::to_string(n), "info");
      }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(this, [this, pages, cancel] {
      if (panel_boxes.worker.joinable()) panel_boxes.worker.join();
      if (panel_boxes.btn_place_all) panel_boxes.btn_place_all->setText("全ページを自動配置");
      if (panel.progress) panel.progress->setValue(0);
      if (*cancel) {
        post_status("全ページの自動配置を取り消しました", "warning");
        return;
      }
      lay_pages(*this, *pages, "全ページを自動配置");
      post_status(std::to_string(pages->size()) + " ページを配置しました", "success");
    }, Qt::QueuedConnection);
  });
}

void KinorollGUI::set_reading_order_from_panel() {
  const std::string name = panel_boxes.reading_order_var.get() == kr::READING_ORDER_LABELS[1] ? "ltr" : "rtl";
  if (document.settings().reading_order == name) return;
  document.edit("読む順の変更", [&](kr::DocumentEdit& e) { e.settings().reading_order = name; });
  if (panel_boxes.image_index >= 0 && !panel_boxes.boxes.empty()) {
    panel_boxes.boxes = kr::order_panels(panel_boxes.boxes, reading_order_of(document.settings()));
    draw_panel_boxes();
  }
}
