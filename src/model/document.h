#pragma once
// The project as the engine sees it: the track table plus the project-level settings
// stored in the project file. The export worker renders from its own deep copy.
#include <optional>
#include <string>
#include <vector>

#include "model/track_table.h"
#include "model/vocabulary.h"

namespace kr {

struct ProjectSettings {
  std::optional<std::string> media_folder_path;
  std::vector<std::string> media_paths;
  std::string bg_type = vocab::BG_SOLID;  // one of vocab::BG_TYPES
  std::string bg_color_start_hex = "#000000";
  std::string bg_color_end_hex = "#000000";
  int out_w = 1920;
  int out_h = 1080;
  std::string basename = "anime";
  double waveform_x_pct = 50.0;
  double waveform_y_pct = 85.0;
  std::string reading_order = "rtl";  // how panels are read: "rtl" (manga) or "ltr"
  int fps = 30;                // frames per second of the export and of playback's timing
  bool show_waveform = false;  // the level bars laid over the video

  bool operator==(const ProjectSettings&) const = default;
};

struct Document {
  TrackTable tracks = TrackTable::standard();
  ProjectSettings settings;

  Document deep_copy() const { return Document{tracks.deep_copy(), settings}; }
};

}  // namespace kr
