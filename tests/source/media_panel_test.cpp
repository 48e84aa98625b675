// The media library in the window: choosing a folder, the menu, the medium shown on the
// source canvas, and the effect choice.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QLabel>

#include "panel/clip_binding.h"
#include "panel/panel_widgets.h"
#include "render/picture_cache.h"
#include "source/media_panel.h"
#include "support/source_fixtures.h"

namespace {

using kr::test::SourceWindow;
using kr::test::TempDir;
using kr::test::write_movie;
using kr::test::write_picture;

// Takes the first pixmap item the scene returns, which Qt orders from the topmost down, and skips
// items of other types. Null means that no picture is on the canvas, so callers assert the result
// before using it.
QGraphicsPixmapItem* shown_picture(KinorollGUI& gui) {
  for (QGraphicsItem* item : gui.source.canvas->canvas_scene()->items())
    if (auto* p = dynamic_cast<QGraphicsPixmapItem*>(item)) return p;
  return nullptr;
}

// The order is by character code, capitals first: B.png, a.PNG, b.png. The extension matches in
// either case, but photo.jpeg is not listed, which is why the status counts 3 files out of 4.
// B.png and b.png must be separate files, so the test needs a file system that tells case apart.
TEST(MediaPanel, ChoosingAFolderListsItsMediaSortedAndShowsTheFirst) {
  TempDir dir("media");
  write_picture(dir.file("b.png"), 80, 60);
  write_picture(dir.file("B.png"), 80, 60);
  write_picture(dir.file("a.PNG"), 80, 60);
  dir.write("photo.jpeg", "x");
  SourceWindow w;
  w.choose_folder(dir.path().string());
  KinorollGUI& gui = *w.gui;

  EXPECT_EQ(w.menu_labels(), (QStringList{"Img 1: B.png", "Img 2: a.PNG", "Img 3: b.png"}));
  EXPECT_EQ(gui.panel.active_image_var.get(), "Img 1: B.png");
  EXPECT_EQ(gui.panel.active_image_menu->text(), "Img 1: B.png");
  EXPECT_EQ(gui.panel.lbl_folder_path->text().toStdString(), dir.path().string());
  EXPECT_EQ(gui.shell.status_var.get(), "素材フォルダを読み込みました (3個のファイル)");
  ASSERT_TRUE(shown_picture(gui));
  // The 80 x 60 picture is enlarged ten times to fill the canvas.
  EXPECT_EQ(gui.source.display_w, 800);
  EXPECT_EQ(gui.source.display_h, 600);

  // pick takes the position in the list, counted from 0, while the labels count from 1: position 2
  // is "Img 3: b.png".
  w.pick(2);
  EXPECT_EQ(gui.source.active_image_index, 2);
  EXPECT_EQ(gui.source.shown_path, dir.file("b.png"));

  // A cancelled chooser changes nothing.
  gui.shell.dialogs.choose_folder = [] { return std::optional<std::string>(); };
  select_media_folder(gui);
  EXPECT_EQ(gui.document.settings().media_paths.size(), 3u);
}

TEST(MediaPanel, PictureIsFittedWholeAtTheTopLeftCorner) {
  struct Case {
    int pic_w, pic_h, canvas_w, canvas_h;
    int display_w, display_h;
  };
  // The smaller of the two ratios decides, so nothing is cropped. For 1000 x 2000 in 800 x 800
  // they are 0.8 and 0.4, and 0.4 gives 400 x 800. With the assumed 400 x 300 they are 0.4 and
  // 0.15, and 0.15 gives 150 x 300.
  const Case cases[] = {
      {400, 300, 800, 800, 800, 600},   // enlarged
      {1000, 2000, 800, 800, 400, 800},  // portrait, shrunk
      {1000, 2000, 1, 1, 150, 300},      // no size yet: 400 x 300 assumed
  };
  for (const auto& c : cases) {
    TempDir dir("fit");
    write_picture(dir.file("p.png"), c.pic_w, c.pic_h);
    SourceWindow w(c.canvas_w, c.canvas_h);
    w.choose_folder(dir.path().string());
    QGraphicsPixmapItem* shown = shown_picture(*w.gui);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->pos(), QPointF(0, 0));
    EXPECT_EQ(shown->pixmap().size(), QSize(c.display_w, c.display_h)) << c.pic_w << "x" << c.pic_h;
    EXPECT_EQ(w.gui->source.display_w, c.display_w);
  }
}

