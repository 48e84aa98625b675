/*
 * Keeps the window usable while large pictures decode. A request puts the path on a list in the
 * source state and hands the whole list to a loader built on first use. When a decode ends, a call
 * queued to the UI thread takes the path off, hands over the shortened list and redraws.
 */
#include "source/picture_loading.h"

#include <QMetaObject>

#include <algorithm>

#include "app/kinoroll_gui.h"
#include "render/picture_ahead.h"
#include "render/picture_cache.h"
#include "render/picture_header.h"
#include "source/media_panel.h"

namespace kr {

namespace {

// On the UI thread, once the decode of `path` has ended either way.
void picture_arrived(KinorollGUI& gui, const std::string& path) {
  std::vector<std::string>& loading = gui.source.loading;
  loading.erase(std::remove(loading.begin(), loading.end(), path), loading.end());
  gui.source.loader->want(loading);
  const std::vector<std::string>& media = gui.document.settings().media_paths;
  const int index = gui.source.active_image_index;
  if (index >= 0 && index < static_cast<int>(media.size()) && media[static_cast<size_t>(index)] == path)
    display_src_image(gui);
  gui.update_preview();
}

PictureAhead& loader(KinorollGUI& gui) {
  if (!gui.source.loader) {
    KinorollGUI* window = &gui;
    gui.source.loader = std::make_shared<PictureAhead>(
        gui.picture_cache(), gui.picture_cache().budget(), 1, [window](const std::string& path) {
          QMetaObject::invokeMethod(window, [window, path] { picture_arrived(*window, path); }, Qt::QueuedConnection);
        });
  }
  return *gui.source.loader;
}

}  // namespace

bool decodes_slowly(const std::string& path) {
  const std::optional<cv::Size> size = declared_file_picture_size(path);
  // A picture of 5000 x 5000 has exactly 25,000,000 pixels and counts as slow. The cast precedes
  // the product, so large sizes do not overflow int.
  return size && static_cast<long long>(size->width) * size->height >= SLOW_PICTURE_PIXELS;
}

void load_in_background(KinorollGUI& gui, const std::string& path) {
  if (is_loading(gui, path)) return;
  gui.source.loading.push_back(path);
  loader(gui).want(gui.source.loading);
}

bool is_loading(const KinorollGUI& gui, const std::string& path) {
  const std::vector<std::string>& loading = gui.source.loading;
  return std::find(loading.begin(), loading.end(), path) != loading.end();
}

bool frame_pictures_ready(KinorollGUI& gui, double t) {
  PictureCache& cache = gui.picture_cache();
  // Without a budget nothing is kept, so a picture decoded in the background would be
  // gone before the frame is drawn.
  if (cache.budget() == 0) return true;
  bool ready = true;
  for (const std::string& path :
       pictures_ahead(gui.document.tracks(), gui.document.settings().media_paths, t, 0.0, gui.CROSSFADE_SEC)) {
    // An unreadable picture is passed over like a cached one; waiting for it would hold the frame
    // back for good.
    if (cache.peek(path) || cache.unreadable_reason(path)) continue;
    if (is_loading(gui, path) || decodes_slowly(path)) {
      load_in_background(gui, path);
      ready = false;
    }
  }
  return ready;
}

}  // namespace kr
