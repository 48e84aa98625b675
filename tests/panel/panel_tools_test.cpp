// The panel's tools in the window: colour choosers, caption presets and the keying
// eyedropper on the preview.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPushButton>
#include <QTest>

#include <memory>
#include <optional>

#include <opencv2/core.hpp>

#include "app/kinoroll_gui.h"
#include "preview/preview_geometry.h"
#include "support/qt_app.h"
#include "support/window_fixture.h"

namespace {

// Runs the panel's colour and caption tools in a real KinorollGUI window and checks that panel
// variables, swatch buttons, clip records, document settings and undo depth agree after a click.
// ToolWindow builds the window and swaps the modal colour dialog for a lambda that returns
// `answer`, so a test must set `answer` before it clicks. Clips enter through add_and_select,
// which stores, selects and shows them, because the tools write to the selection. The eyedropper
// tests also need a composed preview, since they compare the picked colour with its pixels.
struct ToolWindow {
  std::unique_ptr<KinorollGUI> owned;
  // Bound to `*owned`, so it must stay declared after `owned`: members are initialised in
  // declaration order.
  KinorollGUI& gui;
  std::optional<std::string> answer;  // what the colour dialog returns; nothing: cancelled
  std::string asked_title;
  int dialogs = 0;

  // The comma expression makes sure the QApplication exists before the window is built; Qt aborts
  // when a widget is created without one.
  ToolWindow() : owned((kr::test::ensure_qapp(), std::make_unique<KinorollGUI>(nullptr, false))), gui(*owned) {
    // The lambda captures `this` and lives inside the window, so a ToolWindow must stay where it
    // was built; moving it would leave the lambda writing to the old object.
    gui.shell.dialogs.choose_color = [this](const std::string&, const std::string& title) {
      ++dialogs;
      asked_title = title;
      return answer;
    };
    gui.show();
    gui.activateWindow();
    // Handles the pending show and layout events, so the buttons have their places before the
    // first click.
    QCoreApplication::processEvents();
  }

  // Takes the record by value because it adds a fresh id before handing it on; two clips made from
  // the same helper therefore never share an id.
  kr::ClipPtr add_and_select(const std::string& track, kr::Json record) {
    record["id"] = kr::new_uuid4();
    auto clip = kr::make_clip(std::move(record));
    kr::test::put_clip(gui, track, clip);
    gui.timeline.selected_clips = {clip};
    // The panel has to show the clip before a tool is used, otherwise its fields would still hold
    // values from before the selection.
    gui.reflect_clip_to_ui(clip);
    QCoreApplication::processEvents();
    return clip;
  }

  // Finds a button by its visible label, for buttons the tests do not reach through a panel
  // member. The first match wins, and an unknown label gives null.
  QPushButton* button(const char* text) {
    for (auto* b : gui.findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(text)) return b;
    return nullptr;
  }
};

// Reads the colour back from the style sheet, which is what the user sees, and not from the
// panel's variable. With "background-color: #12ab34" the prefix is 18 characters long and the next
// 7 are "#12ab34".
std::string swatch_colour(const QPushButton* b) {
  const QString css = b->styleSheet();
  const int at = css.indexOf("background-color: ");
  // Without a background colour the result is empty, so a comparison with a real colour fails and
  // nothing is read at a wrong offset.
  return at < 0 ? "" : css.mid(at + 18, 7).toStdString();
}

kr::Json line_record() {
  return {{"type", "shape"}, {"start_time", 0.0}, {"end_time", 4.0}, {"shape_type", "直線"}, {"use_points", true},
          {"x1_ratio", 0.35}, {"y1_ratio", 0.5}, {"x2_ratio", 0.65}, {"y2_ratio", 0.5}, {"fill_color", "#ff0000"}};
}

// Starts keyed by "グリーン", so a switch to "色指定" is a visible change.
kr::Json scene_record() {
  return {{"type", "video"}, {"start_time", 0.0}, {"end_time", 4.0}, {"image_index", 0}, {"pos_x", 0.5},
          {"pos_y", 0.5}, {"scale", 1.0}, {"chroma_key", "グリーン"}};
}

}  // namespace

