// The panels of comic pages in the window: found on the shown page and drawn over it as
// numbered boxes that the mouse moves, resizes, draws and deletes and clicks into another
// order, remembered per page, and laid on the timeline as a walk of the camera through
// them; for the whole media list on a background thread.
#include <QGraphicsScene>
#include <QKeyEvent>
#include <QMenu>
#include <QMetaObject>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <utility>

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
#include "source/media_panel.h"
#include "source/panel_box_commands.h"

namespace vocab = kr::vocab;

namespace {

const QColor BOX_COLOR(255, 140, 0);
const QColor PICKED_COLOR(0, 160, 255);
const QColor HALO_COLOR(0, 0, 0, 150);
// The handles are as large as those of the camera region boxes.
constexpr double HANDLE_HALF = kr::ResizableRectangle::HANDLE_HALF;

// The numbered boxes, in canvas pixels, as one item of the source canvas: the selected
// one with handles on its corners and edges, and a box being drawn dashed.
class PanelBoxesItem : public QGraphicsObject {
 public:
  // A snapshot made by draw_panel_boxes; a change to the boxes brings a new item, not an update of
  // this one. `picked` holds indices into `boxes` in click order, and `selected` is -1 when no box
  // is selected.
  struct Look {
    std::vector<QRectF> boxes;
    std::vector<int> picked;
    int selected = -1;
    std::optional<QRectF> drawing;
  };
  PanelBoxesItem(Look look, QRectF area) : look_(std::move(look)), area_(area) {
    setZValue(50);
    // The item takes no presses itself, so they reach the canvas, whose handlers pass them to
    // press_panel_box.
    setAcceptedMouseButtons(Qt::NoButton);
  }
  QRectF boundingRect() const override { return area_; }
  void paint(QPainter* p, const QStyleOptionGraphicsItem*, QWidget*) override {
    QFont font = p->font();
    font.setBold(true);
    font.setPixelSize(18);
    p->setFont(font);
    for (std::size_t i = 0; i < look_.boxes.size(); ++i) paint_box(p, static_cast<int>(i));
    if (look_.drawing) {
      p->setPen(QPen(BOX_COLOR, 2, Qt::DashLine));
      p->setBrush(Qt::NoBrush);
      p->drawRect(*look_.drawing);
    }
  }

 private:
  void paint_box(QPainter* p, int i) {
    const QRectF& r = look_.boxes[i];
    const auto at = std::find(look_.picked.begin(), look_.picked.end(), i);
    const bool picked = at != look_.picked.end();
    const bool selected = i == look_.selected;
    const QColor colour = picked ? PICKED_COLOR : BOX_COLOR;
    const int width = selected ? 4 : 2;
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(HALO_COLOR, width + 2));  // keeps the outline visible on paper of its own colour
    p->drawRect(r);
    p->setPen(QPen(colour, width));
    p->drawRect(r);
    // While ordering, a clicked box shows its new place and the others keep their present number.
    // With picked {2, 0}, box 2 reads 1 and box 0 reads 2, while box 1 still reads 2 in the other
    // colour.
    const long number = picked ? (at - look_.picked.begin()) + 1 : i + 1;
    const QRectF tag(r.topLeft() + QPointF(3, 3), QSizeF(28, 24));
    p->fillRect(tag, colour);
    p->setPen(Qt::white);
    p->drawText(tag, Qt::AlignCenter, QString::number(number));
    if (selected) paint_handles(p, r);
  }
  static void paint_handles(QPainter* p, const QRectF& r) {
    p->setPen(QPen(Qt::black, 1));
    p->setBrush(Qt::white);
    // The fractions span a grid of three by three points; without the middle one, eight handles
    // remain on the corners and edge centres.
    for (double fx : {0.0, 0.5, 1.0})
      for (double fy : {0.0, 0.5, 1.0}) {
        if (fx == 0.5 && fy == 0.5) continue;
        const QPointF c(r.left() + fx * r.width(), r.top() + fy * r.height());
        p->drawRect(QRectF(c.x() - HANDLE_HALF, c.y() - HANDLE_HALF, 2 * HANDLE_HALF, 2 * HANDLE_HALF));
      }
  }

