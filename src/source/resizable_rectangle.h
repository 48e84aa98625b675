#pragma once
// A region box on a canvas: an outlined rectangle with an optional label in its
// top-left corner and four square handles. It is moved by dragging its inside and
// resized by its handles, optionally keeping an aspect ratio. The source canvas uses it
// for the camera regions, the preview for placement boxes.
#include <QPointF>
#include <QPointer>

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "app/canvas_view.h"
#include "model/camera_region.h"

class QGraphicsRectItem;
class QGraphicsScene;
class QGraphicsSimpleTextItem;

namespace kr {

// The smallest side a resize leaves, in canvas pixels.
inline constexpr double MIN_SIZE = 10.0;

// One resize step of the box `b` (normalised) by the pointer motion (dx, dy) at handle
// `corner` ("nw", "ne", "sw", "se"). Locked: the horizontal motion sets the width, the
// height follows at `aspect` and the opposite corner stays; unlocked: each side follows
// the pointer and stops MIN_SIZE short of the opposite side.
BoxCorners resized_box(const BoxCorners& b, const std::string& corner, double dx, double dy, bool locked,
                       double aspect);

// Corners of a box being drawn from (x1, y1) to the pointer (x2, y2). Locked: the
// height follows the width at `aspect` and points the way the pointer went.
BoxCorners aspect_corners(double x1, double y1, double x2, double y2, bool locked, double aspect);

class ResizableRectangle {
 public:
  static constexpr double OUTLINE_WIDTH = 3.0;
  static constexpr double HANDLE_HALF = 4.0;  // handles span corner - 4 … corner + 4
  static constexpr double LABEL_INSET = 5.0;

  ResizableRectangle(CanvasView* canvas, double aspect_ratio, std::function<bool()> lock_aspect_callback,
                     std::function<void()> on_change_callback = {}, std::string color = "red",
                     std::string label = {});
  ~ResizableRectangle();
  ResizableRectangle(const ResizableRectangle&) = delete;
  ResizableRectangle& operator=(const ResizableRectangle&) = delete;

  // Draws the rectangle, its label and its handles.
  void create(double x1, double y1, double x2, double y2);
  // Draws the rectangle and label only (while a new box is being drawn).
  void draw_outline(double x1, double y1, double x2, double y2);
  // Gives the box new corners, new handles and its label in place.
  void set_corners(const BoxCorners& b);
  // Replaces the handles by new ones at the current corners and moves the label there.
  void create_handles();
  void delete_handles();
  // Corners with x1 <= x2 and y1 <= y2, or nothing without a rectangle.
  std::optional<BoxCorners> get_coords() const;

  // Hit test of a press: true when the box takes the gesture (a handle, or with
  // `handle_only` false also its inside, borders included).
  bool on_press(const CanvasEvent& e, bool handle_only = false);
  void on_drag(const CanvasEvent& e);
  void on_release(const CanvasEvent& e);
  BoxCorners enforce_aspect_ratio(double x1, double y1, double x2, double y2) const;

  // Deletes every item of the box.
  void clear();
  // Rectangle, then label, then handles above everything else on the canvas.
  void lift();
  // New colour and label text for the outline and the label item.
  void restyle(const std::string& new_color, const std::string& new_label);
  // Hides or shows every item of the box, those drawn later included.
  void set_hidden(bool h);

  CanvasView* canvas = nullptr;
  double aspect_ratio = 1.0;
  std::function<bool()> lock_aspect_callback;
  std::function<void()> on_change_callback;
  std::string color;
  std::string label;
  QGraphicsRectItem* item = nullptr;
  QGraphicsSimpleTextItem* text_item = nullptr;
  std::array<std::pair<const char*, QGraphicsRectItem*>, 4> handles{};  // nw, ne, sw, se
  std::optional<QPointF> start_pos;
  std::string drag_mode;  // "", "move" or "resize_" + corner
  bool hidden = false;

 private:
  // The canvas's scene; once it is gone, so are our items.
  QPointer<QGraphicsScene> scene_;
  bool locked() const { return lock_aspect_callback && lock_aspect_callback(); }
  void changed() {
    if (on_change_callback) on_change_callback();
  }
  void place_label(double x, double y);
  void shift(double dx, double dy);
};

}  // namespace kr