// The clip's image_index is compared with the medium picked: position 0 is its own and keeps the
// selection, position 1 is another and clears both active_clip and selected_clips. Both have to go
// together, or a clip would stay selected without being the active one.
TEST(MediaPanel, SwitchingToAnotherMediumEndsTheSelection) {
  TempDir dir("switch");
  write_picture(dir.file("a.png"), 80, 60);
  write_picture(dir.file("b.png"), 80, 60);
  SourceWindow w;
  w.choose_folder(dir.path().string());
  const auto clip = w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0}, {"image_index", 0}});
  w.select(clip);
  w.pick(0);  // the clip's own medium
  EXPECT_EQ(w.gui->timeline.active_clip, clip);
  w.pick(1);
  EXPECT_FALSE(w.gui->timeline.active_clip);
  EXPECT_TRUE(w.gui->timeline.selected_clips.empty());
  EXPECT_EQ(w.gui->shell.status_var.get(), "新規クリップ準備モード: 素材が切り替わりました");

  // While the panel is filled from a clip, showing its medium never ends the selection.
  w.select(clip);
  // The same pick of position 1 that ended the selection above must now leave it alone. The flag
  // is put back by hand right after the pick, so that it covers this one call only.
  w.gui->panel._is_updating_ui = true;
  w.pick(1);
  w.gui->panel._is_updating_ui = false;
  EXPECT_EQ(w.gui->timeline.active_clip, clip);
}

// Movies and pictures share one list and one numbering, so the picture after two movies is "Img
// 3". The prefix follows the kind of file by its name: b.wmv holds plain text and is still listed
// as a movie.
TEST(MediaPanel, MoviesAreShownByTheirFirstFrameEvenMkvAndWmv) {
  TempDir dir("movies");
  write_movie(dir.file("a.mkv"), 64, 48, 1.0);
  dir.write("b.wmv", "not a movie");
  write_picture(dir.file("c.png"), 80, 60);
  SourceWindow w;
  w.choose_folder(dir.path().string());
  KinorollGUI& gui = *w.gui;
  EXPECT_EQ(w.menu_labels(), (QStringList{"Mov 1: a.mkv", "Mov 2: b.wmv", "Img 3: c.png"}));
  EXPECT_TRUE(gui.source.active_media_is_movie);
  // The cache holds the frame at the movie's own size, 64 x 48, and not at the size it is drawn on
  // the canvas.
  auto first = w.gui->picture_cache().peek(dir.file("a.mkv"));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), cv::Size(64, 48));

  // An unreadable movie stands in as a black full-HD picture.
  w.pick(1);
  auto stand_in = w.gui->picture_cache().peek(dir.file("b.wmv"));
  ASSERT_TRUE(stand_in);
  EXPECT_EQ(stand_in->size(), cv::Size(1920, 1080));
  EXPECT_EQ(gui.source.display_w, 800);
  EXPECT_EQ(gui.source.display_h, 450);

  w.pick(2);
  EXPECT_FALSE(gui.source.active_media_is_movie);
}

// The canvas never shows one picture under another's name: an undecodable one empties it
// with the reason.
TEST(MediaPanel, UndecodablePictureEmptiesTheCanvasWithTheReason) {
  TempDir dir("broken");
  write_picture(dir.file("a.png"), 80, 60);
  dir.write("b.png", "not a picture");
  SourceWindow w;
  w.choose_folder(dir.path().string());
  w.pick(1);
  // The choice itself still moves to the broken file; only shown_path, the pixmap and the cache
  // entry stay empty. This differs from an unreadable movie, for which a black picture is cached
  // and shown.
  EXPECT_EQ(w.gui->source.active_image_index, 1);
  EXPECT_EQ(w.gui->source.shown_path, "");
  EXPECT_FALSE(shown_picture(*w.gui));
  EXPECT_EQ(w.gui->source.note, "読み込めません: b.png（画像として読めません）");
  EXPECT_FALSE(w.gui->picture_cache().peek(dir.file("b.png")));
  // Going back to a readable picture has to clear the note as well, or the old reason would stand
  // beside a good picture.
  w.pick(0);
  EXPECT_TRUE(shown_picture(*w.gui));
  EXPECT_EQ(w.gui->source.note, "");
}

TEST(MediaPanel, FolderWithoutMediaReadsNoMediaAndAMissingFolderChangesNothing) {
  TempDir empty("empty");
  empty.write("notes.txt", "x");
  SourceWindow w;
  w.choose_folder(empty.path().string());
  EXPECT_EQ(w.gui->panel.active_image_var.get(), "素材なし");
  EXPECT_TRUE(w.menu_labels().isEmpty());

  // The folder does not exist, so the scan finds nothing to list. The existing media_paths must
  // survive that, since clips refer to the list by position and would lose their media if it were
  // emptied.
  kr::test::set_media(*w.gui, {"/m/x.png"}, "/no/such/folder");
  scan_media_folder(*w.gui, false);
  EXPECT_EQ(w.gui->document.settings().media_paths, (std::vector<std::string>{"/m/x.png"}));
}

