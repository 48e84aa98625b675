// kinoroll --panels PICTURE [--order rtl|ltr]
// Prints the panels found on a comic page as JSON, in reading order:
// {"picture": ..., "width": W, "height": H, "order": "rtl", "panels": [{"x":..,"y":..,"w":..,"h":..}, ...]}
#include <exception>
#include <filesystem>
#include <iostream>
#include <string>

#include "analysis/panel_detection.h"
#include "analysis/reading_order.h"
#include "app/cli.h"
#include "model/clip.h"
#include "render/picture_cache.h"

namespace kr {

// The result is gathered first and printed once at the end, so a failure leaves standard output
// empty and returns 1.
int run_panels_command(const CliRequest& req) {
  if (!req.picture_path) return command_failed("--panels needs a picture");
  const std::string& path = *req.picture_path;
  const ReadingOrder order = reading_order_from_name(req.reading_order).value_or(DEFAULT_READING_ORDER);
  std::error_code ec;
  // The error_code overload answers false instead of throwing, which matters here outside the try
  // block. A folder is turned down as well.
  if (!std::filesystem::is_regular_file(std::filesystem::u8path(path), ec)) return command_failed("picture not found: " + path);
  quiet_library_logs(req.verbose);

  Json result;
  try {
    const cv::Mat page = read_picture_file(path, cli_diagnostics(req.verbose));
    if (page.empty()) return command_failed("cannot read " + path + " as a picture");
    Json panels = Json::array();
    // The array's order carries the reading order; the entries hold no index.
    for (const PixelBox& b : order_panels(detect_panels(page), order))
      panels.push_back(Json{{"x", b.x}, {"y", b.y}, {"w", b.w}, {"h", b.h}});
    result = Json{{"picture", path}, {"width", page.cols}, {"height", page.rows},
                  {"order", reading_order_name(order)}, {"panels", std::move(panels)}};
  } catch (const std::exception& e) {
    return command_failed("cannot find the panels of " + path + ": " + e.what());
  }
  // An indent of -1 keeps the JSON on one line. A path need not be valid UTF-8, and dump() would
  // throw on it, so bad bytes are replaced.
  std::cout << result.dump(-1, ' ', false, Json::error_handler_t::replace) << "\n";
  return 0;
}

}  // namespace kr