// The line tab and the shape tab have separate buttons but share `shape_fill_color_hex`, so one
// choice must repaint both.
TEST(ColourChoosers, LineColourRecoloursBothShapeSwatchesAndTheClip) {
  ToolWindow w;
  const kr::ClipPtr line = w.add_and_select("Shape 1", line_record());
  // Taken after the clip was added, so steps made by the setup do not count.
  const size_t depth = w.gui.document.undo_depth();
  w.answer = "#12ab34";
  QTest::mouseClick(w.gui.panel.btn_line_color, Qt::LeftButton);
  EXPECT_EQ(w.asked_title, "塗りつぶし色を選択");
  EXPECT_EQ(w.gui.panel.shape_fill_color_hex, "#12ab34");
  EXPECT_EQ(swatch_colour(w.gui.panel.btn_line_color), "#12ab34");
  EXPECT_EQ(swatch_colour(w.gui.panel.btn_shape_fill_color), "#12ab34");
  EXPECT_EQ(kr::text(*line, "fill_color"), "#12ab34");
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);

  w.answer.reset();  // cancelled: nothing changes, no undo step
  QTest::mouseClick(w.gui.panel.btn_line_color, Qt::LeftButton);
  EXPECT_EQ(kr::text(*line, "fill_color"), "#12ab34");
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
}

// A clip stays selected on purpose: these choosers open the same dialog as the clip colours, and a
// wrong route would show as a changed record.
TEST(ColourChoosers, SettingsColoursChangeTheProjectNotTheSelectedClip) {
  ToolWindow w;
  const kr::ClipPtr line = w.add_and_select("Shape 1", line_record());
  const kr::Json before = *line;
  const size_t depth = w.gui.document.undo_depth();
  w.answer = "#203040";
  for (QPushButton* swatch : {w.gui.panel.btn_bg_color_start, w.gui.panel.btn_bg_color_end,
                              w.gui.panel.btn_waveform_color}) {
    QTest::mouseClick(swatch, Qt::LeftButton);
    EXPECT_EQ(swatch_colour(swatch), "#203040");
  }
  EXPECT_EQ(w.gui.panel.bg_color_start_hex, "#203040");
  EXPECT_EQ(w.gui.panel.waveform_color_hex, "#203040");
  EXPECT_EQ(*line, before);
  EXPECT_EQ(w.gui.document.settings().bg_color_end_hex, "#203040");
  // Three clicks give two steps, because the waveform colour changes the panel without adding one.
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 2) << "each background colour is an undoable setting";
  EXPECT_EQ(w.gui.document.undo_text(), "設定の変更");
  EXPECT_EQ(w.dialogs, 3);
}

TEST(ColourChoosers, KeyColourSwitchesTheKeyListToTheChosenColour) {
  ToolWindow w;
  const kr::ClipPtr scene = w.add_and_select("Video 1", scene_record());
  w.answer = "#0000fe";
  QTest::mouseClick(w.gui.panel.btn_chroma_color, Qt::LeftButton);
  EXPECT_EQ(w.gui.panel.chroma_key_var.get(), "色指定");
  EXPECT_EQ(kr::text(*scene, "chroma_key"), "色指定");
  EXPECT_EQ(kr::text(*scene, "chroma_custom_color"), "#0000fe");
  // A new colour for a clip already keyed by colour is stored as well.
  w.answer = "#0000fd";
  // The key list already reads "色指定" here, so this click changes nothing but the colour. A write
  // that hung on the list changing would miss it.
  QTest::mouseClick(w.gui.panel.btn_chroma_color, Qt::LeftButton);
  EXPECT_EQ(kr::text(*scene, "chroma_custom_color"), "#0000fd");
}