  Look look_;
  QRectF area_;
};

// The mouse pointer over a grip: the way the box would change.
Qt::CursorShape grip_cursor(int grip) {
  switch (grip) {
    case kr::GRIP_MOVE: return Qt::SizeAllCursor;
    case kr::EDGE_LEFT:
    case kr::EDGE_RIGHT: return Qt::SizeHorCursor;
    case kr::EDGE_TOP:
    case kr::EDGE_BOTTOM: return Qt::SizeVerCursor;
    case kr::EDGE_LEFT | kr::EDGE_TOP:
    case kr::EDGE_RIGHT | kr::EDGE_BOTTOM: return Qt::SizeFDiagCursor;
    case kr::EDGE_RIGHT | kr::EDGE_TOP:
    case kr::EDGE_LEFT | kr::EDGE_BOTTOM: return Qt::SizeBDiagCursor;
    default: return Qt::CrossCursor;  // the canvas's own
  }
}

// A stored name that yields no order falls back to the default.
kr::ReadingOrder reading_order_of(const kr::ProjectSettings& s) {
  return kr::reading_order_from_name(s.reading_order).value_or(kr::DEFAULT_READING_ORDER);
}

bool is_still(const std::string& path) { return kr::is_media_path(path) && !kr::is_movie_path(path); }

// Boxes are counted in pixels of the picture they were found on, so they apply only to a picture
// of the same width and height. The content is not compared.
bool fits(const kr::PagePanels& panels, const cv::Mat& picture) {
  return panels.picture_w == picture.cols && panels.picture_h == picture.rows;
}

// The picture's size is stored beside the boxes for fits() to check later, and the boxes are
// sorted, so that an index is also a place in the reading order.
kr::PagePanels detected_panels(const cv::Mat& picture, kr::ReadingOrder order) {
  return {picture.cols, picture.rows, kr::order_panels(kr::detect_panels(picture), order)};
}

// A page's panels: those the user kept for it, else found in the project's reading order;
// none when the picture cannot be read.
kr::PanelPage read_page(kr::PictureCache& cache, const std::string& path, int index, kr::ReadingOrder order,
                        const std::map<std::string, kr::PagePanels>& kept) {
  kr::PanelPage page;
  page.image_index = index;
  if (const kr::PicturePtr picture = cache.get(path)) {
    page.size = picture->size();
    const auto it = kept.find(path);
    page.panels = it != kept.end() && fits(it->second, *picture) ? it->second.boxes
                                                                 : detected_panels(*picture, order).boxes;
  }
  return page;
}

// Canvas pixels per page pixel.
double canvas_scale(const KinorollGUI& gui, const kr::PagePanels& page) {
  // Callers get `page` from shown_page_panels, which refuses a display width of 0 or less, so the
  // factor is positive and they may divide by it. A page 1000 pixels wide shown at 500 gives 0.5.
  return static_cast<double>(gui.source.display_w) / page.picture_w;
}

// With g = 0.5, a box at (100, 200) of 300 x 400 becomes (50, 100) of 150 x 200.
QRectF canvas_rect(const kr::PixelBox& b, double g) { return QRectF(b.x * g, b.y * g, b.w * g, b.h * g); }

// The smallest side a box keeps, in page pixels: that of a region box on the canvas.
int min_side(double g) { return static_cast<int>(std::ceil(kr::MIN_SIZE / g)); }

// The smallest box around a point of the page, so a box inside another can be taken.
int smallest_box_at(const kr::PagePanels& page, double px, double py) {
  int best = -1;
  for (int i = 0; i < static_cast<int>(page.boxes.size()); ++i) {
    const kr::PixelBox& b = page.boxes[i];
    // The right and bottom edges are exclusive, so a point on the line where two boxes meet
    // belongs to one of them, not both.
    if (px < b.x || py < b.y || px >= b.right() || py >= b.bottom()) continue;
    // The comparison is strict, so of two boxes with equal area the earlier one in the list wins.
    if (best < 0 || b.area() < page.boxes[best].area()) best = i;
  }
  return best;
}

