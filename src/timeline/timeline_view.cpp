// The timeline pane: toolbar, canvas, ruler, rows, clip boxes and the playhead.
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPen>
#include <QPushButton>
#include <QScrollBar>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>

#include "app/kinoroll_gui.h"
#include "model/vocabulary.h"
#include "preview/canvas_tags.h"
#include "timeline/clip_editing.h"
#include "timeline/timeline_canvas.h"
#include "timeline/timeline_layout.h"
#include "timeline/timeline_mouse.h"
#include "timeline/timeline_state.h"
#include "timeline/timeline_view.h"
#include "util/time_format.h"

namespace {

// Draws the timeline into a graphics scene and keeps the drawing in step with the document, the
// zoom and the scroll position. draw_timeline compares a fingerprint of what it would show with
// that of the last redraw: if they match it only moves the playhead, otherwise it clears the scene
// and builds everything again. redraw_timeline_clips replaces single clips and then stores the new
// fingerprint. The TimelineState holds raw pointers to items the scene owns, so its lists must be
// emptied whenever the scene is cleared. Scroll callbacks shift the pinned names, corner and
// ruler.
QString qs(const std::string& s) { return QString::fromStdString(s); }

// The style hint lets Qt choose another sans-serif face where the named one is not installed.
QFont make_font(int points, bool bold) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(points);
  f.setBold(bold);
  return f;
}

// Fingerprint of everything a full redraw shows except the playhead.
class Fingerprint {
 public:
  void add(uint64_t v) { h_ = (h_ ^ v) * 0x100000001b3ULL; }
  // Hashes the bit pattern, so even the smallest change of a time counts. 0.0 and -0.0 differ
  // here, which costs no more than a needless redraw.
  void add(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    add(bits);
  }
  void add(const std::string& s) { add(static_cast<uint64_t>(std::hash<std::string>{}(s))); }
  void add(const void* p) { add(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p))); }
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Whatever draw_clip shows of a clip has to enter here, or a change to it would leave the old
// drawing in place. The address is included because clip_items is keyed by it: a clip replaced by
// an equal copy must be drawn again to get its own entry.
void add_clip(Fingerprint& fp, const kr::Json& c) {
  fp.add(&c);
  fp.add(kr::start_time(c));
  fp.add(kr::end_time(c));
  fp.add(kr::type_of(c));
  fp.add(kr::text(c, "text"));
  fp.add(kr::text(c, "id"));
  fp.add(static_cast<uint64_t>(kr::integer(c, "image_index", 0)));
  fp.add(kr::text(c, "file_path"));
  fp.add(kr::text(c, "shape_type"));
  // Other kinds get no waveform, so the fields below cannot change how they look.
  if (kr::type_of(c) != kr::vocab::KIND_AUDIO) return;
  fp.add(kr::num(c, "media_offset", 0.0));
  fp.add(kr::num(c, "volume", 100.0));
  fp.add(kr::num(c, "fade_in", 0.0));
  fp.add(kr::num(c, "fade_out", 0.0));
  auto it = c.find("waveform");
  if (it != c.end() && it->is_array()) {
    const auto& arr = it->get_ref<const kr::Json::array_t&>();
    // Buffer address and length stand for the envelope, which spares reading its values on every
    // playback tick. A new envelope therefore has to arrive as a new array; values written in
    // place leave the fingerprint the same.
    fp.add(static_cast<const void*>(arr.data()));
    fp.add(static_cast<uint64_t>(arr.size()));
  }
}

// Reads the stored timeline_duration, so draw_timeline updates that first. The playhead time is
// left out on purpose: with it, each playback tick would force a full redraw.
uint64_t timeline_fingerprint(const KinorollGUI& gui) {
  Fingerprint fp;
  fp.add(gui.timeline.pixels_per_second);
  fp.add(gui.timeline.timeline_duration);
  for (const auto& [name, h] : gui.timeline.track_heights) {
    fp.add(name);
    fp.add(static_cast<uint64_t>(h));
  }
  for (const auto& sel : gui.timeline.selected_clips)
    if (sel) fp.add(kr::id_of(*sel));
  fp.add(static_cast<uint64_t>(gui.timeline.selected_clips.size()));
  for (const auto& track : gui.document.tracks().tracks()) {
    fp.add(track.name);
    for (const auto& c : track.clips)
      if (c) add_clip(fp, *c);
  }
  return fp.value();
}

}  // namespace

