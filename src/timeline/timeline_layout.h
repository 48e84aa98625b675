#pragma once
// Pure layout rules of the timeline view: zoom limits, ruler intervals, row geometry,
// seek snapping, clip labels and colours, and the audio waveform polyline. The view
// (timeline_view.cpp) only turns their results into canvas items.
#include <QPointF>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/clip.h"
#include "model/track_table.h"

namespace kr {

// Row heights in the order the rows are drawn, top to bottom.
using TrackHeights = std::vector<std::pair<std::string, int>>;
TrackHeights standard_track_heights();

constexpr double TL_RULER_HEIGHT = 25.0;
constexpr double TL_LABEL_WIDTH = 80.0;
constexpr double TL_MIN_PPS = 5.0;
constexpr double TL_MAX_PPS = 200.0;
constexpr double TL_MIN_DURATION = 60.0;
// Empty time the view always offers after the last clip.
constexpr double TL_TAIL_SECONDS = 120.0;
constexpr double TL_SNAP_LIMIT = 0.3;

double clamp_zoom(double pixels_per_second);
// Whole seconds between labelled ruler ticks, so that labels stand at least 50 px apart.
long long major_tick_interval(double pixels_per_second);
// A ruler tick at a whole second; a major one is longer and labelled.
struct RulerTick {
  long long second;
  bool major;
};
// The ticks from 0 to the whole seconds of `duration` whose x (second · pps) lies within
// [left, right]: only what a stretch of canvas shows, so a ruler of a day costs no more to
// paint than one of a minute.
std::vector<RulerTick> ruler_ticks_between(double pixels_per_second, double duration, double left, double right);
// Drawn length of the timeline: 60 s when there are no clips, else the larger of 60 s
// and the latest clip end plus two minutes.
double compute_timeline_duration(const TrackTable& tracks);

// Top of a track's row; a name that has no row yields the bottom of the last row.
double track_row_top(const TrackHeights& heights, const std::string& name);
double track_rows_bottom(const TrackHeights& heights);
// Row whose span top <= y < top + height contains the canvas y.
std::optional<std::string> track_name_from_y(const TrackHeights& heights, double y);
// The same walk over the fixed standard track list, missing heights counting as 40.
std::optional<std::string> track_name_at_y(const TrackHeights& heights, double y);

// Seek snapping: the nearest of 0 and every clip edge within 0.3 s, the first such
// candidate in table order winning ties; otherwise raw_t unchanged.
double snap_seek_time(const TrackTable& tracks, double raw_t);

// Label drawn on a clip box.
std::string clip_label(const Json& clip);
// Body fill of a clip box on the given track.
std::string clip_fill_color(const Json& clip, const std::string& track_name);
// Background of a row's name cell.
std::string track_label_fill(const std::string& track_name);

// The envelope polyline of an audio clip box spanning x1..x2 in the row at y, height h.
struct WaveformPolyline {
  size_t first_index = 0;  // first envelope value used
  size_t count = 0;        // values in the clip's stretch (n)
  size_t step = 1;
  // Zigzag through the top and bottom of each sampled bar; empty when fewer than two
  // samples were taken (nothing is drawn then).
  std::vector<QPointF> points;
};
WaveformPolyline waveform_polyline(const Json& clip, double x1, double x2, double y, double h);

}  // namespace kr
