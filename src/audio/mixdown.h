#pragma once
// The audio mixdown: every clip of "Audio 1" to "Audio 3" mixed by one ffmpeg run into
// a stereo 16-bit WAV as long as the project. The filter text is built by pure
// functions so it can be checked character for character.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "model/project_file.h"
#include "model/track_table.h"

namespace kr {

// Seconds and volumes in filter texts: the shortest decimal that reads back to the same
// value, with ".0" on whole values (5.0, 0.8, 1.5). Never in exponent form, which
// ffmpeg's time options do not read.
std::string format_filter_number(double value);

// One audio clip as the mix sees it.
struct MixClip {
  std::string path;        // relocated file path
  double start_time = 0.0;
  double end_time = 0.0;
  double media_offset = 0.0;
  double volume = 100.0;   // percent
  double fade_in = 0.0;
  double fade_out = 0.0;
};

// Audio clips in mix order ("Audio 1", "Audio 2", "Audio 3", each in list order), with
// their paths relocated.
std::vector<MixClip> collect_audio_clips(const TrackTable& tracks, const RelocationContext& ctx);

// The clip with every value in the range the filter accepts: a start before 0 moves
// into the media instead, the end is cut at the project's end, the offset between 0 and
// 1e6 s, the volume between 0 and 1000 %, each fade between 0 and the clip's length. Nothing
// when no part of the clip lies on the timeline.
std::optional<MixClip> clamp_mix_clip(MixClip clip, double project_length);

// The filter of clip number n (1, 2, …) labelled [a{n}].
std::string clip_mix_filter(const MixClip& clip, int n);
// A stretch of the timeline that a mix covers: from `from` up to `to` seconds.
struct MixWindow {
  double from = 0.0;
  double to = 0.0;
  double length() const { return to - from; }
};
// Clip n's filter for a mix of `window` only: the clip cut to the window and shifted so
// that the window starts at 0, its fades falling where they fall in the whole mix. A
// clip outside the window has none.
std::optional<std::string> window_clip_filter(const MixClip& clip, int n, const MixWindow& window);
// The -filter_complex text of the mix of `window`: sounds as that stretch of the whole
// mix does (the same number of mixer inputs, each running or ended as there).
std::string build_window_mix_filter(const std::vector<MixClip>& used, const MixWindow& window);
std::vector<std::string> build_window_mix_command(const std::vector<MixClip>& used, const MixWindow& window,
                                                  const std::string& out_path);

// Bytes of a mixdown of `seconds` (44100 Hz, 16-bit stereo, with its header).
double mix_file_bytes(double seconds);

// Playback mixes the stretch it is about to play, never the whole project: the first
// stretch short so the sound starts soon, the ones after it longer, each made while the
// one before plays.
inline constexpr double PLAYBACK_FIRST_MIX_SECONDS = 30.0;
inline constexpr double PLAYBACK_MIX_SECONDS = 300.0;
// The stretch to mix for playing from `t` in a project of `project_length`.
MixWindow playback_mix_window(double t, double project_length, double seconds);
// Why playback cannot mix `window` (in the user's words), or nothing: a project longer
// than `limit_seconds`, or a temporary folder with less than the file's size free.
std::optional<std::string> playback_mix_refusal(double project_length, double limit_seconds, const MixWindow& window,
                                                double free_bytes);

// The whole -filter_complex text for the clips that are used (their files exist) and
// project length T.
std::string build_mix_filter(const std::vector<MixClip>& used, double project_length);
// The complete argument vector of the mixdown run.
std::vector<std::string> build_mix_command(const std::vector<MixClip>& used, double project_length,
                                           const std::string& out_path);
// The mix made inside another ffmpeg run, such as the one that writes an export, instead
// of a run and a file of its own: the arguments of the mix's inputs, to follow the run's
// own `first_input` inputs, and the -filter_complex text. Its sound leaves as [outa] in
// 16-bit samples, clipped as a mixdown file's are.
struct MixGraph {
  std::vector<std::string> inputs;
  std::string filter;
};
MixGraph build_mix_graph(const std::vector<MixClip>& used, double project_length, int first_input);

// "mix_{32 hex digits}.wav" in the system's temporary folder (a new name each call).
std::string new_mix_path();

// A clip the mix leaves out, and why.
struct LeftOutSound {
  std::string path;
  double start_time = 0.0;
  std::string reason;
};

struct MixResult {
  bool ok = true;                      // false: project length 0, ffmpeg failed or cancelled
  std::optional<std::string> path;     // the new mixdown, when one was made
  std::vector<std::string> skipped;    // clip files that do not exist
  std::vector<LeftOutSound> left_out;  // every clip left out (missing, unreadable, no sound, not on the timeline)
  std::string ffmpeg_errors;           // ffmpeg's error output on failure
};

// What a mix of the table would be made of: the clips it uses (clamped to the project's
// length) and those it leaves out, each of these reported as "Skip missing audio: …".
struct MixPlan {
  bool any_clips = false;  // the audio tracks hold clips at all
  double length = 0.0;     // project length, seconds
  std::vector<MixClip> used;
  std::vector<std::string> skipped;
  std::vector<LeftOutSound> left_out;
};
MixPlan plan_audio_mix(const TrackTable& tracks, const RelocationContext& ctx);

// Builds a new mixdown file from the table (no music stream involved): missing files
// are skipped with "Skip missing audio: {path}" in `ctx.diagnostics`, and so are files
// without decodable sound and clips with no time on the timeline, so one bad clip
// never silences the rest; a failing ffmpeg reports "Audio Mix Error:" and its error
// output there. Both come back in the result too, for the caller to tell the user. When `cancel` becomes true, ffmpeg is stopped at once and nothing is kept.
// Throws std::runtime_error only when ffmpeg cannot be started at all.
MixResult make_audio_mix(const TrackTable& tracks, const RelocationContext& ctx,
                         const std::atomic<bool>* cancel = nullptr);
// The same for one stretch of the timeline (cut to the project), as playback plays it.
MixResult make_window_mix(const TrackTable& tracks, const RelocationContext& ctx, MixWindow window,
                          const std::atomic<bool>* cancel = nullptr);

}  // namespace kr