// Clips store a position in media_paths and not a path, so the order of the list may change only
// while no clip uses it. The first half runs without clips and gets a freshly sorted list; the
// second half adds a clip and gets new files at the end.
TEST(MediaPanel, SubfolderOptionNeverRenumbersMediaThatClipsUse) {
  TempDir dir("recursive");
  write_picture(dir.file("b.png"), 80, 60);
  write_picture(dir.file("c.png"), 80, 60);
  write_picture(dir.file("a/inner.png"), 80, 60);
  SourceWindow w;
  w.choose_folder(dir.path().string());
  KinorollGUI& gui = *w.gui;

  // No clip refers to the list yet: the list is rebuilt in sorted order.
  gui.panel.recursive_search_var.set(true);
  on_recursive_search_toggled(gui);
  EXPECT_EQ(gui.document.settings().media_paths,
            (std::vector<std::string>{dir.file("a/inner.png"), dir.file("b.png"), dir.file("c.png")}));

  // A clip shows c.png by its position: new files go after it, old ones stay.
  gui.panel.recursive_search_var.set(false);
  on_recursive_search_toggled(gui);
  // Position 1 is c.png in the list b.png, c.png. A fresh sort with the subfolders would give
  // a/inner.png, a/more/deep.png, b.png, c.png, and the clip would show a/more/deep.png instead.
  w.add("Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 5.0}, {"image_index", 1}});
  write_picture(dir.file("a/more/deep.png"), 80, 60);
  gui.panel.recursive_search_var.set(true);
  on_recursive_search_toggled(gui);
  EXPECT_EQ(gui.document.settings().media_paths, (std::vector<std::string>{dir.file("b.png"), dir.file("c.png"),
                                                              dir.file("a/inner.png"), dir.file("a/more/deep.png")}));
}

// A scene on the timeline, picture or movie, makes the new folder's files go after the old ones.
// With only a caption the list is replaced, even though that clip carries an image_index too.
// Files are told apart by full path, so the b.png of each folder has its own entry, and position 1
// still means the first folder's.
TEST(MediaPanel, ChoosingAnotherFolderNeverRepointsClips) {
  const struct {
    const char* name;
    const char* clip_type;  // nothing: an empty timeline (a caption is no scene)
    bool keeps;
  } cases[] = {{"a picture scene", "video", true}, {"a movie scene", "movie", true}, {"captions only", nullptr, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir first("first"), second("second");
    write_picture(first.file("a.png"), 80, 60);
    write_picture(first.file("b.png"), 80, 60);
    write_picture(second.file("b.png"), 60, 80);
    write_picture(second.file("c.png"), 60, 80);
    SourceWindow w;
    KinorollGUI& gui = *w.gui;
    w.choose_folder(first.path().string());
    const auto scene = w.add(c.clip_type ? "Video 1" : "Text 1", {{"type", c.clip_type ? c.clip_type : "text"}, {"start_time", 0.0},
                                         {"end_time", 5.0}, {"image_index", 1}});
    // A copy, taken after the clip was added and before the second folder is chosen, so that the
    // undo at the end can be compared with exactly this state.
    const kr::ProjectSettings before = gui.document.settings();

    w.choose_folder(second.path().string());
    const std::vector<std::string> expected =
        c.keeps ? std::vector<std::string>{first.file("a.png"), first.file("b.png"), second.file("b.png"), second.file("c.png")}
                : std::vector<std::string>{second.file("b.png"), second.file("c.png")};
    EXPECT_EQ(gui.document.settings().media_paths, expected);
    EXPECT_EQ(gui.document.settings().media_folder_path, second.path().string());
    EXPECT_EQ((*scene)["image_index"], 1);
    const std::string status = gui.shell.status_var.get();
    // Searching backwards from position 0 can match only at the start, so this tests a prefix. The
    // status may go on after it, and the next check wants the remark about appending there only
    // when the old list was kept.
    EXPECT_EQ(status.rfind("素材フォルダを読み込みました (" + std::to_string(expected.size()) + "個のファイル)", 0), 0u) << status;
    EXPECT_EQ(status.find("後ろに追加") != std::string::npos, c.keeps) << status;

    // One step takes it all back.
    gui.undo();
    // Equal settings mean that the folder path and the media list both came back with a single
    // undo.
    EXPECT_EQ(gui.document.settings(), before);
  }
}

TEST(MediaPanel, ActiveMediumReplacesTheEffectListAndDropsZoomEffects) {
  TempDir dir("effects");
  write_picture(dir.file("a.png"), 80, 60);
  SourceWindow w;
  KinorollGUI& gui = *w.gui;
  // Set before a medium is active. This zoom effect is not among the ten entries the list has
  // afterwards, so the choice falls back to "なし" and does not keep a value the list cannot show.
  gui.panel.video_zoom_var.set("ズームイン");
  w.choose_folder(dir.path().string());
  QStringList items;
  for (int i = 0; i < gui.panel.video_zoom_combo->count(); ++i) items << gui.panel.video_zoom_combo->itemText(i);
  EXPECT_EQ(items, (QStringList{"なし", "カメラワーク", "揺れ", "モノクロ", "セピア", "夕暮れ", "夜風", "ネガ反転",
                                "フラッシュ", "集中線"}));
  EXPECT_EQ(gui.panel.video_zoom_var.get(), "なし");

  // An effect that is in the list has to survive picking a medium again, in the variable and in
  // the combo box alike, although the pick goes through the list once more.
  gui.panel.video_zoom_var.set("セピア");
  w.pick(0);
  EXPECT_EQ(gui.panel.video_zoom_var.get(), "セピア");
  EXPECT_EQ(gui.panel.video_zoom_combo->currentText(), "セピア");
}

// Besides showing the settings row of the chosen effect, change_effect writes to the selected
// clip. An End region that differs from rect is kept only under camera work; otherwise rect_end
// becomes equal to rect, or null when the clip has no rect.
TEST(MediaPanel, EffectChoiceShowsItsRowAndEndsADistinctEndRegion) {
  TempDir dir("effect");
  write_picture(dir.file("a.png"), 80, 60);
  SourceWindow w;
  KinorollGUI& gui = *w.gui;
  w.choose_folder(dir.path().string());
  const auto clip = w.add("Video 1", {{"type", "video"},
                                      {"start_time", 0.0},
                                      {"end_time", 5.0},
                                      {"image_index", 0},
                                      {"rect", {1, 2, 30, 20}},
                                      {"rect_end", {5, 5, 40, 30}}});
  w.select(clip);
  gui.reflect_clip_to_ui(clip);  // the boxes show the clip's regions
  reset_updating_flag(gui);
  struct Case {
    const char* effect;
    QWidget* row;
  };
  const Case cases[] = {{"集中線", gui.panel.shuchu_frame}, {"揺れ", gui.panel.shake_frame},
                        {"フラッシュ", gui.panel.flash_frame}, {"夜風", gui.panel.filter_frame},
                        {"なし", nullptr}};
  for (const auto& c : cases) {
    gui.panel.video_zoom_var.set(c.effect);
    change_effect(gui);
    // isVisibleTo asks whether the row would show if its parent did, so the result does not depend
    // on the window being on screen. For "なし" the expected row is null and matches none, so all
    // four must be hidden.
    for (QWidget* row : {gui.panel.shuchu_frame, gui.panel.shake_frame, gui.panel.flash_frame, gui.panel.filter_frame})
      EXPECT_EQ(row->isVisibleTo(row->parentWidget()), row == c.row) << c.effect;
  }
  // Read once after all five effects: the End region has moved from {5, 5, 40, 30} onto the clip's
  // rect.
  EXPECT_EQ((*clip)["rect_end"], (kr::Json{1, 2, 30, 20}));

  // Camera work keeps a distinct End region; a clip without a region loses its End one
  // (here a clip of another medium, whose regions the boxes do not show).
  (*clip)["rect_end"] = {5, 5, 40, 30};
  (*clip)["zoom_effect"] = "カメラワーク";
  // Camera work was written to the clip and not to video_zoom_var, so the panel is filled from the
  // clip again before change_effect runs.
  gui.reflect_clip_to_ui(clip);
  reset_updating_flag(gui);
  change_effect(gui);
  EXPECT_EQ((*clip)["rect_end"], (kr::Json{5, 5, 40, 30}));
  (*clip)["image_index"] = 1;
  // The folder holds one picture, at position 0, so image_index 1 is not the medium on the canvas.
  // With rect gone as well, there is no start region left that rect_end could be set to.
  clip->erase("rect");
  gui.panel.video_zoom_var.set("モノクロ");
  change_effect(gui);
  EXPECT_TRUE((*clip)["rect_end"].is_null());
}

}  // namespace
