// The editor's picture operations: each hands the live document and the preview's
// renderer (shared picture and font caches, the preview's own movie decoders) to the
// engine function that does the work.
#include <opencv2/core.hpp>

#include "app/kinoroll_gui.h"
#include "preview/preview_state.h"
#include "render/color.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/overlay.h"
#include "render/scene_clip.h"
#include "render/shape_layer.h"
#include "render/text_layer.h"
#include "render/waveform_layer.h"

// Refreshes the preview's one context from the live tracks, settings and panel on each call and
// returns a reference to it. A later call rewrites the same object, so a caller that wants to
// adjust it must do so after its own call.
kr::RenderContext& KinorollGUI::render_context() {
  kr::PreviewState& ps = preview_view_state();
  ps.doc.tracks = tracks;  // shares the records; copies only the lists
  ps.doc.settings = project_settings();
  ps.ctx.doc = &ps.doc;
  ps.ctx.options.show_waveform = panel.show_waveform_var.get();
  ps.ctx.options.waveform_color_hex = panel.waveform_color_hex;
  ps.ctx.options.crossfade_sec = CROSSFADE_SEC;
  // Read at call time: the first context built after a timeline drag ends has the flag cleared
  // again.
  ps.ctx.options.keying_suspended = timeline.is_dragging_timeline;
  ps.ctx.options.unkeyed_clip_id = panel.is_eyedropper_active && timeline.active_clip ? kr::id_of(*timeline.active_clip) : std::string();
  return ps.ctx;
}

cv::Mat KinorollGUI::_generate_background(int width, int height) {
  return kr::generate_background(project_settings(), width, height);
}

cv::Mat KinorollGUI::get_frame_at_time(double t, int out_w, int out_h, const cv::Mat& base_bg) {
  kr::RenderContext& ctx = render_context();
  // render_context() has just replaced these settings with the project's, so the size must be
  // written after it; ctx.doc points at the same copy. For a 1920x1080 project and a 640x360
  // request the engine sees 640x360, and the next render_context() call puts the project's size
  // back.
  preview_view_state().doc.settings.out_w = out_w;
  preview_view_state().doc.settings.out_h = out_h;
  return kr::get_frame_at_time(ctx, t, base_bg);
}

cv::Mat KinorollGUI::_render_clip_frame(const kr::Json& clip, double t) {
  return kr::render_clip_frame(render_context(), clip, t);
}

cv::Mat KinorollGUI::_overlay_clip(const cv::Mat& frame, const cv::Mat& pic, const kr::Json& clip, double t) {
  // A cv::Mat copy shares its pixels, so without the clone the overlay would be drawn into the
  // caller's frame.
  cv::Mat out = frame.clone();
  kr::overlay_clip(out, pic, clip, t, std::nullopt, kr::keying_enabled_for(render_context().options, clip));
  return out;
}

std::array<int, 4> KinorollGUI::hex_to_rgba(const std::string& hex, int alpha) {
  return kr::hex_to_rgba(hex, alpha);
}

cv::Mat KinorollGUI::_render_shapes_on_pic(const cv::Mat& pic, double t, double scale) {
  // Works from the live tracks and the panel's output size, without refreshing the preview's
  // context.
  return kr::_render_shapes_on_pic(pic, tracks, t, panel.out_w_var.get(), panel.out_h_var.get(), scale, engine());
}

cv::Mat KinorollGUI::_render_texts_on_pic(const cv::Mat& pic, double t, double scale) {
  return kr::_render_texts_on_pic(pic, tracks, t, panel.out_w_var.get(), panel.out_h_var.get(), scale, engine());
}

cv::Mat KinorollGUI::_render_waveform_on_pic(const cv::Mat& pic, double t, double scale) {
  // With the waveform hidden the result shares its pixels with pic, so drawing into it would
  // change the caller's picture too.
  if (!panel.show_waveform_var.get()) return pic;
  kr::WaveformSettings ws{panel.waveform_color_hex, panel.waveform_x_pct.get(), panel.waveform_y_pct.get()};
  return kr::_render_waveform_on_pic(pic, tracks, t, panel.out_w_var.get(), panel.out_h_var.get(), scale, ws,
                                     engine());
}

std::string KinorollGUI::_get_display_text(const kr::Json& clip, double t) {
  return kr::_get_display_text(clip, t);
}

std::string KinorollGUI::_get_font_file(const std::string& family, bool bold) {
  return engine().fonts().font_file(family, bold);
}