TEST(TextPresetButtons, ChangeOnlyTheCaptionFieldsAndWriteOnlyACaption) {
  ToolWindow w;
  const kr::ClipPtr scene = w.add_and_select("Video 1", scene_record());
  // Fade and layer are set by hand first, so a preset that reset the whole caption tab would be
  // caught below.
  w.gui.panel.text_fade_in_var.set(2.5);
  w.gui.panel.text_layer_var.set("Text 3");
  const kr::Json scene_before = *scene;
  size_t depth = w.gui.document.undo_depth();
  // The preset still fills the panel while a scene is selected; what it must not do is write
  // caption fields into the scene's record.
  QTest::mouseClick(w.button("叫び"), Qt::LeftButton);
  EXPECT_EQ(w.gui.panel.size_var.get(), 80);
  EXPECT_EQ(w.gui.panel.text_color_hex, "#ff0000");
  EXPECT_EQ(swatch_colour(w.gui.panel.btn_text_color), "#ff0000");
  EXPECT_EQ(w.gui.panel.font_var.get(), KinorollGUI::UI_FONT);
  EXPECT_DOUBLE_EQ(w.gui.panel.text_fade_in_var.get(), 2.5);
  EXPECT_EQ(w.gui.panel.text_layer_var.get(), "Text 3");
  EXPECT_EQ(*scene, scene_before) << "a scene clip is not written by a caption preset";
  EXPECT_EQ(w.gui.document.undo_depth(), depth);

  // The record has no size, plate or animation, so the values checked below can come from nowhere
  // but the preset.
  const kr::ClipPtr caption = w.add_and_select(
      "Text 1", {{"type", "text"}, {"start_time", 0.0}, {"end_time", 4.0}, {"text", "字幕"}, {"font", "Noto Sans CJK JP"},
                 {"color", "#ffffff"}, {"x_ratio", 0.5}, {"y_ratio", 0.8}});
  depth = w.gui.document.undo_depth();
  QTest::mouseClick(w.button("YouTuber風"), Qt::LeftButton);
  EXPECT_EQ(kr::integer(*caption, "size", 0), 60);
  EXPECT_TRUE(kr::flag(*caption, "bg_box", false));
  EXPECT_EQ(kr::text(*caption, "bg_box_color"), "#ff0000");
  EXPECT_EQ(kr::text(*caption, "animation"), "ポップアップ");
  EXPECT_EQ(kr::text(*caption, "text"), "字幕");
  // Size, plate, plate colour and animation change together and are undone together.
  EXPECT_EQ(w.gui.document.undo_depth(), depth + 1);
}

TEST(Eyedropper, NeedsAPreviewPicture) {
  ToolWindow w;
  // An empty matrix means there is no picture to sample, so the click must give a warning and
  // leave the tool off.
  w.gui.preview.cur_preview_cv = cv::Mat();
  QTest::mouseClick(w.gui.panel.btn_eyedropper, Qt::LeftButton);
  EXPECT_FALSE(w.gui.panel.is_eyedropper_active);
  EXPECT_EQ(w.gui.shell.status_var.get(), "警告: プレビューが表示されていません");
}

