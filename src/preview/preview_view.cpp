// The preview: the frame at the playhead fitted into the canvas, and the editing
// overlays of the active clip drawn over it.
#include <QGraphicsLineItem>
#include <QGraphicsPolygonItem>
#include <QGraphicsRectItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QPen>

#include <algorithm>
#include <cmath>
#include <exception>

#include <opencv2/imgproc.hpp>

#include "app/kinoroll_gui.h"
#include "model/vocabulary.h"
#include "preview/canvas_tags.h"
#include "preview/preview_geometry.h"
#include "preview/preview_picture_item.h"
#include "preview/preview_roi_boxes.h"
#include "preview/preview_state.h"
#include "preview/preview_view.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/picture_cache.h"
#include "render/text_layer.h"
#include "source/picture_loading.h"

namespace {

// Rebuilds the preview canvas by removing tagged scene items and adding new ones. update_preview
// fits the output size into the canvas, then replaces the picture unless the preview is being
// dragged, and draws the overlays last so that they lie on top. The picture comes from playback if
// a frame is ready there, otherwise from a renderer that lives in a lazily created PreviewState.
// That state outlasts redraws, so preview_renderer has to bring its options up to date before a
// frame is composed.
const QString BG_TAG = QStringLiteral("preview_bg");
// Kept apart from BG_TAG because overlays are replaced on each redraw, while the picture and its
// border must survive a drag.
const QString OVERLAY_TAG = QStringLiteral("preview_overlay");

QPen dashed(const char* color, double width) {
  QPen pen{QColor(color), width};
  // Dash lengths are in pen widths; the overlays use 4 px on, 4 px off.
  pen.setDashPattern({4.0 / width, 4.0 / width});
  // Qt's default square cap lengthens a dash by half the pen width at both ends: at width 2, 4 px
  // on and 4 px off would show as 6 on and 2 off.
  pen.setCapStyle(Qt::FlatCap);
  return pen;
}

QFont label_font(int points) {
  QFont f(QStringLiteral("Arial"));
  f.setStyleHint(QFont::SansSerif);
  f.setPointSize(points);
  f.setBold(true);
  return f;
}

// A setting that alters the background has to be part of this key, or draw_preview_picture goes on
// using the old one. The canvas size is left out on purpose: the background is made at output
// size, so resizing the window does not remake it.
std::string background_key(const kr::ProjectSettings& s) {
  return s.bg_type + "|" + s.bg_color_start_hex + "|" + s.bg_color_end_hex + "|" +
         std::to_string(s.out_w) + "x" + std::to_string(s.out_h);
}

// `centre` is where the middle of the text lands, not its top left corner. The scene owns the
// returned item, and the tag lets the next redraw remove it.
QGraphicsItem* add_preview_label(KinorollGUI& gui, const std::string& text, QPointF centre, int points) {
  auto* label = gui.preview.preview_canvas->canvas_scene()->addSimpleText(QString::fromStdString(text), label_font(points));
  label->setBrush(QColor("red"));
  label->setPos(centre - label->boundingRect().center());
  kr::set_tags(label, {OVERLAY_TAG});
  return label;
}

void draw_shape_rubber_band(KinorollGUI& gui) {
  QGraphicsScene* scene = gui.preview.preview_canvas->canvas_scene();
  const QPointF a = gui.preview.shape_draw_start_pos, b = gui.preview.shape_draw_current_pos;
  // Dragging up or left gives a negative width or height, which normalized() turns round: from
  // (50, 40) to (10, 20) becomes a 40 by 20 box at (10, 20), with the label centred at (10, 10).
  auto* band = scene->addRect(QRectF(a, b).normalized(), dashed("red", 2), Qt::NoBrush);
  kr::set_tags(band, {OVERLAY_TAG});
  add_preview_label(gui, "New Shape", QPointF(std::min(a.x(), b.x()), std::min(a.y(), b.y()) - 10), 8);
}

// In place of the frame while a picture of it is decoded in the background.
void draw_loading_note(KinorollGUI& gui, const kr::PreviewGeometry& g) {
  QGraphicsScene* scene = gui.preview.preview_canvas->canvas_scene();
  auto* frame = scene->addRect(QRectF(g.offset_x, g.offset_y, g.w, g.h), QPen(QColor("white"), 1), QColor("black"));
  auto* note = scene->addSimpleText(QStringLiteral("読み込み中…"), label_font(12));
  note->setBrush(QColor("#cccccc"));
  note->setPos(QPointF(g.offset_x + g.w / 2.0, g.offset_y + g.h / 2.0) - note->boundingRect().center());
  // Both items carry the picture's tag, so the next redraw outside a drag clears them to make room
  // for the frame.
  kr::set_tags(frame, {BG_TAG});
  kr::set_tags(note, {BG_TAG});
}

// Dereferences the active clip without a check; the caller must have made sure there is one.
void draw_motion_path(KinorollGUI& gui, const kr::PreviewGeometry& g) {
  const auto path = kr::motion_path(g, *gui.timeline.active_clip);
  auto* line = gui.preview.preview_canvas->canvas_scene()->addLine(QLineF(path[0], path[1]), dashed("#FFFF00", 2));
  kr::set_tags(line, {OVERLAY_TAG});
}

// Needs an active clip. Kinds not matched below get no outline, and `t` matters only to captions,
// whose box is measured at that time.
void draw_active_outline(KinorollGUI& gui, const kr::PreviewGeometry& g, double t) {
  QGraphicsScene* scene = gui.preview.preview_canvas->canvas_scene();
  const kr::Json& clip = *gui.timeline.active_clip;
  const std::string type = kr::type_of(clip);
  const QPen outline = dashed("red", 2);
  auto polygon = [&](const std::array<QPointF, 4>& corners) {
    auto* item = scene->addPolygon(QPolygonF({corners[0], corners[1], corners[2], corners[3]}), outline,
                                   Qt::NoBrush);
    kr::set_tags(item, {OVERLAY_TAG});
  };
  auto handle = [&](QPointF p) {
    auto* item = scene->addRect(QRectF(p.x() - 4, p.y() - 4, 8, 8), QPen(QColor("red"), 1.5), QColor("white"));
    kr::set_tags(item, {OVERLAY_TAG});
  };

  if (type == kr::vocab::KIND_TEXT) {
    const kr::CaptionBox box = kr::measure_caption(clip, t, g.scale, gui.engine().fonts());
    const auto corners = kr::caption_outline(g, clip, box.ink_w, box.ink_h, box.margin);
    polygon(corners);
    add_preview_label(gui, "Text", QPointF(corners[0].x(), corners[0].y() - 10), 8);
  } else if (type == kr::vocab::KIND_SHAPE && kr::flag(clip, "use_points", false)) {
    const auto ends = kr::point_shape_ends(g, clip);
    auto* line = scene->addLine(QLineF(ends[0], ends[1]), outline);
    kr::set_tags(line, {OVERLAY_TAG});
    add_preview_label(gui, kr::text(clip, "shape_type", "Line"), QPointF(ends[0].x(), ends[0].y() - 10), 8);
    handle(ends[0]);
    handle(ends[1]);
  } else if (type == kr::vocab::KIND_SHAPE) {
    const auto corners = kr::box_shape_outline(g, clip);
    polygon(corners);
    add_preview_label(gui, kr::text(clip, "shape_type", "Shape"), QPointF(corners[0].x(), corners[0].y() - 10), 8);
    for (const auto& c : corners) handle(c);
  } else if (type == kr::vocab::KIND_STILL || type == kr::vocab::KIND_MOVIE) {
    // When the source size is not known, the output size stands in, so the clip still gets an
    // outline.
    const auto [src_w, src_h] = clip_source_size(gui, clip).value_or(std::pair{g.out_w, g.out_h});
    const QRectF r = kr::scene_outline(g, clip, src_w, src_h);
    auto* rect = scene->addRect(r, outline, Qt::NoBrush);
    kr::set_tags(rect, {OVERLAY_TAG});
    auto* label = scene->addSimpleText(QStringLiteral("Selected"), label_font(9));
    label->setBrush(QColor("red"));
    // setPos places the top left corner, so the text height is subtracted too: with the outline's
    // top at 100 and a label 14 high, y is 81, leaving a 5 px gap.
    label->setPos(r.left(), r.top() - 5 - label->boundingRect().height());
    kr::set_tags(label, {OVERLAY_TAG});
  }
}

}  // namespace