// The default, index -1 without a grip, stands for a press beside the boxes, which press_panel_box
// turns into the start of a new box.
struct Hold {
  int index = -1;
  int grip = kr::GRIP_NONE;
};

// What a press at canvas point (x, y) takes: the selected box first, then an edge of any
// box, then the smallest box around the point.
Hold hold_at(const kr::PagePanels& page, int selected, double g, double x, double y) {
  const int n = static_cast<int>(page.boxes.size());
  auto grip_of = [&](int i) { return kr::box_grip(canvas_rect(page.boxes[i], g), x, y, kr::PANEL_GRIP_REACH); };
  if (selected >= 0 && selected < n)
    if (const int grip = grip_of(selected); grip != kr::GRIP_NONE) return {selected, grip};
  // GRIP_MOVE is passed over here: a large box early in the list would otherwise claim a press
  // meant for a smaller box inside it. That choice is left to smallest_box_at, which wants the
  // point in page pixels.
  for (int i = 0; i < n; ++i)
    if (const int grip = grip_of(i); grip != kr::GRIP_NONE && grip != kr::GRIP_MOVE) return {i, grip};
  const int inside = smallest_box_at(page, x / g, y / g);
  return inside >= 0 ? Hold{inside, kr::GRIP_MOVE} : Hold{};
}

// Selection, ordering and gesture belong to one page's boxes.
void forget_page_state(kr::PanelBoxesRoom& room) {
  // Selection, picks and gesture hold positions in the page's box list, so they also go stale when
  // that list is reordered, replaced or shortened, not just when another page is shown.
  room.selected = -1;
  room.ordering = false;
  room.picked.clear();
  room.gesture.reset();
  room.drawing.reset();
}

// 「順番を指定」: a click takes the box under it next; the last one puts them in that order.
void pick_panel_box(KinorollGUI& gui, kr::PagePanels& page, const kr::CanvasEvent& e) {
  const int hit = panel_box_at(gui, e.x, e.y);
  auto& picked = gui.panel_boxes.picked;
  // A click beside the boxes or on a box already picked adds nothing. `picked` thus holds
  // distinct, valid indices and reaches the box count exactly when each box has been clicked once.
  if (hit >= 0 && std::find(picked.begin(), picked.end(), hit) == picked.end()) picked.push_back(hit);
  if (picked.size() == page.boxes.size()) {
    std::vector<kr::PixelBox> reordered;
    // `picked` lists old positions in the new order: boxes A, B, C with picked {2, 0, 1} become C,
    // A, B.
    for (int i : picked) reordered.push_back(page.boxes[i]);
    page.boxes = std::move(reordered);
    // This also ends the ordering and empties `picked`, which refers into the room, so it has to
    // follow the loop that reads it.
    forget_page_state(gui.panel_boxes);
    gui.post_status("コマの順番を変更しました", "success");
  }
  draw_panel_boxes(gui);
}

// The pages laid at the playhead on the scene track as one step, joined by a crossfade to
// the clip that ends there.
void lay_pages(KinorollGUI& gui, const std::vector<kr::PanelPage>& pages, const char* what) {
  const kr::ProjectSettings& s = gui.document.settings();
  const std::string track = vocab::track_or_first(gui.panel.video_layer_var.get(), vocab::TrackCategory::Video);
  const std::vector<kr::ClipPtr>* clips = gui.document.tracks().find(track);
  const double st = gui.playback.current_playback_time;
  const kr::ClipPtr preceding = kr::preceding_clip(clips ? *clips : std::vector<kr::ClipPtr>{}, st);
  // The same answer goes into the new records and decides the transition on the preceding clip, so
  // both sides of the join agree.
  const bool crossfade = kr::crossfade_applies(true, preceding, st);
  const kr::CameraTiming timing{gui.panel_boxes.hold_seconds_var.get(), kr::PANEL_MOVE_SECONDS};
  std::vector<kr::Json> records =
      kr::panel_walk_records(pages, st, {s.out_w, s.out_h}, timing, kr::read_scene_fields(gui.panel), crossfade);
  // With nothing to lay, the selection, the playhead and the document stay as they are.
  if (records.empty()) return;
  gui.clear_selection();
  // The end time has to be read before the edit below moves the records away. With the playhead
  // there, the next walk added starts where this one stops.
  gui.set_playhead(kr::end_time(records.back()));
  gui.document.edit(what, [&](kr::DocumentEdit& e) {
    if (crossfade) e.clip(preceding)["transition_out"] = vocab::TRANSITION_CROSSFADE;
    std::vector<kr::ClipPtr>& list = e.track(track);
    for (kr::Json& r : records) list.push_back(kr::make_clip(std::move(r)));
  });
}

}  // namespace