namespace {

QGraphicsSimpleTextItem* text_at(QGraphicsScene* scene, const QString& s, double x, double y, const QFont& font,
                                 const char* color) {
  auto* t = scene->addSimpleText(s, font);
  t->setBrush(QColor(color));
  t->setPos(x, y);
  return t;
}

// Ruler items follow the view vertically, so the ruler stays on top while rows scroll.
void pin_to_ruler(kr::TimelineState& st, QGraphicsItem* item, double base_y, const QStringList& extra = {}) {
  kr::set_tags(item, QStringList{"ruler_item"} + extra);
  st.ruler_items.push_back({item, item->x(), base_y, 50});
}

// The ruler: a tick each second, a longer labelled one at each major interval, painted
// by one item that draws only the seconds in view.
void draw_ruler(QGraphicsScene* scene, kr::TimelineState& st, double pps, double duration) {
  auto* ruler = new kr::RulerItem(pps, duration, st.ruler_font);
  scene->addItem(ruler);
  pin_to_ruler(st, ruler, 0);
}

// The corner above the track names stays put both ways and above everything.
void draw_corner(QGraphicsScene* scene, kr::TimelineState& st) {
  const double label_w = kr::TL_LABEL_WIDTH;
  auto* corner_bg = scene->addRect(QRectF(-label_w, 0, label_w, kr::TL_RULER_HEIGHT), Qt::NoPen, QColor("#2b2b2b"));
  pin_to_ruler(st, corner_bg, 0, {"top_left_bg"});
  auto* corner_text = text_at(scene, QStringLiteral("レイヤー"), -75, 5, st.label_font, "#aaa");
  pin_to_ruler(st, corner_text, 5, {"top_left_label"});
  // The corner items are in two lists: ruler_items moves them vertically and corner_items
  // horizontally. Base x is the item's position, not its left edge: the rectangle has its -80 in
  // its own geometry and sits at 0, while the text is positioned at -75.
  st.corner_items.push_back({corner_bg, 0, 0, 102});
  st.corner_items.push_back({corner_text, -75, 5, 103});
}

// A row's name on its background; both follow the view horizontally.
void draw_track_name(QGraphicsScene* scene, kr::TimelineState& st, const std::string& name, double y, int h) {
  auto* bg = scene->addRect(QRectF(QPointF(-kr::TL_LABEL_WIDTH, y + 1), QPointF(0, y + h - 1)), Qt::NoPen,
                            QColor(qs(kr::track_label_fill(name))));
  kr::set_tags(bg, {"track_label_bg"});
  auto* label = text_at(scene, qs(name), -75, y + 5, st.label_font, "#aaa");
  kr::set_tags(label, {"track_label"});
  st.label_items.push_back({bg, 0, 0, 100});
  st.label_items.push_back({label, -75, y + 5, 101});
}

// Both shapes are built around x = 0 and placed with setPos, so a later tick can move them without
// touching their geometry.
void draw_playhead(QGraphicsScene* scene, kr::TimelineState& st, double bottom, double x) {
  const QColor red("red");
  auto* line = scene->addLine(0, 0, 0, bottom, QPen(red, 2));
  auto* head = scene->addPolygon(QPolygonF({QPointF(-5, 0), QPointF(5, 0), QPointF(0, 10)}), QPen(red, 1), red);
  line->setPos(x, 0);
  head->setPos(x, 0);
  kr::set_tags(line, {"playhead"});
  kr::set_tags(head, {"playhead"});
  // Above clip boxes that a drag draws anew.
  line->setZValue(1);
  head->setZValue(1);
  st.playhead_line = line;
  st.playhead_head = head;
}

// Adds new items without removing old ones, so the caller must have cleared the scene or deleted
// this clip's items. A clip from 2 to 5 s at 20 px per second spans x 40 to 100, with grips at 40
// to 46 and 94 to 100.
void draw_clip(KinorollGUI& gui, const kr::ClipPtr& clip, const std::string& track_name, double y, double h) {
  if (!gui.timeline.tl_canvas || !clip) return;
  QGraphicsScene* scene = gui.timeline.tl_canvas->canvas_scene();
  kr::TimelineState& st = timeline_view_state(gui);
  const kr::Json& c = *clip;
  const QString id = qs(kr::id_of(c));
  const double pps = gui.timeline.pixels_per_second;
  const double x1 = kr::start_time(c) * pps;
  const double x2 = kr::end_time(c) * pps;

  bool selected = false;
  for (const auto& s : gui.timeline.selected_clips)
    if (s && kr::id_of(*s) == kr::id_of(c)) {
      selected = true;
      break;
    }
  const QPen outline = selected ? QPen(QColor("red"), 3) : QPen(QColor("white"), 1);
  auto* body = scene->addRect(QRectF(QPointF(x1, y + 2), QPointF(x2, y + h - 2)), outline,
                              QColor(qs(kr::clip_fill_color(c, track_name))));
  kr::set_tags(body, {"clip", id});

  const QColor grip("#333");
  auto* left = scene->addRect(QRectF(QPointF(x1, y + 2), QPointF(x1 + 6, y + h - 2)), Qt::NoPen, grip);
  kr::set_tags(left, {"clip_left", id});
  auto* right = scene->addRect(QRectF(QPointF(x2 - 6, y + 2), QPointF(x2, y + h - 2)), Qt::NoPen, grip);
  kr::set_tags(right, {"clip_right", id});

  // Lets redraw_timeline_clips find and delete exactly these items. Every item added below must be
  // pushed here as well, or it would stay on the canvas after the clip has moved.
  auto& items = st.clip_items[clip.get()];
  items = {body, left, right};
  const bool audio = kr::type_of(c) == kr::vocab::KIND_AUDIO;
  if (audio) {
    kr::WaveformPolyline wf = kr::waveform_polyline(c, x1, x2, y, h);
    // Each sample gives a top and a bottom point, so four points are the two samples a line needs.
    if (wf.points.size() >= 4) {
      auto* item = new kr::WaveformItem(std::move(wf.points));
      scene->addItem(item);
      kr::set_tags(item, {"clip_wf", id});
      items.push_back(item);
    }
  }

  // Inside the box between the grips; added last so it lies over the waveform.
  const double pad = 8;
  // For the box from 40 to 100 the text starts at 48 and gets 100 - 8 - 48 = 44 px. In a box
  // narrower than the padding, the minimum keeps the start from passing the right edge.
  const double text_x = std::min(x1 + pad, x2);
  auto* label = new kr::ClipLabelItem(qs(kr::clip_label(c)), st.clip_font, x2 - pad - text_x);
  label->setBrush(QColor("white"));
  if (audio) label->set_plate(QColor(0, 0, 0, 110));
  label->setPos(text_x, y + h / 2.0 - label->boundingRect().height() / 2.0);
  scene->addItem(label);
  kr::set_tags(label, {"clip_text", id});
  items.push_back(label);
}

// With the view's left edge at 200 the shift is 280: the name backgrounds, drawn from -80 to 0,
// then cover 200 to 280, and the names stand at 205. Working from base_x rather than the current x
// makes repeated calls harmless.
void update_track_labels(KinorollGUI& gui) {
  if (!gui.timeline.tl_canvas || !gui.timeline.timeline_state) return;
  const double shift = gui.timeline.tl_canvas->visible_left() + kr::TL_LABEL_WIDTH;  // 0 at the left end
  for (const auto* group : {&gui.timeline.timeline_state->label_items, &gui.timeline.timeline_state->corner_items})
    for (const auto& p : *group) {
      p.item->setX(p.base_x + shift);
      p.item->setZValue(p.z);
    }
}

void update_ruler_position(KinorollGUI& gui) {
  if (!gui.timeline.tl_canvas || !gui.timeline.timeline_state) return;
  const double top = gui.timeline.tl_canvas->visible_top();
  for (const auto& p : gui.timeline.timeline_state->ruler_items) {
    p.item->setY(p.base_y + top);
    // Corner items are recorded in ruler_items with 50; the maximum keeps their 102 and 103 once
    // update_track_labels has set them.
    p.item->setZValue(std::max(p.item->zValue(), p.z));  // the corner stays above
  }
}

}  // namespace

