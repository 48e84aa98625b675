#pragma once
// The source canvas's room: which medium of the document's list is shown, the canvas it
// is shown on and the region boxes drawn over it.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "source/resizable_rectangle.h"

class QGraphicsPixmapItem;

namespace kr {

class CanvasView;
class PictureAhead;

struct SourceRoom {
  CanvasView* canvas = nullptr;

  int active_image_index = 0;  // the medium shown, in the document's media list
  bool active_media_is_movie = false;

  // The medium on the canvas: its size there (display pixels per source pixel is
  // display_w / picture width), its picture item and the file it came from.
  int display_w = 0;
  int display_h = 0;
  QGraphicsPixmapItem* photo_img = nullptr;
  std::string shown_path;

  // The Start box in camera work, otherwise the normal frame; the End box in camera
  // work only; and the box of the gesture in progress.
  std::unique_ptr<ResizableRectangle> roi_manager;
  std::unique_ptr<ResizableRectangle> roi_manager_end;
  ResizableRectangle* active_roi = nullptr;

  bool refit_pending = false;  // a size change waits to be fitted

  // What the canvas says instead of a picture ("" while it shows one, or nothing).
  std::string note;

  // Pictures that would hold the window up are decoded on a thread of their own (made on
  // first use); `loading` lists those asked for and not arrived yet.
  std::shared_ptr<PictureAhead> loader;
  std::vector<std::string> loading;
};

}  // namespace kr
