#pragma once
// Painting helpers shared by the caption, shape and waveform layers. Layer pictures are
// QImages in premultiplied ARGB32 (QPainter's fastest format); frames are RGB (or BGR)
// 8UC3 cv::Mats.
#include <array>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <QColor>
#include <QImage>
#include <QRect>
#include <opencv2/core.hpp>

#include "model/clip.h"
#include "model/track_table.h"
#include "render/shared_random.h"

namespace kr {

// Colour text with an alpha, as a QColor (unreadable texts are white).
QColor layer_color(std::string_view hex, int alpha);

// Whether a layer picture of w x h pixels can be made. A hand-edited project can ask for
// a caption or box thousands of times the frame's size; such a picture is skipped
// instead of exhausting memory.
bool picture_fits(double w, double h);

// A transparent premultiplied picture of the given size.
QImage transparent_picture(int width, int height);

// Byte order of the 3-channel frames the layers are drawn into: RGB for the screen,
// BGR for the encoder (which then needs no conversion).
enum class ChannelOrder { Rgb, Bgr };

// Lays a premultiplied picture over a frame ("over") with its top-left corner at
// (x, y); the parts outside the frame are cut off.
void composite_over(cv::Mat& frame, const QImage& premul, int x, int y, ChannelOrder order = ChannelOrder::Rgb);
// The same for the part `area` of a premultiplied picture the size of the frame.
void composite_area_over(cv::Mat& frame, const QImage& premul, const QRect& area,
                         ChannelOrder order = ChannelOrder::Rgb);

// Rotates a premultiplied picture by `angle_deg` clockwise on screen about its centre,
// bicubic, enlarged so nothing is cut off; new corners are transparent.
QImage rotate_expand(const QImage& premul, double angle_deg);

// Size factor of the pop-up animation at e seconds after the start: grows to 1.2 over
// 0.15 s, settles to 1.0 by 0.25 s; never below 0.01.
double popup_factor(double e);

// True when the clip is drawn at t (start <= t < end).
bool layer_clip_active(const Json& clip, double t);

// Calls fn(clip) for every clip drawn at t on the named tracks, track by track.
template <class Names, class Fn>
void for_each_active_layer_clip(const TrackTable& tracks, const Names& names, double t, Fn&& fn) {
  for (const char* name : names) {
    const auto* clips = tracks.find(name);
    if (!clips) continue;
    for (const ClipPtr& clip : *clips)
      if (clip && layer_clip_active(*clip, t)) fn(*clip);
  }
}

// Where a caption or box stands on a picture at `scale`: the clip's x_ratio / y_ratio
// (defaulting to `def_x` / `def_y`) of the output size, shaken by up to 3 px when it
// vibrates.
std::pair<double, double> layer_anchor(const Json& clip, double def_x, double def_y, int out_w, int out_h,
                                       double scale, SharedRandom& random);

// Whole-pixel conversion that truncates toward zero but forgives the rounding error of
// a product meant to land on a whole number (10 * (1/1.1) * 1.1 is 10, not 9).
int trunc_int(double v);

// Finished layer pictures by a key that names everything they depend on. A caption that
// does not animate yields the same picture frame after frame; typesetting, stroking and
// turning it once is enough. Thread-safe; the least recently used pictures go first once
// the budget is spent.
struct MemoPicture {
  QImage picture;
  double w = 0, h = 0;  // extra measurements the caller needs for placement
};
class PictureMemo {
 public:
  explicit PictureMemo(size_t budget_bytes) : budget_(budget_bytes) {}
  std::optional<MemoPicture> find(const std::string& key);
  void store(const std::string& key, const MemoPicture& value);

 private:
  using Entry = std::pair<std::string, MemoPicture>;
  std::mutex mutex_;
  std::list<Entry> order_;  // most recent first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  size_t bytes_ = 0;
  size_t budget_;
};

// Transparent pictures of a frame's size to draw a layer on, lent out one per drawing
// and given back wiped: allocating a fresh full-frame buffer for every frame costs more
// than drawing the shapes. Thread-safe; at most a few are kept.
class ScratchPictures {
 public:
  QImage take(int width, int height);
  void give_back(QImage picture);  // fully transparent again

 private:
  std::mutex mutex_;
  std::vector<QImage> kept_;
};

// The finished pictures of each layer, kept between frames, and the shape layer's
// drawing surfaces.
struct LayerCaches {
  PictureMemo captions{96u << 20};
  PictureMemo shapes{64u << 20};
  PictureMemo bars{16u << 20};
  ScratchPictures scratch;
};

}  // namespace kr