void create_timeline_panel(KinorollGUI& gui, QWidget* parent) {
  auto* grid = new QGridLayout(parent);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);

  auto* toolbar = new QWidget(parent);
  auto* bar = new QHBoxLayout(toolbar);
  bar->setContentsMargins(5, 2, 5, 2);
  bar->setSpacing(5);
  const int char_w = toolbar->fontMetrics().horizontalAdvance(QLatin1Char('0'));
  auto make_button = [&](const QString& label, int chars) {
    auto* b = new QPushButton(label, toolbar);
    b->setFixedWidth(char_w * chars + 14);
    // A click on a button leaves the keyboard focus where it was, so keys keep going to the canvas
    // if it had them.
    b->setFocusPolicy(Qt::NoFocus);
    return b;
  };
  auto* btn_back = make_button(QStringLiteral("<"), 3);
  gui.playback.btn_play = make_button(QStringLiteral("▶"), 4);
  auto* btn_forward = make_button(QStringLiteral(">"), 3);
  gui.playback.time_label = new QLabel(qs(gui.playback.time_var.get()), toolbar);
  bar->addWidget(btn_back);
  bar->addWidget(gui.playback.btn_play);
  bar->addWidget(btn_forward);
  bar->addWidget(gui.playback.time_label);
  bar->addStretch(1);
  auto* btn_zoom_in = make_button(QStringLiteral("+"), 3);
  auto* btn_zoom_out = make_button(QStringLiteral("-"), 3);
  bar->addWidget(btn_zoom_in);
  bar->addSpacing(2 - bar->spacing());
  bar->addWidget(btn_zoom_out);
  // Passing gui as the context object ends the connection when gui is destroyed, so the captured
  // pointer is not used after that.
  QObject::connect(btn_back, &QPushButton::clicked, &gui, [g = &gui] { g->step_time(-1); });
  QObject::connect(gui.playback.btn_play, &QPushButton::clicked, &gui, [g = &gui] { g->toggle_playback(); });
  QObject::connect(btn_forward, &QPushButton::clicked, &gui, [g = &gui] { g->step_time(+1); });
  QObject::connect(btn_zoom_in, &QPushButton::clicked, &gui, [g = &gui] { set_zoom(*g, 1.2); });
  QObject::connect(btn_zoom_out, &QPushButton::clicked, &gui, [g = &gui] { set_zoom(*g, 0.8); });
  gui.playback.time_var.trace([g = &gui] {
    if (g->playback.time_label) g->playback.time_label->setText(qs(g->playback.time_var.get()));
  });

  // The callbacks capture gui by pointer, so gui must outlive the canvas or at least its events.
  // They are set before the first draw, which can already change the scroll position.
  gui.timeline.tl_canvas = new kr::TimelineCanvas(parent);
  gui.timeline.tl_canvas->on_x_view_changed = [g = &gui] { update_track_labels(*g); };
  gui.timeline.tl_canvas->on_y_view_changed = [g = &gui] { update_ruler_position(*g); };
  gui.timeline.tl_canvas->on_press = [g = &gui](const kr::CanvasEvent& e) { on_tl_press(*g, e); };
  gui.timeline.tl_canvas->on_drag = [g = &gui](const kr::CanvasEvent& e) { on_tl_drag(*g, e); };
  gui.timeline.tl_canvas->on_release = [g = &gui](const kr::CanvasEvent& e) { on_tl_release(*g, e); };
  gui.timeline.tl_canvas->on_context_menu = [g = &gui](const kr::CanvasEvent& e) { show_context_menu(*g, e); };
  // The handler's result becomes the event's accepted flag, which tells Qt whether the key was
  // used here.
  gui.timeline.tl_canvas->on_key = [g = &gui](QKeyEvent* e) { e->setAccepted(on_timeline_key(*g, e)); };

  grid->addWidget(toolbar, 0, 0, 1, 2);
  grid->addWidget(gui.timeline.tl_canvas, 1, 0, 1, 2);
  grid->setRowStretch(1, 1);
  grid->setColumnStretch(0, 1);

  // Row heights that are already set are kept.
  if (gui.timeline.track_heights.empty()) gui.timeline.track_heights = kr::standard_track_heights();
  gui.draw_timeline();
  // Possible only after the first draw has set the scene rectangle and with it the scroll range.
  // The labels are then placed directly, because a scroll bar set to the value it already has
  // emits no signal.
  gui.timeline.tl_canvas->horizontalScrollBar()->setValue(gui.timeline.tl_canvas->horizontalScrollBar()->minimum());
  update_track_labels(gui);
}