kr::PictureCache& KinorollGUI::picture_cache() const { return engine().pictures(); }

// Creates the state on first use. The context keeps the address of ps->movies, so the state sits
// behind a pointer and must not be copied or moved to another place.
kr::PreviewState& preview_view_state(KinorollGUI& gui) {
  if (!gui.preview.preview_state) {
    gui.engine().prepare_frame_memory();
    auto ps = std::make_shared<kr::PreviewState>();
    ps->movies = kr::MovieSource(kr::MovieSource::DEFAULT_MAX_OPEN, gui.engine().diagnostics());
    ps->ctx = gui.engine().render_context(&gui.document.data(), &ps->movies);
    ps->ctx.clip_failure_level = kr::Level::Info;
    // Stored only once complete: if a step above throws, the next call starts afresh instead of
    // finding a half-made state.
    gui.preview.preview_state = std::move(ps);
  }
  return *gui.preview.preview_state;
}

// Sets each of these options anew on every call, since the context still holds those of the
// previous frame.
kr::RenderContext& KinorollGUI::preview_renderer() {
  kr::RenderContext& ctx = preview_view_state(*this).ctx;
  ctx.doc = &document.data();
  ctx.options.show_waveform = panel.show_waveform_var.get();
  ctx.options.waveform_color_hex = panel.waveform_color_hex;
  ctx.options.crossfade_sec = CROSSFADE_SEC;
  ctx.options.full_detail = false;
  ctx.options.keying_suspended = timeline.is_dragging_timeline;
  // Set only while the eyedropper is active on a clip; otherwise cleared, so an earlier pick does
  // not linger.
  ctx.options.unkeyed_clip_id =
      panel.is_eyedropper_active && timeline.active_clip ? kr::id_of(*timeline.active_clip) : std::string();
  return ctx;
}

