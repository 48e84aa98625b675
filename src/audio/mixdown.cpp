#include "audio/mixdown.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "audio/sound_file.h"
#include "model/vocabulary.h"
#include "util/process.h"

namespace fs = std::filesystem;

namespace kr {

std::string format_filter_number(double value) {
  if (!std::isfinite(value)) value = 0.0;
  if (value == 0.0) value = 0.0;  // no "-0.0"
  char buf[400];
  const auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  std::string s(buf, res.ptr);
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

std::vector<MixClip> collect_audio_clips(const TrackTable& tracks, const RelocationContext& ctx) {
  std::vector<MixClip> clips;
  for (const char* name : vocab::AUDIO_TRACKS) {
    const auto* list = tracks.find(name);
    if (!list) continue;
    for (const auto& clip : *list) {
      if (!clip) continue;
      const Json& c = *clip;
      MixClip m;
      m.path = to_local_path(text(c, "file_path"), ctx);
      m.start_time = num(c, "start_time", 0.0);
      m.end_time = num(c, "end_time", 0.0);
      m.media_offset = num(c, "media_offset", 0.0);
      m.volume = num(c, "volume", 100.0);
      m.fade_in = num(c, "fade_in", 0.0);
      m.fade_out = num(c, "fade_out", 0.0);
      clips.push_back(std::move(m));
    }
  }
  return clips;
}

std::optional<MixClip> clamp_mix_clip(MixClip clip, double project_length) {
  if (clip.start_time < 0) {
    clip.media_offset -= clip.start_time;
    clip.start_time = 0;
  }
  clip.end_time = std::min(clip.end_time, project_length);
  if (!(clip.end_time > clip.start_time)) return std::nullopt;
  const double d = clip.end_time - clip.start_time;
  // No sound file is longer than this; far larger values only make the filter unreadable.
  clip.media_offset = std::clamp(clip.media_offset, 0.0, 1e6);
  clip.volume = std::clamp(clip.volume, 0.0, 1000.0);
  clip.fade_in = std::clamp(clip.fade_in, 0.0, d);
  clip.fade_out = std::clamp(clip.fade_out, 0.0, d);
  return clip;
}

namespace {

// Clip n's filter reading the run's input number `input` (n itself in a mixdown run).
std::optional<std::string> clip_filter(const MixClip& clip, int n, int input, const MixWindow& window) {
  if (!(clip.end_time > window.from) || !(clip.start_time < window.to)) return std::nullopt;
  const double d = clip.end_time - clip.start_time;
  const double cut = std::max(0.0, window.from - clip.start_time);   // clip time where the window starts
  const double stop = std::min(d, window.to - clip.start_time);      // and where it ends
  const double fade_out_start = std::max(0.0, d - clip.fade_out);
  // A fade under way where the window starts is made from the clip's start and the
  // head dropped afterwards, so it lands exactly as in the whole mix.
  const bool fading = cut < clip.fade_in || cut > fade_out_start;
  const double head = fading ? 0.0 : cut;  // clip time the stream starts from
  const long long delay = static_cast<long long>(std::max(0.0, clip.start_time - window.from) * 1000.0);
  const std::string label = std::to_string(n);
  std::string f = "[" + std::to_string(input) + ":a]atrim=start=" + format_filter_number(clip.media_offset + head) +
                  ":duration=" + format_filter_number(stop - head) + ",asetpts=PTS-STARTPTS,volume=" +
                  format_filter_number(clip.volume / 100.0);
  if (clip.fade_in > 0 && head == 0.0) f += ",afade=t=in:st=0:d=" + format_filter_number(clip.fade_in);
  if (clip.fade_out > 0)
    f += ",afade=t=out:st=" + format_filter_number(fade_out_start - head) + ":d=" + format_filter_number(clip.fade_out);
  if (cut > head) f += ",atrim=start=" + format_filter_number(cut - head) + ",asetpts=PTS-STARTPTS";
  const std::string ms = std::to_string(delay);
  f += ",adelay=" + ms + "|" + ms + "[a" + label + "]";
  return f;
}

}  // namespace

std::optional<std::string> window_clip_filter(const MixClip& clip, int n, const MixWindow& window) {
  return clip_filter(clip, n, n, window);
}

std::string clip_mix_filter(const MixClip& clip, int n) {
  const MixWindow whole{0.0, std::numeric_limits<double>::infinity()};
  return window_clip_filter(clip, n, whole).value_or("");
}

namespace {

// The mixer's inputs after the base: each clip's filter, or for a clip outside the
// window a silent stand-in that has ended as the window starts or runs through it, since
// the mixer's level depends on how many of its inputs are still running. The mix's own
// inputs start at the run's input number `first_input`; `last` ends the final chain.
std::string mix_filter(const std::vector<MixClip>& used, const MixWindow& window, int first_input = 0,
                       const std::string& last = "") {
  std::string filter =
      "[" + std::to_string(first_input) + ":a]atrim=duration=" + format_filter_number(window.length()) + "[base]";
  std::string labels = "[base]";
  for (size_t i = 0; i < used.size(); ++i) {
    const int n = static_cast<int>(i) + 1;
    const std::string label = "[a" + std::to_string(n) + "]";
    filter += ';';
    if (auto clip = clip_filter(used[i], n, first_input + n, window)) {
      filter += *clip;
    } else {
      // Made from the clip's own input (one muted sample), so the mixer meets the same
      // formats as in the whole mix.
      filter += '[';
      filter += std::to_string(first_input + n);
      filter += ":a]atrim=end_sample=1,volume=0";
      if (used[i].end_time > window.from) filter += ",apad=whole_dur=" + format_filter_number(window.length());
      filter += label;
    }
    labels += label;
  }
  const std::string m = std::to_string(used.size() + 1);
  filter += ";" + labels + "amix=inputs=" + m + ":duration=first:dropout_transition=0[mix]";
  filter += ";[mix]volume=" + m + last + "[outa]";
  return filter;
}

}  // namespace

std::string build_mix_filter(const std::vector<MixClip>& used, double project_length) {
  return mix_filter(used, {0.0, project_length});
}

std::string build_window_mix_filter(const std::vector<MixClip>& used, const MixWindow& window) {
  return mix_filter(used, window);
}

double mix_file_bytes(double seconds) { return std::max(0.0, seconds) * 44100.0 * 4.0 + 4096.0; }

namespace {

// The mix's inputs: the silent base, then each clip's file.
std::vector<std::string> mix_inputs(const std::vector<MixClip>& used) {
  std::vector<std::string> inputs = {"-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo"};
  for (const auto& clip : used) {
    inputs.push_back("-i");
    inputs.push_back(media_file_argument(clip.path));
  }
  return inputs;
}

// The mixdown run up to its output: inputs, filter graph and sample format.
std::vector<std::string> mix_command_without_output(const std::vector<MixClip>& used, const std::string& filter) {
  std::vector<std::string> cmd = {"ffmpeg", "-y"};
  for (std::string& a : mix_inputs(used)) cmd.push_back(std::move(a));
  cmd.push_back("-filter_complex");
  cmd.push_back(filter);
  for (const char* a : {"-map", "[outa]", "-c:a", "pcm_s16le"}) cmd.push_back(a);
  return cmd;
}

}  // namespace

std::vector<std::string> build_mix_command(const std::vector<MixClip>& used, double project_length,
                                           const std::string& out_path) {
  std::vector<std::string> cmd = mix_command_without_output(used, build_mix_filter(used, project_length));
  cmd.push_back(media_file_argument(out_path));
  return cmd;
}

std::vector<std::string> build_window_mix_command(const std::vector<MixClip>& used, const MixWindow& window,
                                                  const std::string& out_path) {
  std::vector<std::string> cmd = mix_command_without_output(used, build_window_mix_filter(used, window));
  cmd.push_back(media_file_argument(out_path));
  return cmd;
}

MixGraph build_mix_graph(const std::vector<MixClip>& used, double project_length, int first_input) {
  // The samples a mixdown file holds: what the mix clips at is clipped here too.
  return {mix_inputs(used), mix_filter(used, {0.0, project_length}, first_input, ",aformat=sample_fmts=s16")};
}

std::string new_mix_path() {
  std::string hex = new_uuid4();
  hex.erase(std::remove(hex.begin(), hex.end(), '-'), hex.end());
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec);
  if (ec) dir = "/tmp";
  return (dir / ("mix_" + hex + ".wav")).string();
}

namespace {

// Why a clip cannot be mixed, or nothing.
std::optional<std::string> mix_clip_problem(const MixClip& clip) {
  std::error_code ec;
  if (clip.path.empty() || !fs::is_regular_file(clip.path, ec)) return "the file does not exist";
  return sound_problem(clip.path);
}

}  // namespace

MixPlan plan_audio_mix(const TrackTable& tracks, const RelocationContext& ctx) {
  MixPlan plan;
  const std::vector<MixClip> clips = collect_audio_clips(tracks, ctx);
  plan.any_clips = !clips.empty();
  plan.length = std::max(0.0, tracks.project_end());
  if (clips.empty() || plan.length <= 0.0) return plan;
  for (const auto& clip : clips) {
    const std::optional<MixClip> usable = clamp_mix_clip(clip, plan.length);
    std::optional<std::string> problem = usable ? mix_clip_problem(*usable) : "it has no time on the timeline";
    if (!problem) {
      plan.used.push_back(*usable);
      continue;
    }
    report(ctx.diagnostics, Level::Info, "Skip missing audio: " + clip.path + " (" + *problem + ")");
    if (usable && *problem == "the file does not exist") plan.skipped.push_back(clip.path);
    plan.left_out.push_back({clip.path, clip.start_time, *problem});
  }
  return plan;
}

MixWindow playback_mix_window(double t, double project_length, double seconds) {
  const double from = std::clamp(t, 0.0, std::max(0.0, project_length));
  return {from, std::min(std::max(0.0, project_length), from + seconds)};
}

std::optional<std::string> playback_mix_refusal(double project_length, double limit_seconds, const MixWindow& window,
                                                double free_bytes) {
  char buf[256];
  if (project_length > limit_seconds) {
    std::snprintf(buf, sizeof buf, "エラー: プロジェクトが長すぎて再生できません (%.0f 秒、上限は %.0f 秒)。", project_length,
                  limit_seconds);
    return std::string(buf);
  }
  const double needed = mix_file_bytes(window.length());
  if (free_bytes < needed) {
    std::snprintf(buf, sizeof buf, "警告: 一時フォルダの空きが足りないため音声なしで再生します (必要 %.0f MB、空き %.0f MB)。",
                  needed / 1e6, free_bytes / 1e6);
    return std::string(buf);
  }
  return std::nullopt;
}

MixResult make_audio_mix(const TrackTable& tracks, const RelocationContext& ctx, const std::atomic<bool>* cancel) {
  return make_window_mix(tracks, ctx, {0.0, std::numeric_limits<double>::infinity()}, cancel);
}

MixResult make_window_mix(const TrackTable& tracks, const RelocationContext& ctx, MixWindow window,
                          const std::atomic<bool>* cancel) {
  MixPlan plan = plan_audio_mix(tracks, ctx);
  MixResult result;
  result.skipped = std::move(plan.skipped);
  result.left_out = std::move(plan.left_out);
  if (!plan.any_clips) return result;
  if (plan.length <= 0.0) {
    result.ok = false;
    return result;
  }
  if (plan.used.empty()) return result;
  window.to = std::min(window.to, plan.length);
  if (!(window.length() > 0)) return result;

  const std::string out_path = new_mix_path();
  const ProcessResult run = run_process(build_window_mix_command(plan.used, window, out_path), cancel);
  if (run.exit_code != 0 || (cancel && *cancel)) {
    report(ctx.diagnostics, Level::Info, "Audio Mix Error:\n" + run.err);
    std::error_code ec;
    fs::remove(out_path, ec);
    result.ok = false;
    result.ffmpeg_errors = run.err;
    return result;
  }
  result.path = out_path;
  return result;
}

}  // namespace kr