// Creates the state on first use, so callers need no set-up order and the fonts are made once. The
// reference holds as long as gui.timeline keeps this state.
kr::TimelineState& timeline_view_state(KinorollGUI& gui) {
  if (!gui.timeline.timeline_state) {
    gui.timeline.timeline_state = std::make_shared<kr::TimelineState>();
    gui.timeline.timeline_state->ruler_font = make_font(8, false);
    gui.timeline.timeline_state->label_font = make_font(9, true);
    gui.timeline.timeline_state->clip_font = make_font(9, false);
  }
  return *gui.timeline.timeline_state;
}

void KinorollGUI::draw_timeline() {
  if (!timeline.tl_canvas) return;
  if (timeline.track_heights.empty()) timeline.track_heights = kr::standard_track_heights();
  kr::TimelineState& st = timeline_view_state(*this);
  // A last clip ending at 30 s gives max(60, 30 + 120) = 150 s, or 3000 px at 20 px per second.
  // Stored before the fingerprint is taken, and compared later by redraw_timeline_clips.
  timeline.timeline_duration = kr::compute_timeline_duration(document.tracks());
  const double pps = timeline.pixels_per_second;
  const double playhead_x = playback.current_playback_time * pps;
  const uint64_t fingerprint = timeline_fingerprint(*this);
  // The drawn flag also guards the two playhead pointers, which are null until the first full
  // redraw.
  if (st.drawn && fingerprint == st.signature) {
    // Only the playhead moved (a playback tick): leave every other item alone.
    st.playhead_line->setPos(playhead_x, 0);
    st.playhead_head->setPos(playhead_x, 0);
    ++st.playhead_moves;
    return;
  }

  QGraphicsScene* scene = timeline.tl_canvas->canvas_scene();
  // Deletes every item in the scene, a rubber band included. The lists are emptied right after,
  // before a scroll callback can walk them and reach deleted items; the playhead pointers are
  // replaced by draw_playhead.
  scene->clear();
  st.clip_items.clear();
  st.label_items.clear();
  st.corner_items.clear();
  st.ruler_items.clear();
  ++st.full_redraws;

  draw_ruler(scene, st, pps, timeline.timeline_duration);
  draw_corner(scene, st);
  // Rows stack from below the ruler: heights of 40 and 60 put tops at 25 and 65 and the bottom at
  // 125. A track without a row in track_heights is not drawn.
  double y = kr::TL_RULER_HEIGHT;
  for (const auto& [name, h] : timeline.track_heights) {
    draw_track_name(scene, st, name, y, h);
    if (const auto* clips = document.tracks().find(name))
      for (const auto& clip : *clips)
        if (clip) draw_clip(*this, clip, name, y, h);
    y += h;
  }

  // Keep the view where it was: without this a region that grows past the window's
  // width would jump from the left end (time 0 at 80 px) to canvas x 0.
  const double bottom = kr::track_rows_bottom(timeline.track_heights);
  // Read before the scene rectangle changes, since that can move the view.
  const double keep_left = timeline.tl_canvas->visible_left();
  const double total_w = timeline.timeline_duration * pps;
  scene->setSceneRect(
      QRectF(QPointF(-kr::TL_LABEL_WIDTH, 0), QPointF(std::max(total_w, -kr::TL_LABEL_WIDTH + 1), bottom)));
  timeline.tl_canvas->horizontalScrollBar()->setValue(static_cast<int>(std::lround(keep_left)));

  draw_playhead(scene, st, bottom, playhead_x);
  st.signature = fingerprint;
  st.drawn = true;
  // The new names and corner stand at their base positions, and restoring an unchanged scroll
  // value triggers no callback, so they are shifted here.
  update_track_labels(*this);
}