void KinorollGUI::clear_movie_readers() {
  // Clears the decoders in place, so the context's pointer to them stays valid, and does not
  // create the state just to empty it.
  if (preview.preview_state) preview.preview_state->movies.clear();
}

std::optional<kr::PreviewGeometry> KinorollGUI::preview_geometry() const {
  if (!preview.preview_canvas) return std::nullopt;
  return kr::compute_preview_geometry(preview.preview_canvas->canvas_width(), preview.preview_canvas->canvas_height(),
                                      document.settings().out_w, document.settings().out_h);
}

void KinorollGUI::update_preview() {
  if (!preview.preview_canvas) return;
  const int pw = preview.preview_canvas->canvas_width();
  const int ph = preview.preview_canvas->canvas_height();
  if (pw <= 1) return;
  QGraphicsScene* scene = preview.preview_canvas->canvas_scene();
  const auto geometry = kr::compute_preview_geometry(pw, ph, document.settings().out_w, document.settings().out_h);
  if (!geometry) {
    // The output size is being edited and is not a positive size yet: keep what is on
    // the canvas until it is.
    kr::delete_tag(scene, OVERLAY_TAG);
    return;
  }
  const kr::PreviewGeometry& g = *geometry;
  preview.preview_scale = g.scale;
  preview.preview_w_curr = g.w;
  preview.preview_h_curr = g.h;
  const double t = playback.current_playback_time;

  kr::delete_tag(scene, OVERLAY_TAG);
  if (!preview.is_dragging_preview) {
    kr::delete_tag(scene, BG_TAG);
    // The item it pointed to went with BG_TAG. It stays null while the loading note is shown.
    preview.preview_photo = nullptr;
    if (kr::frame_pictures_ready(*this, t)) draw_preview_picture(*this, g, t);
    else draw_loading_note(*this, g);
  } else {
    ++preview_view_state(*this).kept_pictures;
  }

  if (preview.is_drawing_shape) draw_shape_rubber_band(*this);
  if (timeline.active_clip && kr::flag(*timeline.active_clip, "use_motion", false)) draw_motion_path(*this, g);
  sync_preview_roi_boxes(*this);
  if (timeline.active_clip) {
    const double start = kr::start_time(*timeline.active_clip), end = kr::end_time(*timeline.active_clip);
    // Both ends count: a clip from 2 to 5 s is still outlined at exactly 5. The motion path above
    // is drawn wherever the playhead is.
    if (start <= t && t <= end) draw_active_outline(*this, g, t);
  }
  sync_preview_roi_boxes(*this);
}