// Replaces whatever boxes the shown page had, including those drawn or ordered by hand, with
// freshly detected ones.
void detect_page_panels(KinorollGUI& gui) {
  const kr::PicturePtr picture = source_picture(gui);
  if (!picture || gui.source.active_media_is_movie) {
    gui.post_status("警告: コマを検出する画像を選んでください", "warning");
    return;
  }
  // The entry is made even if no panel is found. A page with an empty box list still counts as
  // having panels, which lets a drag draw the first box.
  kr::PagePanels& page = gui.panel_boxes.pages[gui.source.shown_path];
  page = detected_panels(*picture, reading_order_of(gui.document.settings()));
  gui.panel_boxes.shown = true;
  forget_page_state(gui.panel_boxes);
  draw_panel_boxes(gui);
  gui.post_status(page.boxes.empty() ? "コマが見つかりませんでした (ドラッグで描けます)"
                                     : std::to_string(page.boxes.size()) + " コマを検出しました",
                  "info");
}

// The test is whether boxes are really on the canvas, not `shown` alone, which may be set while
// the current page has none. Hiding keeps the boxes in `pages`; showing detects only if no fitting
// ones are kept.
void toggle_panel_boxes(KinorollGUI& gui) {
  if (panel_boxes_on_canvas(gui)) {
    gui.panel_boxes.shown = false;
    forget_page_state(gui.panel_boxes);
    draw_panel_boxes(gui);
    return;
  }
  gui.panel_boxes.shown = true;
  if (shown_page_panels(gui)) draw_panel_boxes(gui);
  else detect_page_panels(gui);
}

// Points into the `pages` map, so edits through it are remembered. Null for a movie, before
// anything is displayed, for a page without an entry and for a picture whose size no longer
// matches; the entry itself is not erased then.
kr::PagePanels* shown_page_panels(KinorollGUI& gui) {
  if (gui.source.active_media_is_movie || gui.source.display_w <= 0) return nullptr;
  const auto it = gui.panel_boxes.pages.find(gui.source.shown_path);
  if (it == gui.panel_boxes.pages.end()) return nullptr;
  // A file changed on disk since has lost its panels.
  const kr::PicturePtr picture = source_picture(gui);
  return picture && fits(it->second, *picture) ? &it->second : nullptr;
}

bool panel_boxes_on_canvas(KinorollGUI& gui) { return gui.panel_boxes.shown && shown_page_panels(gui); }

// Deleting a graphics item takes it out of its scene, and the QPointer then reads null, so a
// second call does nothing.
void clear_panel_boxes(KinorollGUI& gui) {
  if (gui.panel_boxes.overlay) delete gui.panel_boxes.overlay.data();
}

// Brings the canvas in line with the room: it rebuilds the overlay from scratch, swaps the region
// boxes in or out and sets the button text. Code that changes boxes, selection or gesture calls it
// afterwards.
void draw_panel_boxes(KinorollGUI& gui) {
  kr::PanelBoxesRoom& room = gui.panel_boxes;
  clear_panel_boxes(gui);
  // On a page change the old state goes before `selected` and `picked` are read below, as their
  // indices belong to the previous page.
  if (room.page_path != gui.source.shown_path) {
    forget_page_state(room);
    room.page_path = gui.source.shown_path;
  }
  const kr::PagePanels* page = room.shown ? shown_page_panels(gui) : nullptr;
  // The region boxes would take the same presses.
  for (kr::ResizableRectangle* box : {gui.source.roi_manager.get(), gui.source.roi_manager_end.get()})
    if (box) box->set_hidden(page != nullptr);
  if (room.btn_show) room.btn_show->setText(page ? "コマを隠す" : "コマを表示");
  // The return comes after the region boxes and the button are set, so that hiding the panels
  // brings the region boxes back.
  if (!page || !gui.source.canvas) return;
  const double g = canvas_scale(gui, *page);
  PanelBoxesItem::Look look;
  for (const kr::PixelBox& b : page->boxes) look.boxes.push_back(canvas_rect(b, g));
  if (room.ordering) look.picked = room.picked;
  look.selected = room.selected;
  if (room.drawing) look.drawing = canvas_rect(*room.drawing, g);
  auto* item = new PanelBoxesItem(std::move(look), QRectF(0, 0, gui.source.display_w, gui.source.display_h));
  gui.source.canvas->canvas_scene()->addItem(item);
  room.overlay = item;
}