// Cheap path for a drag: replaces the items of the given clips and leaves the rest alone. The list
// must name every clip that changed, because the fingerprint stored at the end covers the whole
// document and the next draw_timeline would take an omitted clip as already drawn.
void redraw_timeline_clips(KinorollGUI& gui, const std::vector<kr::ClipPtr>& clips) {
  kr::TimelineState& st = timeline_view_state(gui);
  // A clip dragged past the end lengthens the ruler: that needs the whole canvas.
  const double duration = kr::compute_timeline_duration(gui.document.tracks());
  if (!gui.timeline.tl_canvas || !st.drawn || duration != gui.timeline.timeline_duration) {
    gui.draw_timeline();
    return;
  }
  for (const auto& clip : clips) {
    if (auto it = st.clip_items.find(clip.get()); it != st.clip_items.end()) {
      // Deleting a graphics item also takes it out of its scene. A clip that no track holds any
      // more loses its items here and is not drawn again.
      for (QGraphicsItem* item : it->second) delete item;
      st.clip_items.erase(it);
    }
    const auto track = gui.document.tracks().track_holding(clip);
    if (!track) continue;
    for (const auto& [name, h] : gui.timeline.track_heights)
      if (name == *track) draw_clip(gui, clip, name, get_track_y(gui, name), h);
  }
  // What is shown now is what a full redraw would show.
  st.signature = timeline_fingerprint(gui);
}

