/*
 * Finds the clip under a pointer position by testing clips from the topmost layer down and
 * stopping at the first hit. The pointer is turned into the axes of a caption or box shape, so one
 * upright comparison serves at any angle; lines go by distance and scene clips by an upright
 * rectangle. An overlay hit also carries the drag mode, a scene hit just the clip. Nothing is kept
 * between calls: sizes come from the caller's callbacks.
 */
#include "preview/preview_hit_test.h"

#include <algorithm>
#include <cmath>

#include "model/vocabulary.h"
#include "render/layer_paint.h"

namespace kr {

namespace {

// Track search orders: the layer drawn last is searched first.
constexpr const char* OVERLAY_SEARCH[] = {vocab::TEXT_TRACKS[2],  vocab::TEXT_TRACKS[1],  vocab::TEXT_TRACKS[0],
                                          vocab::SHAPE_TRACKS[2], vocab::SHAPE_TRACKS[1], vocab::SHAPE_TRACKS[0]};
constexpr const char* SCENE_SEARCH[] = {vocab::VIDEO_TRACKS[2], vocab::VIDEO_TRACKS[1], vocab::VIDEO_TRACKS[0]};

// When a caption cannot be measured it is taken as this large.
constexpr double UNMEASURED_W = 100.0;
constexpr double UNMEASURED_H = 40.0;

// Edges count as inside; a negative half size holds no point.
bool within_box(QPointF r, double hw, double hh) {
  return -hw <= r.x() && r.x() <= hw && -hh <= r.y() && r.y() <= hh;
}

double distance(QPointF a, QPointF b) { return std::hypot(a.x() - b.x(), a.y() - b.y()); }

// Corner zones of a box shape, tested in this order; the first whose zone holds the
// pointer wins where zones of a small box overlap.
std::string corner_zone(QPointF r, double hw, double hh) {
  // For half sizes 100 x 60, west is x < -75 and north is y < -35. Points outside the box count
  // too, so a press in the tolerance band can still resize. With hw = 20, x = 0 is both west (< 5)
  // and east (> -5), and west wins.
  const bool west = r.x() < -hw + CORNER_ZONE, east = r.x() > hw - CORNER_ZONE;
  const bool north = r.y() < -hh + CORNER_ZONE, south = r.y() > hh - CORNER_ZONE;
  if (west && north) return "nw";
  if (east && north) return "ne";
  if (west && south) return "sw";
  if (east && south) return "se";
  return "";
}

// `hit` is tested last, so null clips and clips not shown at t are never measured or rendered.
template <class Names, class Fn>
ClipPtr search_top_down(const TrackTable& tracks, const Names& names, double t, Fn&& hit) {
  for (const char* name : names) {
    const auto* clips = tracks.find(name);
    if (!clips) continue;
    for (auto it = clips->rbegin(); it != clips->rend(); ++it)
      if (*it && layer_clip_active(**it, t) && hit(*it)) return *it;
  }
  return nullptr;
}

}  // namespace

double picture_w(const PreviewGeometry& g) { return g.out_w * g.scale; }
double picture_h(const PreviewGeometry& g) { return g.out_h * g.scale; }

QPointF frame_point(const PreviewGeometry& g, double rx, double ry) {
  return {g.offset_x + rx * picture_w(g), g.offset_y + ry * picture_h(g)};
}

BoxShapeFrame box_frame_of(const Json& clip) { return vocab::box_geometry_of(clip); }

LineEnds line_ends_of(const Json& clip) {
  const vocab::PointGeometry e = vocab::point_geometry_of(clip);
  return {e.x1_ratio, e.y1_ratio, e.x2_ratio, e.y2_ratio};
}

// Canvas y grows downwards. For a box turned by 90 degrees, a pointer 10 pixels below the centre
// has dx = 0, dy = 10 and comes out as (10, 0), on the box's own right side.
QPointF to_box_axes(QPointF p, QPointF centre, double angle_deg) {
  const double a = -angle_deg * M_PI / 180.0;
  const double dx = p.x() - centre.x(), dy = p.y() - centre.y();
  return {dx * std::cos(a) - dy * std::sin(a), dx * std::sin(a) + dy * std::cos(a)};
}

bool caption_hit(const PreviewGeometry& g, const Json& clip, double tw, double th, QPointF p, double margin) {
  const QPointF top_left =
      frame_point(g, num(clip, "x_ratio", vocab::CAPTION_X_RATIO), num(clip, "y_ratio", vocab::CAPTION_Y_RATIO));
  // The ratios anchor the ink's unturned top-left corner, while the box turns about its centre, so
  // the centre must be found first. The margins widen both sides equally and leave it in place.
  const QPointF centre(top_left.x() + tw / 2.0, top_left.y() + th / 2.0);
  const QPointF r = to_box_axes(p, centre, num(clip, "angle", 0.0));
  return within_box(r, tw / 2.0 + margin + BOX_HIT_MARGIN, th / 2.0 + margin + BOX_HIT_MARGIN);
}

std::optional<std::string> point_shape_hit(const PreviewGeometry& g, const Json& clip, QPointF p) {
  const LineEnds e = line_ends_of(clip);
  const QPointF p1 = frame_point(g, e.x1, e.y1), p2 = frame_point(g, e.x2, e.y2);
  // The ends go before the body, whose zone also covers them; otherwise a press on an end would
  // move the whole line.
  if (distance(p, p1) < LINE_HIT_RADIUS) return "p1";
  if (distance(p, p2) < LINE_HIT_RADIUS) return "p2";
  const QPointF d = p2 - p1;
  const double len2 = QPointF::dotProduct(d, d);
  // A line of no length can be picked by its ends alone; this also keeps the division below from
  // dividing by zero.
  if (len2 <= 0) return std::nullopt;
  // Nearest point of the segment: from (0,0) to (100,0), pointer (30,10) gives u = 0.3, nearest
  // point (30,0) and distance 10, a hit.
  const double u = std::clamp(QPointF::dotProduct(p - p1, d) / len2, 0.0, 1.0);
  if (distance(p, p1 + u * d) < LINE_HIT_RADIUS) return "";
  return std::nullopt;
}

std::optional<std::string> box_shape_hit(const PreviewGeometry& g, const Json& clip, QPointF p, bool is_active) {
  const BoxShapeFrame b = box_frame_of(clip);
  const QPointF centre = frame_point(g, b.x_ratio, b.y_ratio);
  const double hw = b.width_ratio * picture_w(g) / 2.0;
  const double hh = b.height_ratio * picture_h(g) / 2.0;
  const QPointF r = to_box_axes(p, centre, num(clip, "angle", 0.0));
  if (!within_box(r, hw + BOX_HIT_MARGIN, hh + BOX_HIT_MARGIN)) return std::nullopt;
  // The corner zones are measured from the real edge, without the hit margin.
  return is_active ? corner_zone(r, hw, hh) : "";
}

std::optional<PreviewHit> find_overlay_hit(const TrackTable& tracks, double t, const PreviewGeometry& g,
                                           QPointF p, const ClipPtr& active, const CaptionMeasure& measure) {
  std::string mode;
  const ClipPtr clip = search_top_down(tracks, OVERLAY_SEARCH, t, [&](const ClipPtr& c) {
    std::optional<std::string> found;
    const std::string kind = type_of(*c);
    if (kind == vocab::KIND_TEXT) {
      const auto size = measure ? measure(*c) : std::nullopt;
      const CaptionBox box = size.value_or(CaptionBox{UNMEASURED_W, UNMEASURED_H, 0});
      if (caption_hit(g, *c, box.ink_w, box.ink_h, p, box.margin)) found = "";
    } else if (kind == vocab::KIND_SHAPE && flag(*c, "use_points", false)) {
      found = point_shape_hit(g, *c, p);
    } else if (kind == vocab::KIND_SHAPE) {
      found = box_shape_hit(g, *c, p, c == active);
    }
    // The search ends with the first clip accepted, so `mode` belongs to the clip returned.
    if (found) mode = *found;
    return found.has_value();
  });
  if (!clip) return std::nullopt;
  return PreviewHit{clip, mode};
}

bool scene_hit(const PreviewGeometry& g, const Json& clip, double fw, double fh, QPointF p) {
  const ScenePlacement s = scene_placement(g, clip, fw, fh);
  // Rounded down to whole pixels: nw = 101 reaches 50 to either side.
  const double half_w = std::floor(s.nw / 2.0), half_h = std::floor(s.nh / 2.0);
  return s.centre.x() - half_w <= p.x() && p.x() <= s.centre.x() + half_w && s.centre.y() - half_h <= p.y() &&
         p.y() <= s.centre.y() + half_h;
}

ClipPtr find_scene_hit(const TrackTable& tracks, double t, const PreviewGeometry& g, QPointF p,
                       const SceneSize& size_of) {
  return search_top_down(tracks, SCENE_SEARCH, t, [&](const ClipPtr& c) {
    const auto size = size_of ? size_of(*c) : std::nullopt;
    // A clip without a picture is passed over, so the press reaches the layers below it.
    return size && size->first > 0 && size->second > 0 && scene_hit(g, *c, size->first, size->second, p);
  });
}

// Expects x1, y1, x2, y2 with x1 <= x2 and y1 <= y2.
bool inside_rect(const std::array<double, 4>& r, QPointF p) {
  return r[0] <= p.x() && p.x() <= r[2] && r[1] <= p.y() && p.y() <= r[3];
}

}  // namespace kr
