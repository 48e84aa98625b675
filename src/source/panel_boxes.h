#pragma once
// The panels found on the picture shown on the source canvas, numbered in reading order,
// and the background job that lays out every page of the media list.
#include <QGraphicsObject>
#include <QPointer>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/pixel_box.h"
#include "util/panel_var.h"

class QPushButton;

namespace kr {

struct PanelBoxesRoom {
  // The picture they were found on (index in the media list; -1: none) and the boxes in
  // picture pixels, in reading order.
  int image_index = -1;
  int picture_w = 0;
  std::vector<PixelBox> boxes;
  QPointer<QGraphicsObject> overlay;  // draws them on the source canvas; owned by its scene

  // 「順番を指定」: the boxes clicked so far, in the order wanted.
  bool ordering = false;
  std::vector<int> picked;

  DoubleVar hold_seconds_var{2.5};
  StringVar reading_order_var{"右から左"};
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
inline constexpr const char* READING_ORDER_LABELS[] = {"右から左", "左から右"};

}  // namespace kr