// Gives -1 both beside the boxes and without panels. It does not look at `shown`; callers that
// need visible boxes check that first.
int panel_box_at(KinorollGUI& gui, double x, double y) {
  const kr::PagePanels* page = shown_page_panels(gui);
  if (!page) return -1;
  const double g = canvas_scale(gui, *page);
  return smallest_box_at(*page, x / g, y / g);
}

void delete_panel_box(KinorollGUI& gui, int index) {
  kr::PagePanels* page = shown_page_panels(gui);
  // The context menu captures its index when it opens, so the index is checked against the boxes
  // as they are now.
  if (!page || index < 0 || index >= static_cast<int>(page->boxes.size())) return;
  page->boxes.erase(page->boxes.begin() + index);
  // The boxes behind the deleted one move up: without box 2 of 4, the former 3 and 4 become 2 and
  // 3, and remembered indices would point at the wrong ones.
  forget_page_state(gui.panel_boxes);
  draw_panel_boxes(gui);
  gui.post_status("コマ " + std::to_string(index + 1) + " を削除しました", "info");
}

void start_panel_ordering(KinorollGUI& gui) {
  const kr::PagePanels* page = panel_boxes_on_canvas(gui) ? shown_page_panels(gui) : nullptr;
  if (!page || page->boxes.empty()) {
    gui.post_status("警告: 先にコマを検出してください", "warning");
    return;
  }
  // This comes first because it also switches ordering off.
  forget_page_state(gui.panel_boxes);
  gui.panel_boxes.ordering = true;
  draw_panel_boxes(gui);
  gui.post_status("コマを読む順にクリックしてください", "info");
}

// Returns true whenever panels are on the canvas, even for a press beside the boxes, so the region
// box handlers leave that press alone.
bool press_panel_box(KinorollGUI& gui, const kr::CanvasEvent& e) {
  kr::PanelBoxesRoom& room = gui.panel_boxes;
  kr::PagePanels* page = panel_boxes_on_canvas(gui) ? shown_page_panels(gui) : nullptr;
  if (!page) return false;
  if (room.ordering) {
    pick_panel_box(gui, *page, e);
    return true;
  }
  const double g = canvas_scale(gui, *page);
  const Hold hold = hold_at(*page, room.selected, g, e.x, e.y);
  room.selected = hold.index;
  // The box is copied as it is at the press, because drag_panel_box works from that copy.
  room.gesture = kr::PanelBoxesRoom::Gesture{hold.index, hold.grip,
                                             hold.index >= 0 ? page->boxes[hold.index] : kr::PixelBox{},
                                             QPointF(e.x / g, e.y / g)};
  draw_panel_boxes(gui);
  return true;
}

bool drag_panel_box(KinorollGUI& gui, const kr::CanvasEvent& e) {
  kr::PanelBoxesRoom& room = gui.panel_boxes;
  // Without a gesture the answer is false and the drag goes on to the region boxes.
  kr::PagePanels* page = room.gesture ? shown_page_panels(gui) : nullptr;
  if (!page) return false;
  const double g = canvas_scale(gui, *page);
  const QPointF at(e.x / g, e.y / g);
  const kr::PanelBoxesRoom::Gesture& held = *room.gesture;
  if (held.index >= 0) {
    // The offset runs from the press, not from the last move, and is applied to the box as it was
    // then. Rounding therefore does not add up, and a box stopped at the page border follows the
    // pointer back. At a scale of 0.5, 30 canvas pixels are 60 page pixels.
    const QPointF d = at - held.press;
    page->boxes[held.index] =
        kr::gripped_box(held.start, held.grip, d.x(), d.y(), page->picture_w, page->picture_h, min_side(g));
  } else {
    room.drawing = kr::box_between(held.press, at, page->picture_w, page->picture_h);
  }
  draw_panel_boxes(gui);
  return true;
}