TEST(Eyedropper, PicksTheCornerBlockOfTheComposedPictureIntoTheKeyColour) {
  ToolWindow w;
  // A vertical gradient background: the top rows differ from the rest of the picture.
  w.gui.panel.bg_type_var.set("縦");
  // The colours are set before update_preview, which composes the picture that is sampled later.
  w.gui.panel.bg_color_start_hex = "#ff0000";
  w.gui.panel.bg_color_end_hex = "#0000ff";
  const kr::ClipPtr scene = w.add_and_select("Video 1", scene_record());
  w.gui.panel.chroma_key_enabled_var.set(true);
  w.gui.update_preview();
  ASSERT_FALSE(w.gui.preview.cur_preview_cv.empty());

  QTest::mouseClick(w.gui.panel.btn_eyedropper, Qt::LeftButton);
  ASSERT_TRUE(w.gui.panel.is_eyedropper_active);
  // A deep copy: assigning a cv::Mat shares its pixels, and the pick changes the key colour, after
  // which the preview may be drawn again.
  const cv::Mat picture = w.gui.preview.cur_preview_cv.clone();
  const auto g = w.gui.preview_geometry();
  ASSERT_TRUE(g);
  // The top-left pixel of the picture: a 2 x 2 block.
  QTest::mouseClick(w.gui.preview.preview_canvas->viewport(), Qt::LeftButton, {}, QPoint(g->offset_x, g->offset_y));
  // Sums the four pixels for each channel. The division below drops the fraction, so a sum of 1018
  // gives 254, written "fe". OpenCV stores blue first, hence channel 2 leads in the text.
  int sum[3] = {0, 0, 0};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x)
      for (int c = 0; c < 3; ++c) sum[c] += picture.at<cv::Vec3b>(y, x)[c];
  // Room for "#", six digits and the closing zero.
  char expected[8];
  std::snprintf(expected, sizeof expected, "#%02x%02x%02x", sum[2] / 4, sum[1] / 4, sum[0] / 4);
  EXPECT_EQ(w.gui.panel.chroma_color_hex, expected);
  EXPECT_EQ(swatch_colour(w.gui.panel.btn_chroma_color), expected);
  EXPECT_EQ(w.gui.panel.chroma_key_var.get(), "色指定");
  EXPECT_EQ(kr::text(*scene, "chroma_key"), "色指定");
  EXPECT_EQ(kr::text(*scene, "chroma_custom_color"), expected);
  EXPECT_EQ(w.gui.shell.status_var.get(), std::string("色を取得しました: ") + expected);
  // One pick ends the tool; a second click on the canvas would not sample again.
  EXPECT_FALSE(w.gui.panel.is_eyedropper_active);
}

TEST(Eyedropper, AClickOutsideThePictureEndsItWithAWarning) {
  ToolWindow w;
  w.gui.update_preview();
  ASSERT_FALSE(w.gui.preview.cur_preview_cv.empty());
  // Kept to show that a failed pick leaves the earlier key colour as it was.
  const std::string colour = w.gui.panel.chroma_color_hex;
  QTest::mouseClick(w.gui.panel.btn_eyedropper, Qt::LeftButton);
  const auto g = w.gui.preview_geometry();
  ASSERT_TRUE(g);
  // In the canvas margin, beside or below the picture.
  const int cw = w.gui.preview.preview_canvas->canvas_width();
  const int ch = w.gui.preview.preview_canvas->canvas_height();
  // Takes a point 3 px right of the picture if that side has more than 3 px free, otherwise 3 px
  // below it. A picture as wide as the canvas leaves 0 px on the right, so the point goes below.
  const QPoint margin = cw - (g->offset_x + g->w) > 3 ? QPoint(g->offset_x + g->w + 3, g->offset_y + g->h / 2)
                                                      : QPoint(g->offset_x + g->w / 2, g->offset_y + g->h + 3);
  // Guards the lower branch: a point outside the canvas would not test the margin.
  ASSERT_LT(margin.y(), ch);
  QTest::mouseClick(w.gui.preview.preview_canvas->viewport(), Qt::LeftButton, {}, margin);
  EXPECT_EQ(w.gui.shell.status_var.get(), "警告: 画像の範囲外です");
  EXPECT_EQ(w.gui.panel.chroma_color_hex, colour);
  EXPECT_FALSE(w.gui.panel.is_eyedropper_active);
  // The cursor must go back to the arrow after a failed pick too, or the canvas would look as if
  // it still waited for one.
  EXPECT_EQ(w.gui.preview.preview_canvas->viewport()->cursor().shape(), Qt::ArrowCursor);
}
