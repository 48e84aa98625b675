#pragma once
// The panels found on the pages of the media list, remembered per page and drawn over the
// shown one as numbered boxes that the canvas mouse moves, resizes, draws and deletes; and
// the background job that lays out every page.
#include <QGraphicsObject>
#include <QPointF>
#include <QPointer>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/pixel_box.h"
#include "source/panel_box_geometry.h"
#include "util/panel_var.h"

class QPushButton;

namespace kr {

// The panels of one page, in page pixels and in reading order, for a picture of that size.
struct PagePanels {
  int picture_w = 0;
  int picture_h = 0;
  std::vector<PixelBox> boxes;
};

struct PanelBoxesRoom {
  // The panels of each page they were found on, by picture path, kept while the user goes
  // to other pages; and whether those of the shown page are on the canvas, where they
  // take the mouse in place of the camera region boxes.
  std::map<std::string, PagePanels> pages;
  bool shown = false;
  int selected = -1;  // the box the Delete key removes
  QPointer<QGraphicsObject> overlay;  // draws them on the source canvas; owned by its scene

  // The mouse gesture in progress: a box held by `grip` (as it was at the press), or a
  // new box drawn from the press point (index -1). Points in page pixels.
  struct Gesture {
    int index = -1;
    int grip = GRIP_NONE;
    PixelBox start;
    QPointF press;
  };
  std::optional<Gesture> gesture;
  std::optional<PixelBox> drawing;  // the box being drawn, not yet one of the page's
  std::string page_path;             // the page the selection and the gesture are on

  // 「順番を指定」: the boxes clicked so far, in the order wanted.
  bool ordering = false;
  std::vector<int> picked;

  DoubleVar hold_seconds_var{2.5};
  StringVar reading_order_var{"右から左"};
  QPushButton* btn_show = nullptr;
  QPushButton* btn_place_all = nullptr;

  // 「全ページを自動配置」 while it runs.
  std::thread worker;
  std::shared_ptr<std::atomic<bool>> cancel;

  PanelBoxesRoom() = default;
  PanelBoxesRoom(const PanelBoxesRoom&) = delete;
  PanelBoxesRoom& operator=(const PanelBoxesRoom&) = delete;
  ~PanelBoxesRoom() {
    if (cancel) *cancel = true;
    if (worker.joinable()) worker.join();
  }
};

inline constexpr double PANEL_MOVE_SECONDS = 0.8;
inline constexpr double PANEL_GRIP_REACH = 6.0;  // canvas pixels either side of an edge
inline constexpr const char* READING_ORDER_LABELS[] = {"右から左", "左から右"};

}  // namespace kr