bool release_panel_box(KinorollGUI& gui) {
  kr::PanelBoxesRoom& room = gui.panel_boxes;
  if (!room.gesture) return false;
  // Takes the drawn box and empties the room's copy in one step, so the redraw below no longer
  // shows it dashed.
  const std::optional<kr::PixelBox> drawn = std::exchange(room.drawing, std::nullopt);
  room.gesture.reset();
  kr::PagePanels* page = shown_page_panels(gui);
  // A click on the paper draws nothing: it only lets go of the selected box.
  if (page && drawn && std::min(drawn->w, drawn->h) >= min_side(canvas_scale(gui, *page))) {
    page->boxes = kr::with_panel_added(page->boxes, *drawn, reading_order_of(gui.document.settings()));
    // The new box may have landed anywhere in the list, so its index is looked up by value.
    room.selected = static_cast<int>(std::find(page->boxes.begin(), page->boxes.end(), *drawn) - page->boxes.begin());
    gui.post_status("コマ " + std::to_string(room.selected + 1) + " を追加しました", "info");
  }
  draw_panel_boxes(gui);
  return true;
}

// Asks the same hold_at as a press does, so the pointer shows what a press would take.
void hover_panel_box(KinorollGUI& gui, const kr::CanvasEvent& e) {
  if (!gui.source.canvas) return;
  const kr::PagePanels* page = panel_boxes_on_canvas(gui) && !gui.panel_boxes.ordering ? shown_page_panels(gui) : nullptr;
  const int grip = page ? hold_at(*page, gui.panel_boxes.selected, canvas_scale(gui, *page), e.x, e.y).grip
                        : kr::GRIP_NONE;
  gui.source.canvas->viewport()->setCursor(grip_cursor(grip));
}

void on_panel_box_key(KinorollGUI& gui, QKeyEvent* e) {
  if (e->key() != Qt::Key_Delete && e->key() != Qt::Key_Backspace) return;
  // The key does nothing while a gesture runs, so a box is not deleted while the mouse holds it.
  if (gui.panel_boxes.selected < 0 || gui.panel_boxes.gesture || !panel_boxes_on_canvas(gui)) return;
  delete_panel_box(gui, gui.panel_boxes.selected);
  e->accept();
}

// True tells the caller to leave out the region box entries.
bool add_panel_box_actions(KinorollGUI& gui, QMenu& menu, const kr::CanvasEvent& e) {
  if (!panel_boxes_on_canvas(gui)) return false;
  if (const int box = panel_box_at(gui, e.x, e.y); box >= 0)
    menu.addAction(QString("コマ %1 を削除").arg(box + 1), &gui, [g = &gui, box] { delete_panel_box(*g, box); });
  menu.addAction("コマを隠す", &gui, [g = &gui] { toggle_panel_boxes(*g); });
  return true;
}

void add_panel_walk(KinorollGUI& gui) {
  const kr::PicturePtr picture = source_picture(gui);
  if (!picture || gui.source.active_media_is_movie) {
    gui.post_status("警告: 画像を選んでください", "warning");
    return;
  }
  kr::PanelPage page;
  page.image_index = gui.source.active_image_index;
  page.size = picture->size();
  // Kept boxes are used even while hidden. Boxes detected here serve this walk only and are not
  // stored for the page.
  const kr::PagePanels* kept = shown_page_panels(gui);
  page.panels = kept ? kept->boxes : detected_panels(*picture, reading_order_of(gui.document.settings())).boxes;
  lay_pages(gui, {page}, "コマ送りで追加");
  gui.post_status("コマ送りのシーンを追加しました", "success");
}

