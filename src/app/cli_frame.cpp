// kinoroll --frame PROJECT.json --time SECONDS --output FILE.png [--scale S]
//          [--waveform] [--waveform-color #rrggbb]
// Writes one frame of a project as a PNG picture, rendered exactly as the export and
// the preview render it, without opening a window.
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "app/cli.h"
#include "export/output_place.h"
#include "model/document.h"
#include "model/project_file.h"
#include "render/compositor.h"
#include "render/engine_context.h"
#include "render/frame_pipeline.h"
#include "render/media_check.h"
#include "render/movie_source.h"
#include "render/opencv_io.h"
#include "render/render_context.h"
#include "util/regular_file.h"

namespace kr {

int run_frame_command(const CliRequest& req) {
  if (!req.project_path || !req.output_path || !req.time) return command_failed("--frame needs a project, --time and --output");
  const std::string& project_path = *req.project_path;
  const std::string& output_path = *req.output_path;

  if (auto problem = regular_file_problem(project_path, MAX_PROJECT_FILE_BYTES)) return command_failed(*problem);
  Document doc;
  try {
    doc = load_project_file(project_path, TrackTable::standard(), false, cli_diagnostics(req.verbose));
  } catch (const std::exception& e) {
    return command_failed("cannot open project " + project_path + ": " + e.what());
  }
  if (doc.settings.out_w <= 0 || doc.settings.out_h <= 0)
    return command_failed("project " + project_path + " has no usable output size (" +
                std::to_string(doc.settings.out_w) + " x " + std::to_string(doc.settings.out_h) + ")");
  // Before rendering: a picture must never replace a device, the project or its media.
  if (auto problem = check_output(output_path, doc, project_path)) return command_failed(output_problem_text(*problem));
  quiet_library_logs(req.verbose);
  const std::vector<UnreadableMedia> bad = unreadable_media(doc, *req.time);
  for (const UnreadableMedia& m : bad) std::cerr << unreadable_media_text(m) << "\n";
  if (!bad.empty()) doc = without_media(doc, bad);

  std::vector<uchar> png;
  try {
    EngineContext engine(cli_diagnostics(req.verbose));
    engine.prepare_frame_memory();
    MovieSource movies(MovieSource::DEFAULT_MAX_OPEN, engine.diagnostics());
    RenderContext ctx = engine.render_context(&doc, &movies);
    ctx.options.show_waveform = req.waveform || doc.settings.show_waveform;
    ctx.options.waveform_color_hex = req.waveform_color;

    const cv::Mat rgb = render_frame(ctx, *req.time, req.scale, nullptr);
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    std::string error;
    const OpenCvCodecs* codecs = opencv_codecs(&error);
    if (!codecs) return command_failed("cannot encode the frame as PNG: " + error);
    if (!codecs->encode_png(bgr, png)) return command_failed("cannot encode the frame as PNG");
  } catch (const std::exception& e) {
    return command_failed(std::string("cannot render the frame: ") + e.what());
  }

  try {
    // Through a temporary file beside the target: a failed write leaves no partial PNG.
    write_file_atomically(output_path, std::string(png.begin(), png.end()));
  } catch (const std::exception& e) {
    return command_failed("cannot write " + output_path + ": " + e.what());
  }
  return 0;
}

}  // namespace kr
