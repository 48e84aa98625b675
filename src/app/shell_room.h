#pragma once
// The window shell's room: the panes and menus, the status line, what start-up found
// (FFmpeg, the audio device), the session file and the closing state.
#include <functional>
#include <optional>
#include <string>

#include "util/panel_var.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QSplitter;
class QTimer;
class QWidget;

namespace kr {

struct ShellRoom {
  QSplitter* main_paned = nullptr;    // top: column + canvases, bottom: timeline
  QSplitter* canvas_paned = nullptr;  // source | preview
  QFrame* control_column = nullptr;   // fixed 380 px
  QWidget* timeline_pane = nullptr;   // filled by create_timeline_panel
  QMenu* file_menu = nullptr;
  QMenu* help_menu = nullptr;

  std::string build_stamp;  // the window title's build time, read once
  StringVar status_var{"準備完了"};
  QLabel* status_label = nullptr;

  // Folder searched for a bundled ffmpeg; the executable's folder unless overridden.
  std::optional<std::string> program_folder_override;
  bool ffmpeg_found = false;
  bool audio_device_open = false;

  std::string session_file = "kinoroll_session.json";
  bool quitting = false;
  bool closing = false;
  QTimer* auto_load_timer = nullptr;

  // Test hooks for the modal dialogs; when empty the real dialogs are shown.
  // ask_save_first: 1 yes, 0 no, -1 cancel.
  struct DialogHooks {
    std::function<int()> ask_save_first;
    // The start-up question about kept work, given its whole text: true 「復元」, false 「破棄」.
    std::function<bool(const std::string& question)> ask_restore;
    std::function<std::optional<std::string>(const std::string& default_name)> save_file;
    // Saving over an existing file, given the question naming it: true 「置き換える」.
    std::function<bool(const std::string& question)> ask_replace;
    // A file that may not be written was chosen, given the text saying so: true when
    // 「名前を付けて保存」 is chosen (the save dialog comes back), false 「キャンセル」.
    std::function<bool(const std::string& text)> offer_save_as;
    std::function<std::optional<std::string>()> open_file;
    // Given the built menu instead of showing it; returns the chosen entry or nullptr.
    std::function<QAction*(QMenu& menu)> context_menu;
    std::function<std::optional<std::string>()> choose_folder;    // media folder
    std::function<std::optional<std::string>()> open_sound_file;  // audio tab's "ファイル追加"
    std::function<void(const std::string& title, const std::string& text)> warning;
    // The message naming media that are not found: true when 「素材の場所を指定…」 is chosen.
    std::function<bool(const std::string& text)> ask_locate_media;
    // The colour dialog: the colour shown first and the title; nothing when cancelled.
    std::function<std::optional<std::string>(const std::string& current, const std::string& title)> choose_color;
  } dialogs;
};

}  // namespace kr
