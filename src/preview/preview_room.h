#pragma once
// The preview's room: the canvas and the geometry of the picture in it, the items on
// it, the gesture in progress, the placement boxes, the renderer kept between redraws
// and the engine context whose caches it shares with the source canvas and the export.
#include <QPointF>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <opencv2/core/mat.hpp>

#include "model/clip.h"
#include "preview/preview_edits.h"
#include "source/resizable_rectangle.h"

class QGraphicsItem;

namespace kr {

class CanvasView;
class EngineContext;  // render/engine_context.h
struct PreviewState;  // preview/preview_state.h

struct PreviewRoom {
  // Decoded pictures, fonts, layer pictures and the window's diagnostics sink: one per
  // window, made first and kept by a running export as long as it needs them.
  std::shared_ptr<EngineContext> engine;
  CanvasView* preview_canvas = nullptr;
  std::shared_ptr<PreviewState> preview_state;  // renderer, movie decoders, background

  double preview_scale = 1.0;
  int preview_w_curr = 0;
  int preview_h_curr = 0;
  cv::Mat cur_preview_cv;  // last composed frame, BGR, output size
  QGraphicsItem* preview_photo = nullptr;
  std::optional<std::array<double, 4>> last_waveform_rect_ui;  // x1, y1, x2, y2
  std::pair<int, int> shown_out_size{0, 0};  // the output size the boxes were made for

  bool is_dragging_preview = false;
  bool is_drawing_shape = false;
  QPointF shape_draw_start_pos{0, 0};
  QPointF shape_draw_current_pos{0, 0};
  std::optional<PreviewDrag> preview_drag_data;  // a clip or waveform drag in progress

  // Placement boxes of the active clip: Start, and End for a clip that moves.
  std::unique_ptr<ResizableRectangle> preview_roi;
  std::unique_ptr<ResizableRectangle> preview_roi_end;
  ResizableRectangle* active_preview_roi = nullptr;  // the box that took the press
  ClipPtr preview_roi_clip;    // the clip the boxes were made for
  bool preview_roi_moved = false;  // the box under the press has been dragged
  // The drag in progress is one step of the document: its edits share this key.
  std::string drag_merge_key;
  unsigned drag_serial = 0;
};

}  // namespace kr