// Only adds items: the caller must have removed the previous picture and checked that the frame's
// pictures are ready.
void draw_preview_picture(KinorollGUI& gui, const kr::PreviewGeometry& g, double t) {
  QGraphicsScene* scene = gui.preview.preview_canvas->canvas_scene();
  // Called for its effect on ps.ctx, which render_frame uses below; the returned reference is the
  // same context.
  gui.preview_renderer();
  kr::PreviewState& ps = preview_view_state(gui);

  const kr::ProjectSettings& settings = gui.document.settings();
  const std::string key = background_key(settings);
  if (ps.background.empty() || key != ps.background_key) {
    ps.background = kr::generate_background(settings, g.out_w, g.out_h);
    ps.background_key = key;
  }

  cv::Mat shown;
  // This path skips the conversion below, so the picture must already be in the canvas's 32-bit
  // layout. cur_preview_cv and the composition count stay as they were.
  if (!gui.playback.ready_picture.empty()) {
    // Playback rendered this frame ahead on its own thread.
    shown = gui.playback.ready_picture;
  } else try {
    kr::FrameExtras extras;
    extras.canvas_w = gui.preview.preview_canvas->canvas_width();
    extras.canvas_h = gui.preview.preview_canvas->canvas_height();
    extras.keep_composed = true;
    cv::Mat rgb = kr::render_frame(ps.ctx, t, g.scale, &ps.background, &extras);
    ++ps.compositions;
    // Reached only after a successful render, so a failed frame leaves the last good picture here.
    gui.preview.cur_preview_cv = extras.composed_bgr;
    if (extras.last_waveform_rect_ui) gui.preview.last_waveform_rect_ui = extras.last_waveform_rect_ui;
    // The canvas wants 32-bit pixels; RGB to B,G,R,X bytes is one cheap pass at preview size.
    cv::cvtColor(rgb, shown, cv::COLOR_RGB2BGRA);
  } catch (const std::exception& e) {
    // A frame that cannot be made must not take the editor down; show black instead.
    gui.report_diagnostic(kr::Level::Warning, std::string("Preview Error: ") + e.what());
    // At least 1 by 1, since a zero side would make an empty image.
    shown = cv::Mat(std::max(1, g.h), std::max(1, g.w), CV_8UC4, cv::Scalar(0, 0, 0, 255));
  }

  auto* photo = new kr::PreviewPictureItem(std::move(shown));
  photo->setPos(g.offset_x, g.offset_y);
  kr::set_tags(photo, {BG_TAG});
  // The scene takes ownership of the item, so preview_photo is a plain pointer that must not be
  // deleted through.
  scene->addItem(photo);
  gui.preview.preview_photo = photo;
  // Added after the picture so the border lies over it, and without a brush so it does not cover
  // it.
  auto* frame = scene->addRect(QRectF(g.offset_x, g.offset_y, g.w, g.h), QPen(QColor("white"), 1), Qt::NoBrush);
  kr::set_tags(frame, {BG_TAG});
}
