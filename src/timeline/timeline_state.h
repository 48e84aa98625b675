#pragma once
// What the timeline view keeps between redraws: the items that pinning and the
// playhead move, and a fingerprint of what the last full redraw showed, so a playback
// tick that changed nothing but the playhead only moves the playhead.
#include <QFont>

#include <cstdint>
#include <vector>

class QGraphicsItem;
class QGraphicsLineItem;
class QGraphicsPolygonItem;
class QGraphicsRectItem;
class QGraphicsSimpleTextItem;

namespace kr {

struct TimelineState {
  bool drawn = false;
  uint64_t signature = 0;

  QGraphicsItem* playhead_line = nullptr;
  QGraphicsItem* playhead_head = nullptr;

  struct Pinned {
    QGraphicsItem* item;
    double base_x;  // x of the item when the view's left edge is at -80
    double base_y;  // y of the item when the ruler's top is at 0
    double z = 0;   // stacking once pinned: names over clips, the corner over all
  };
  std::vector<Pinned> label_items;  // name backgrounds and names
  std::vector<Pinned> corner_items;
  std::vector<Pinned> ruler_items;  // includes the corner

  // How often each path ran (tests and the benchmark read them).
  long full_redraws = 0;
  long playhead_moves = 0;

  QFont ruler_font;
  QFont label_font;
  QFont clip_font;
};

}  // namespace kr
