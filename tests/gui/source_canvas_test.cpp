// The source canvas and the preview when a picture cannot be shown at once: decoded in
// the background while both say so, or not readable at all.
#include <gtest/gtest.h>

#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsSimpleTextItem>
#include <QTest>

#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "model/media_library.h"
#include "model/project_file.h"
#include "preview/preview_picture_item.h"
#include "render/picture_cache.h"
#include "source/media_panel.h"
#include "support/huge_pictures.h"
#include "support/source_fixtures.h"
#include "support/viewer_fixtures.h"

using namespace kr;
using namespace kr::test;

namespace {

QGraphicsPixmapItem* shown_picture(KinorollGUI& gui) {
  for (QGraphicsItem* item : gui.source.canvas->canvas_scene()->items())
    if (auto* p = dynamic_cast<QGraphicsPixmapItem*>(item)) return p;
  return nullptr;
}

QStringList texts(QGraphicsScene* scene) {
  QStringList out;
  for (QGraphicsItem* item : scene->items())
    if (auto* t = dynamic_cast<QGraphicsSimpleTextItem*>(item)) out << t->text();
  return out;
}

bool preview_shows_picture(QGraphicsScene* scene) {
  for (QGraphicsItem* item : items_with_tag(scene, "preview_bg"))
    if (dynamic_cast<PreviewPictureItem*>(item)) return true;
  return false;
}

void write_bytes(const std::string& path, const std::vector<uchar>& bytes) {
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// A project whose only medium is `medium`.
std::string write_project(const std::string& path, const std::string& medium) {
  ProjectSettings settings;
  settings.media_paths = {medium};
  std::ofstream(path) << dump_project_text(build_project_json(TrackTable::standard(), settings));
  return path;
}

}  // namespace

// Opening a project whose medium cannot be shown must not leave the previous project's
// picture on the canvas under the new file's name.
TEST(SourceCanvas, AnUnreadableMediumEmptiesTheCanvasAndSaysWhy) {
  TempDir dir("unreadable");
  write_picture(dir.file("before/a.png"), 80, 60);
  std::vector<uchar> wide;  // a PNG header declaring 2^21 x 4 pixels, beyond any decoder
  ASSERT_TRUE(cv::imencode(".png", cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(9)), wide));
  wide[17] = 0x20, wide[19] = 0x00;
  write_bytes(dir.file("wide.png"), wide);
  dir.write("junk.png", "not a picture");
  const struct {
    const char* name;
    std::string why;
  } cases[] = {
      {"junk.png", WHY_NOT_A_PICTURE},
      {"wide.png", "大きすぎます (2097152×4)"},
      {"gone.png", WHY_NO_FILE},
  };
  for (const auto& c : cases) {
    SourceWindow w;
    KinorollGUI& gui = *w.gui;
    w.choose_folder(dir.file("before"));
    ASSERT_TRUE(shown_picture(gui)) << c.name;

    const std::string medium = dir.file(c.name);
    gui.load_project(write_project(dir.file(std::string(c.name) + ".json"), medium));
    EXPECT_EQ(gui.panel.active_image_var.get(), media_label(0, medium)) << c.name;
    EXPECT_FALSE(shown_picture(gui)) << c.name;
    const std::string note = "読み込めません: " + std::string(c.name) + "（" + c.why + "）";
    EXPECT_EQ(gui.source.note, note);
    EXPECT_EQ(texts(gui.source.canvas->canvas_scene()), QStringList{QString::fromStdString(note)});
    EXPECT_EQ(gui.source.display_w, 0) << c.name << ": no region is measured by the old picture";
    EXPECT_FALSE(source_picture(gui)) << c.name;
  }
}

// A scan of 30 million pixels is decoded on a thread of its own: meanwhile the canvas and
// the preview say it is coming and the window goes on; when it arrives both show it, and
// later refreshes use the copy the cache keeps.
TEST(SourceCanvas, AHugePictureArrivesFromTheBackgroundAndIsKept) {
  TempDir dir("slow");
  const std::string path = dir.file("scan.png");
  ASSERT_TRUE(write_big_png(path, 6000, 5000, cv::Rect(0, 0, 3000, 5000)));
  ViewerWindow w(640, 360);
  KinorollGUI& gui = *w.gui;
  set_media(gui, {path});
  w.add("Video 1", {{"type", "video"}, {"image_index", 0}, {"start_time", 0.0}, {"end_time", 5.0}});
  gui.panel.active_image_var.set(media_label(0, path));
  change_active_image(gui);
  gui.update_preview();

  EXPECT_EQ(gui.source.note, "読み込み中…: scan.png");
  EXPECT_FALSE(shown_picture(gui));
  EXPECT_TRUE(texts(w.preview_scene()).contains("読み込み中…"));
  EXPECT_FALSE(preview_shows_picture(w.preview_scene()));

  ASSERT_TRUE(QTest::qWaitFor([&] { return shown_picture(gui) != nullptr; }, 300000));
  EXPECT_EQ(gui.source.note, "");
  EXPECT_GT(gui.source.display_w, 1);
  EXPECT_EQ(gui.source.display_w * 5, gui.source.display_h * 6) << "measured by the whole picture";
  EXPECT_TRUE(preview_shows_picture(w.preview_scene()));
  EXPECT_FALSE(texts(w.preview_scene()).contains("読み込み中…"));

  const PicturePtr held = gui.picture_cache().peek(path);
  ASSERT_TRUE(held);
  change_active_image(gui);
  gui.update_preview();
  EXPECT_EQ(gui.picture_cache().peek(path), held);
  EXPECT_TRUE(gui.source.loading.empty());
  EXPECT_TRUE(shown_picture(gui));
}
