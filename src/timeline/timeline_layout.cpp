/*
 * Computes where things sit on the timeline and how clips look, from the track table, the row
 * heights and the zoom. Rows are stacked in list order below the ruler, and x is a time multiplied
 * by pixels per second. The functions change none of their inputs and do not depend on an order of
 * calls. RulerItem takes its ticks from ruler_ticks_between, and waveform_polyline builds points
 * in the order that WaveformItem needs.
 */
#include "timeline/timeline_layout.h"
#include "model/vocabulary.h"

#include <algorithm>
#include <cmath>

namespace kr {

TrackHeights standard_track_heights() {
  TrackHeights h;
  for (const auto& name : get_track_list()) h.emplace_back(name, default_track_height(name));
  return h;
}

double clamp_zoom(double pps) {
  // std::clamp would let NaN through. Infinity also ends at the minimum here, not the maximum.
  if (!std::isfinite(pps)) return TL_MIN_PPS;
  return std::clamp(pps, TL_MIN_PPS, TL_MAX_PPS);
}

// At 20 pixels per second, x from 90 to 210 covers 4.5 to 10.5 s: in a long enough timeline that
// gives ticks 5 to 10, with 5 and 10 major. The negated tests also turn away NaN.
std::vector<RulerTick> ruler_ticks_between(double pps, double duration, double left, double right) {
  std::vector<RulerTick> ticks;
  if (!(pps > 0) || !(duration >= 0) || !(right >= left)) return ticks;
  const double last = std::floor(std::min(duration, right / pps));
  const double first = std::max(0.0, std::ceil(left / pps));
  if (!(first <= last)) return ticks;
  const long long interval = major_tick_interval(pps);
  for (long long s = static_cast<long long>(first); s <= static_cast<long long>(last); ++s)
    ticks.push_back({s, s % interval == 0});
  return ticks;
}

// Picks the first step that puts major ticks at least 50 px apart. At 2 pixels per second 10 s is
// 20 px and 30 s is 60, so the answer is 30. Past 60 the step grows by whole minutes: 0.5 gives
// 120.
long long major_tick_interval(double pps) {
  if (!(pps > 0)) return 60;
  static const long long steps[] = {1, 5, 10, 30, 60};
  long long interval = 1;
  size_t i = 0;
  while (interval * pps < 50.0) {
    if (i + 1 < std::size(steps))
      interval = steps[++i];
    else
      interval += 60;
  }
  return interval;
}

double compute_timeline_duration(const TrackTable& tracks) {
  if (tracks.clip_count() == 0) return TL_MIN_DURATION;
  double latest = -INFINITY;
  for (const auto& t : tracks.tracks())
    for (const auto& c : t.clips) latest = std::max(latest, end_time(*c));
  // Reached with an infinite end, or with ends that are all NaN: std::max keeps latest when
  // compared with NaN, so it is still minus infinity.
  if (!std::isfinite(latest)) return TL_MIN_DURATION;
  return std::max(TL_MIN_DURATION, latest + TL_TAIL_SECONDS);
}

double track_rows_bottom(const TrackHeights& heights) {
  double y = TL_RULER_HEIGHT;
  for (const auto& [name, h] : heights) y += h;
  return y;
}

double track_row_top(const TrackHeights& heights, const std::string& name) {
  double y = TL_RULER_HEIGHT;
  for (const auto& [n, h] : heights) {
    if (n == name) return y;
    y += h;
  }
  return y;
}

std::optional<std::string> track_name_from_y(const TrackHeights& heights, double y) {
  double top = TL_RULER_HEIGHT;
  for (const auto& [name, h] : heights) {
    // The top edge belongs to the row and the bottom edge to the next one, so no y matches two
    // rows.
    if (top <= y && y < top + h) return name;
    top += h;
  }
  return std::nullopt;
}

std::optional<std::string> track_name_at_y(const TrackHeights& heights, double y) {
  double top = TL_RULER_HEIGHT;
  for (const auto& name : get_track_list()) {
    // Unlike track_name_from_y this walks the standard list, so a track without a recorded height
    // still takes up 40 px and shifts the rows below.
    int h = 40;
    for (const auto& [n, hh] : heights)
      if (n == name) {
        h = hh;
        break;
      }
    if (top <= y && y < top + h) return name;
    top += h;
  }
  return std::nullopt;
}

double snap_seek_time(const TrackTable& tracks, double raw_t) {
  double best = raw_t;
  double limit = TL_SNAP_LIMIT;
  auto consider = [&](double candidate) {
    double d = std::abs(candidate - raw_t);
    // The limit shrinks with each hit, so the closest edge wins and a tie keeps the earlier one.
    // With both in reach of 5.0, an edge at 4.9 replaces one at 5.2.
    if (d < limit) {
      best = candidate;
      limit = d;
    }
  };
  consider(0.0);
  for (const auto& t : tracks.tracks())
    for (const auto& c : t.clips) {
      consider(start_time(*c));
      consider(end_time(*c));
    }
  return best;
}

namespace {

std::string base_name(const std::string& path) {
  // Projects travel between systems, so either separator ends a folder name.
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string one_line(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') continue;  // CR LF is one break
    out += (s[i] == '\n' || s[i] == '\r') ? ' ' : s[i];
  }
  return out;
}

}  // namespace

std::string clip_label(const Json& clip) {
  std::string label = one_line(text(clip, "text"));
  if (!label.empty()) return label;
  const std::string type = type_of(clip);
  if (type == vocab::KIND_STILL) return "Img " + std::to_string(integer(clip, "image_index", 0) + 1);
  if (type == vocab::KIND_MOVIE) return base_name(text(clip, "file_path"));
  if (type == vocab::KIND_SHAPE) return text(clip, "shape_type", "Shape");
  if (!has(clip, "file_path")) return "Audio";
  return base_name(text(clip, "file_path"));
}

std::string clip_fill_color(const Json& clip, const std::string& track_name) {
  using vocab::TrackCategory;
  std::string fill =
      track_name.find(vocab::category_word(TrackCategory::Text)) != std::string::npos ? "#5a9bd5" : "#70ad47";
  const std::string type = type_of(clip);
  if (type == vocab::KIND_MOVIE) fill = "#a060e0";
  if (type == vocab::KIND_SHAPE) fill = "#ff6699";
  // Later tests override earlier ones, so a track name that starts with the audio word decides the
  // colour whatever the clip's type.
  if (track_name.rfind(vocab::category_word(TrackCategory::Audio), 0) == 0) fill = "#ffc000";
  return fill;
}

std::string track_label_fill(const std::string& track_name) {
  auto cat = get_track_category(track_name);
  if (cat == vocab::category_word(vocab::TrackCategory::Audio)) return "#3b3b3b";
  if (cat == vocab::category_word(vocab::TrackCategory::Video)) return "#4a5a5a";
  return "#444444";
}

WaveformPolyline waveform_polyline(const Json& clip, double x1, double x2, double y, double h) {
  WaveformPolyline out;
  if (type_of(clip) != vocab::KIND_AUDIO || !clip.is_object()) return out;
  auto it = clip.find("waveform");
  if (it == clip.end() || !it->is_array() || it->empty()) return out;
  const Json& values = *it;

  const double duration = end_time(clip) - start_time(clip);
  const double offset = num(clip, "media_offset", 0.0);
  // The envelope is indexed at 100 values per second: offset 2.5 and duration 4 select values 250
  // to 649. Non-finite numbers must be turned away before the casts to integer, which are
  // undefined for them.
  const double first_d = std::floor(offset * 100.0);
  const double span_d = std::floor(duration * 100.0);
  if (!std::isfinite(first_d) || !std::isfinite(span_d)) return out;
  if (first_d >= static_cast<double>(values.size())) return out;
  // A negative offset cannot index the envelope; start at its beginning.
  const long long first = std::max(0LL, static_cast<long long>(first_d));
  const long long last =
      std::min(static_cast<long long>(values.size()), static_cast<long long>(first_d + span_d));
  if (last <= first) return out;
  const size_t n = static_cast<size_t>(last - first);
  out.first_index = static_cast<size_t>(first);
  out.count = n;

  const double gain = num(clip, "volume", 100.0) / 100.0;
  const double fade_in = num(clip, "fade_in", 0.0);
  const double fade_out = num(clip, "fade_out", 0.0);
  const double w = x2 - x1;
  const double base = (h - 4.0) * 0.4;
  const double cy = y + h / 2.0;
  const long long whole_w = static_cast<long long>(std::floor(w));
  size_t step = 1;
  // Thins the values to the pixels there are: 400 values over 200 px give step 2. A box under 1 px
  // wide keeps step 1, which avoids a division by zero.
  if (whole_w > 0) step = std::max<size_t>(1, n / static_cast<size_t>(whole_w));
  out.step = step;

  size_t samples = (n + step - 1) / step;
  if (samples < 2) return out;
  out.points.reserve(samples * 2);
  for (size_t i = 0; i < n; i += step) {
    const double frac = static_cast<double>(i) / static_cast<double>(n);
    const double px = x1 + frac * w;
    const double tau = frac * duration;
    const double fade = vocab::fade_factor(tau, duration, fade_in, fade_out);
    const Json& value = values[first + i];
    double v = (value.is_number() ? value.get<double>() : 0.0) * gain * fade;
    // Volume above 100 may lift a value past 1; the cap keeps the bar within base, 16 px either
    // side of the centre for h = 44.
    v = std::min(v, 1.0);
    const double bar = v * base;
    // Top and bottom share an x, so the polyline draws a vertical bar, and x never goes back as
    // long as x2 is not below x1.
    out.points.emplace_back(px, cy - bar);
    out.points.emplace_back(px, cy + bar);
  }
  return out;
}

}  // namespace kr
