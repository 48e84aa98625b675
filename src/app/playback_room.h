#pragma once
// The sound side of the window: the playback transport and its clock anchors, the
// mixdown it plays, and the voice-over recording.
#include <optional>
#include <string>

#include "util/panel_var.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kr {

struct PlaybackRoom {
  QPushButton* btn_play = nullptr;
  StringVar time_var{"00:00.0"};
  QLabel* time_label = nullptr;  // shows time_var; made by create_timeline_panel

  bool is_playing = false;
  double current_playback_time = 0.0;
  double play_start_realtime = 0.0;  // clock seconds when playback last started
  double play_start_timeline = 0.0;  // playhead when playback last started
  QTimer* update_id = nullptr;       // the pending 30 ms tick while it is active

  bool audio_needs_update = false;
  std::optional<std::string> temp_playback_file;  // the current mixdown

  bool is_recording = false;
  std::optional<std::string> recording_file_path;
};

}  // namespace kr
