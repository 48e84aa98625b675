#pragma once
// Resampling of whole pictures: the camera crop (bicubic) and the enlargement of a
// placed picture (bilinear). Each has vector paths (256- and 512-bit) and a portable one
// giving the same bytes.
#include <opencv2/core.hpp>

namespace kr {

struct FlatTiles;

enum class SamplerPath {
  Best,      // the widest vector path the processor has, the portable path where it has none
  Narrow,    // 256-bit vectors at most, even where wider ones exist
  Portable,  // plain C++; every vector path gives exactly the same bytes
};

// Fills dst (8-bit, 1, 3 or 4 channels, like src) with src sampled at
// (x0 + u·kx, y0 + v·ky) for every output pixel (u, v), as OpenCV's cubic warp does:
// positions rounded to 1/32 pixel, the same kernel (A = -0.75), zero outside the source.
// kx and ky must be positive. Done separably in fixed point (vertical pass over the
// source columns in use, then four horizontal taps), which differs from the generic
// 16-tap remap by rounding only. `flat`, src's map of one-colour tiles, lets the
// stretches that fall wholly on one colour be filled instead of computed (same bytes).
void sample_bicubic(const cv::Mat& src, cv::Mat& dst, double x0, double kx, double y0, double ky,
                    SamplerPath path = SamplerPath::Best, const FlatTiles* flat = nullptr);

// What sample_bicubic would write into a picture of `crop`'s size, enlarged to `size` by
// enlarge_bilinear with its part `visible` written into `out`: the same bytes, without
// the crop ever being made whole (its rows are sampled as the enlargement reaches them).
void sample_bicubic_enlarged(const cv::Mat& src, cv::Size crop, double x0, double kx, double y0, double ky,
                             cv::Size size, const cv::Rect& visible, cv::Mat& out,
                             SamplerPath path = SamplerPath::Best, const FlatTiles* flat = nullptr);

// Writes into `out` (visible's size, src's type; it may be a part of a larger picture)
// the part `visible`, in the enlarged picture's coordinates, of src enlarged to `size`
// (at least src's size in both directions), 8-bit with 1, 3 or 4 channels: the same
// pixel-centre mapping, edge replication and 11-bit fixed-point arithmetic as
// cv::resize with INTER_LINEAR, but only the pixels asked for.
void enlarge_bilinear(const cv::Mat& src, cv::Size size, const cv::Rect& visible, cv::Mat& out,
                      SamplerPath path = SamplerPath::Best);

// Whether SamplerPath::Best takes the vector paths on this processor, and 512-bit ones.
bool vector_sampler_available();
bool wide_vector_sampler_available();

}  // namespace kr
