#pragma once
// The source canvas's room: the media library (folder, list, the medium shown) and the
// canvas it is shown on. The region boxes drawn on the canvas join it here.
#include <optional>
#include <string>
#include <vector>

namespace kr {

class CanvasView;

struct SourceRoom {
  CanvasView* canvas = nullptr;

  std::optional<std::string> media_folder_path;
  std::vector<std::string> media_paths;
  int active_image_index = 0;
  bool active_media_is_movie = false;
};

}  // namespace kr