// The toolbar factors 1.2 and 0.8 are not inverses: 20 becomes 24 and then 19.2. The redraw keeps
// the left edge in pixels, not in time, so x = 400 there means 20 s before zooming in and about
// 16.7 s after.
void set_zoom(KinorollGUI& gui, double factor) {
  gui.timeline.pixels_per_second = kr::clamp_zoom(gui.timeline.pixels_per_second * factor);
  gui.draw_timeline();
}

// Takes x in the view's coordinates, unlike the canvas x used by the mouse gestures. mapToScene
// accepts whole pixels, so the fraction is added back: with the left edge at -80, x = 120.5 maps
// to 40 + 0.5, or 2.025 s at 20 px per second. Results before time 0 become 0.
double get_time_from_x(const KinorollGUI& gui, double x) {
  double canvas_x = x;
  if (const kr::TimelineCanvas* canvas = gui.timeline.tl_canvas)
    canvas_x = canvas->mapToScene(QPoint(static_cast<int>(std::floor(x)), 0)).x() + (x - std::floor(x));
  return std::max(0.0, canvas_x / gui.timeline.pixels_per_second);
}

// An unknown name gives the bottom of the last row rather than an error, so check first that the
// row exists.
double get_track_y(const KinorollGUI& gui, const std::string& track_name) {
  return kr::track_row_top(gui.timeline.track_heights, track_name);
}

std::optional<std::string> get_track_from_y(const KinorollGUI& gui, double y) {
  return kr::track_name_from_y(gui.timeline.track_heights, y);
}

// Used for the row under the pointer while clips are dragged; it can differ from get_track_from_y
// when track_heights departs from the standard list.
std::optional<std::string> get_track_at_y(const KinorollGUI& gui, double cy) {
  return kr::track_name_at_y(gui.timeline.track_heights, cy);
}

double get_snapped_time(const KinorollGUI& gui, double raw_t) {
  return kr::snap_seek_time(gui.document.tracks(), raw_t);
}

