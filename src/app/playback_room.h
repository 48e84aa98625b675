#pragma once
// The sound side of the window: the playback transport and its clock anchors, the
// mixdown it plays, and the voice-over recording.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "audio/mixdown.h"
#include "audio/music_stream.h"
#include "audio/playback_tally.h"
#include "audio/voice_recorder.h"
#include "util/panel_var.h"

class QLabel;
class QPushButton;
class QTimer;

namespace kr {

class PictureAhead;  // render/picture_ahead.h
class FramesAhead;   // render/frames_ahead.h

// A stretch of mixdown made for playback, and its file.
struct WindowMix {
  std::string path;
  MixWindow window;
};
struct PlaybackMixJob;  // a stretch being mixed on a thread of its own (playback.cpp)

struct PlaybackRoom {
  QPushButton* btn_play = nullptr;
  StringVar time_var{"00:00.0"};
  QLabel* time_label = nullptr;  // shows time_var; made by create_timeline_panel

  bool is_playing = false;
  double current_playback_time = 0.0;
  // Seconds on a clock that never jumps (a changed system clock must not move the
  // playhead). Tests set a clock they advance themselves.
  std::function<double()> clock = [] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  };
  double play_start_realtime = 0.0;  // clock seconds when playback last started
  double play_start_timeline = 0.0;  // playhead when playback last started
  QTimer* update_id = nullptr;       // the pending 30 ms tick while it is active
  std::shared_ptr<PictureAhead> decode_ahead;  // made on first play

  // Frames rendered ahead of the playhead on their own thread, from a snapshot of the
  // document; remade when the document or the preview's size changes (`frames_key`).
  std::shared_ptr<FramesAhead> frames;
  std::string frames_key;
  bool frames_stale = false;    // the document changed since they were started
  bool frames_failed = false;   // the renderer stopped: the tick renders itself
  bool watching_edits = false;  // subscribed to the document's change notices
  cv::Mat ready_picture;        // a frame for the preview to show instead of rendering one
  std::optional<PlaybackTally> tally;       // counts of the playback under way
  std::optional<PlaybackCounts> last_counts;  // of the last one, once stopped

  // Playback's sound: the stretch in the music stream, the one made to follow it, and
  // the one being mixed. Only what is played is mixed, and never while the window waits.
  std::optional<WindowMix> sound;
  std::optional<WindowMix> next_sound;
  std::shared_ptr<PlaybackMixJob> mixing;
  bool sound_started = false;  // the music stream plays `sound` for this playback
  bool sound_refused = false;  // this playback goes on silent (no room for the mix)

  bool audio_needs_update = false;
  MusicStream music;                              // plays it
  // Seconds from handing sound to the output until it is heard; tests set their own.
  std::function<double()> heard_delay = output_delay_seconds;

  bool is_recording = false;
  std::unique_ptr<Recorder> recording_process;          // the running recorder
  RecorderStarter start_recorder = start_voice_recorder;  // tests start recorders of their own
  std::optional<std::string> recording_file_path;       // current or last take
  double recording_start_time = 0.0;                    // timeline time heard when recording started
  double recording_start_clock = 0.0;                   // clock seconds at that moment
  std::vector<CaptureDevice> mic_devices;             // what the microphone list shows
};

// Stops the music, cancels a mix under way and deletes playback's stretches of mixdown.
void forget_playback_sound(PlaybackRoom& playback);

}  // namespace kr