// Lists the stills on the UI thread, detects their panels on a worker and lays them out in a call
// queued back to the UI thread. The button starts the job and, while it runs, cancels it.
void place_all_pages(KinorollGUI& gui) {
  if (gui.panel_boxes.worker.joinable()) {  // pressed again while running: cancel
    *gui.panel_boxes.cancel = true;
    return;
  }
  // Each path keeps its index in the whole media list, since clips refer to that: if the second of
  // three media is a movie, the stills are 0 and 2.
  std::vector<std::pair<int, std::string>> stills;
  const std::vector<std::string>& paths = gui.document.settings().media_paths;
  for (int i = 0; i < static_cast<int>(paths.size()); ++i)
    if (is_still(paths[i])) stills.emplace_back(i, paths[i]);
  if (stills.empty()) {
    gui.post_status("警告: 素材リストに画像がありません", "warning");
    return;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  gui.panel_boxes.cancel = cancel;
  if (gui.panel_boxes.btn_place_all) gui.panel_boxes.btn_place_all->setText("キャンセル");
  if (gui.panel.progress) gui.panel.progress->setValue(0);
  gui.post_status("全ページのコマを検出中...", "info");
  kr::PictureCache* cache = &gui.picture_cache();
  const kr::ReadingOrder order = reading_order_of(gui.document.settings());
  // The worker gets its own copies of the paths, the order and the kept boxes, so changes made in
  // the window meanwhile do not touch what it reads.
  gui.panel_boxes.worker = std::thread([g = &gui, stills, cache, order, cancel, kept = gui.panel_boxes.pages] {
    auto pages = std::make_shared<std::vector<kr::PanelPage>>();
    // The flag is read between pages, so a page already begun is finished before the cancel takes
    // effect.
    for (std::size_t k = 0; k < stills.size() && !*cancel; ++k) {
      pages->push_back(read_page(*cache, stills[k].second, stills[k].first, order, kept));
      const int percent = static_cast<int>(100 * (k + 1) / stills.size());
      // Widgets may be touched on the UI thread only, so progress is queued to it. Three stills
      // report 33, 66 and 100 percent.
      QMetaObject::invokeMethod(g, [g, percent, k, n = stills.size()] {
        if (g->panel.progress) g->panel.progress->setValue(percent);
        g->post_status("コマを検出中... " + std::to_string(k + 1) + " / " + std::to_string(n), "info");
      }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(g, [g, pages, cancel] {
      KinorollGUI& gui = *g;
      // Queuing this call is the worker's last step, so the join hardly waits. It also makes
      // joinable() false again, which is how the next press knows that no job is running.
      if (gui.panel_boxes.worker.joinable()) gui.panel_boxes.worker.join();
      if (gui.panel_boxes.btn_place_all) gui.panel_boxes.btn_place_all->setText("全ページを自動配置");
      if (gui.panel.progress) gui.panel.progress->setValue(0);
      if (*cancel) {
        gui.post_status("全ページの自動配置を取り消しました", "warning");
        return;
      }
      // The pages go to the playhead as it stands now, not where it stood when the button was
      // pressed.
      lay_pages(gui, *pages, "全ページを自動配置");
      gui.post_status(std::to_string(pages->size()) + " ページを配置しました", "success");
    }, Qt::QueuedConnection);
  });
}

void set_reading_order_from_panel(KinorollGUI& gui) {
  const std::string name = gui.panel_boxes.reading_order_var.get() == kr::READING_ORDER_LABELS[1] ? "ltr" : "rtl";
  // Choosing the same order again stops here; otherwise it would add an edit and undo orders set
  // by hand.
  if (gui.document.settings().reading_order == name) return;
  gui.document.edit("読む順の変更", [&](kr::DocumentEdit& e) { e.settings().reading_order = name; });
  const kr::ReadingOrder order = reading_order_of(gui.document.settings());
  // Each remembered page is sorted anew, not just the shown one, and this replaces orders set by
  // hand.
  for (auto& [path, page] : gui.panel_boxes.pages) page.boxes = kr::order_panels(std::move(page.boxes), order);
  forget_page_state(gui.panel_boxes);
  draw_panel_boxes(gui);
}
