// The add buttons of the panel's tabs: a scene from the picture and regions on the source
// canvas (camera work carried on, crossfades, a movie's sound), a caption, a shape and a
// sound file, each taken back by one undo.
#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <filesystem>

#include "model/camera_region.h"
#include "panel/clip_binding.h"
#include "source/region_selection.h"
#include "support/source_fixtures.h"

namespace {

namespace fs = std::filesystem;
using kr::ClipPtr;
using kr::Json;
using kr::Region;
using kr::test::SourceWindow;
using kr::test::TempDir;

// The values are the notebook's page indexes, handed as they are to setCurrentIndex and widget, so
// they must follow the order of the tabs in the panel.
enum Tab { VIDEO = 1, AUDIO = 2, TEXT = 3, SHAPE = 4 };

// A window showing the first medium of a generated folder on an 800 x 600 canvas.
struct Editor {
  // The order of these members matters: gui is bound from w, so w has to come first, and as
  // members are destroyed in reverse, the window is gone before the folder with its media is
  // removed.
  TempDir dir{"add-clips"};
  SourceWindow w;
  KinorollGUI& gui = *w.gui;

  explicit Editor(bool movie = false) {
    // 1600 px wide on an 800 px canvas: picture pixels are twice the canvas's.
    if (movie)
      kr::test::write_movie(dir.file("m.mp4"), 320, 240, 2.0, true);
    else
      kr::test::write_picture(dir.file("p.png"), 1600, 1200);
    // The medium has to be on disk by now: this answers the folder dialog with the path and runs
    // the selection at once.
    w.choose_folder(dir.path().string());
    kr::test::set_up_document(gui, [](kr::Document&) {});  // as if opened so: no step to undo yet
  }
  // The variable is followed by an explicit rebuild of the boxes, so that they match the effect
  // before a test reads them. The camera work tests then use both roi_manager and roi_manager_end.
  void set_effect(const char* effect) {
    gui.panel.video_zoom_var.set(effect);
    rebuild_roi_managers(gui);
  }
  // The tab's button, pressed with the mouse.
  void press(Tab tab, const char* label) {
    // Several tabs have a button with the same label, so the search is limited to this tab's page;
    // a search of the whole notebook could press another tab's button.
    gui.panel.notebook->setCurrentIndex(tab);
    for (auto* b : gui.panel.notebook->widget(tab)->findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(label)) {
        QTest::mouseClick(b, Qt::LeftButton);
        return;
      }
    // FAIL returns from this helper only. The calling test runs on, so its own checks may report
    // failures that follow from the missing button.
    FAIL() << "no button " << label;
  }
  void add_scene() { press(VIDEO, "タイムラインに追加"); }
  const std::vector<ClipPtr>& track(const char* name) { return gui.document.tracks().at(name); }
  // Expects the box to hold a region; value() throws when there is none, which ends the test
  // there.
  Region region_of(const kr::ResizableRectangle* box) { return roi_region(gui, box).value(); }
  std::string status() const { return gui.shell.status_var.get(); }
};

Region rect(const Json& clip, const char* key) { return kr::rect_of(clip, key).value(); }

TEST(AddScene, RegionInPicturePixelsThenTheCameraGoesOnFromTheEndRegion) {
  Editor e;
  e.set_effect("カメラワーク");
  maximize_roi(e.gui, "end");  // the camera pulls back to the whole picture
  const Region start = e.region_of(e.gui.source.roi_manager.get());
  const Region end = e.region_of(e.gui.source.roi_manager_end.get());
  // Were the two regions equal, the check below that the second scene starts from the end region
  // could not tell it from the start region.
  ASSERT_NE(start, end);
  const auto box = e.gui.source.roi_manager->get_coords().value();
  EXPECT_EQ(start[0], static_cast<int>(box.x1 * 2));  // canvas pixels times the display factor

  e.add_scene();
  ASSERT_EQ(e.track("Video 1").size(), 1u);
  // A copy of the record, so the values compared are those from right after the first command,
  // whatever later commands do to the clip.
  const Json first = *e.track("Video 1")[0];
  EXPECT_EQ(first["type"], "video");
  EXPECT_EQ(first["image_index"], 0);
  EXPECT_EQ(rect(first, "rect"), start);
  EXPECT_EQ(rect(first, "rect_end"), end);
  EXPECT_DOUBLE_EQ(kr::start_time(first), 0.0);
  EXPECT_DOUBLE_EQ(kr::end_time(first), 5.0);
  EXPECT_EQ(first["zoom_effect"], "カメラワーク");
  EXPECT_TRUE(first["transition_in"].is_null());
  // Adding moves the playhead from 0 to the new scene's end at 5 s, which is what places the
  // second scene right behind the first.
  EXPECT_DOUBLE_EQ(e.gui.playback.current_playback_time, 5.0);
  EXPECT_EQ(e.gui.playback.time_var.get(), "00:05.0");
  EXPECT_EQ(e.status(), "メディアをタイムラインに追加しました");
  EXPECT_TRUE(e.gui.timeline.selected_clips.empty());

  e.add_scene();  // the playhead sits at the first clip's end
  ASSERT_EQ(e.track("Video 1").size(), 2u);
  const Json second = *e.track("Video 1")[1];
  EXPECT_EQ(rect(second, "rect"), end);
  EXPECT_DOUBLE_EQ(kr::start_time(second), 5.0);
  EXPECT_EQ(e.status(), "カメラワークを継承して追加しました");

  // One step for each added scene; the empty set-up in Editor keeps the loading of the folder out
  // of this count.
  EXPECT_EQ(e.gui.document.undo_depth(), 2u);
  e.gui.undo();
  e.gui.undo();
  EXPECT_TRUE(e.track("Video 1").empty());
}

TEST(AddScene, ContinuesAClipEndingWithinATenthOnlyInCameraWork) {
  struct Case {
    const char* effect;
    double start, end;
  };
  // The earlier clip ends at 10.03 and the playhead stands at 10.0. With camera work the new scene
  // starts at the clip's end and runs from 10.03 to 15.03; without it the scene stays at the
  // playhead, 10.0 to 15.0, although it then overlaps the clip by 0.03 s.
  for (const Case c : {Case{"カメラワーク", 10.03, 15.03}, Case{"なし", 10.0, 15.0}}) {
    SCOPED_TRACE(c.effect);
    Editor e;
    e.set_effect(c.effect);
    // The two regions differ in position, so a scene that took over rect instead of rect_end would
    // be noticed.
    e.w.add("Video 1", {{"type", "video"}, {"image_index", 0}, {"start_time", 5.0}, {"end_time", 10.03},
                        {"rect", {1, 2, 300, 200}}, {"rect_end", {10, 20, 300, 200}}});
    e.gui.set_playhead(10.0);
    e.add_scene();
    const Json added = *e.track("Video 1").back();
    EXPECT_NEAR(kr::start_time(added), c.start, 1e-9);
    EXPECT_NEAR(kr::end_time(added), c.end, 1e-9);
    if (c.effect == std::string("カメラワーク")) {
      EXPECT_EQ(rect(added, "rect"), (Region{10, 20, 300, 200}));
    }
  }
}

TEST(AddScene, CrossfadeJoinsOnlyAClipEndingWithinAWentieth) {
  struct Case {
    double previous_end;
    bool crossfade;
  };
  // With the playhead at 10.0 the ends lie 0.04 s and 0.06 s away, one on each side of the 0.05 s
  // limit.
  for (const Case c : {Case{10.04, true}, Case{10.06, false}}) {
    SCOPED_TRACE(c.previous_end);
    Editor e;
    e.gui.panel.auto_crossfade_var.set(true);
    // The pointer is kept because the command also changes this earlier clip. Its transition_out
    // starts as null, so a crossfade found there later comes from the command.
    const ClipPtr before = e.w.add("Video 1", {{"type", "video"}, {"image_index", 0}, {"start_time", 5.0},
                                               {"end_time", c.previous_end}, {"transition_out", nullptr}});
    e.gui.set_playhead(10.0);
    e.add_scene();
    const Json added = *e.track("Video 1").back();
    // The start is the same in both cases: a crossfade marks the two clips but does not move the
    // new one to the earlier clip's end.
    EXPECT_DOUBLE_EQ(kr::start_time(added), 10.0);
    EXPECT_EQ((*before)["transition_out"] == "crossfade", c.crossfade);
    EXPECT_EQ(added["transition_in"] == "crossfade", c.crossfade);
    EXPECT_EQ(e.status(), c.crossfade ? "メディアをタイムラインに追加しました (クロスディゾルブ適用)"
                                      : "メディアをタイムラインに追加しました");
  }
}

TEST(AddScene, WithoutARegionWarnsAndTakesNoSnapshot) {
  Editor e;
  e.gui.source.roi_manager->clear();
  e.add_scene();
  EXPECT_TRUE(e.track("Video 1").empty());
  // A refused command must not leave an empty step that the user would have to undo.
  EXPECT_EQ(e.gui.document.undo_depth(), 0u);
  EXPECT_EQ(e.status(), "警告: 元画像エリアでStart枠(緑)または通常枠(赤)を指定してください");
}

TEST(AddScene, MovieSoundGoesBesideTheMediaOnTheFirstFreeAudioTrack) {
  struct Case {
    std::vector<const char*> taken;
    const char* expected;
  };
  // With Audio 3 and Audio 2 occupied the sound goes to Audio 1; with all three occupied it falls
  // back to Audio 3 and shares that track with the clip already there.
  const Case cases[] = {{{"Audio 3", "Audio 2"}, "Audio 1"}, {{"Audio 3", "Audio 2", "Audio 1"}, "Audio 3"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    Editor e(true);
    ASSERT_TRUE(e.gui.source.active_media_is_movie);
    e.gui.panel.video_layer_var.set("Video 2");
    // From 1 to 2 s lies inside the new scene's 0 to 5 s, so the track counts as taken for its
    // sound.
    for (const char* name : c.taken) e.w.add(name, {{"type", "audio"}, {"start_time", 1.0}, {"end_time", 2.0}});
    e.add_scene();
    ASSERT_EQ(e.track("Video 2").size(), 1u);
    const Json movie = *e.track("Video 2")[0];
    EXPECT_EQ(movie["type"], "movie");
    EXPECT_EQ(movie["text"], "m.mp4");
    // The movie is made at 10 frames a second, so the tolerance allows for a duration that is off
    // by one frame of 0.1 s.
    EXPECT_NEAR(movie["media_duration"].get<double>(), 2.0, 0.15);

    // In the fallback case the blocking clip is on this track too, so the sound is read from the
    // back.
    const Json sound = *e.track(c.expected).back();
    EXPECT_EQ(sound["type"], "audio");
    EXPECT_EQ(sound["text"], "♪ m.mp4");
    // The sound gets the scene's length of 5 s, not the 2 s of the movie.
    EXPECT_DOUBLE_EQ(kr::end_time(sound), 5.0);
    EXPECT_FALSE(sound["waveform"].empty());
    const fs::path file = sound["file_path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), e.dir.path());  // lasting, not in the temporary folder
    EXPECT_TRUE(file.filename().string().starts_with("ext_audio_"));
    EXPECT_GT(fs::file_size(file), 0u);
    EXPECT_TRUE(e.gui.playback.audio_needs_update);
    EXPECT_EQ(e.gui.document.undo_depth(), 1u);  // the scene and its sound are one step
  }
}

TEST(SceneRegions, TheBoxesOfTheShownMediumAreWrittenIntoTheSelectedScene) {
  Editor e;
  e.set_effect("カメラワーク");
  e.add_scene();
  const ClipPtr scene = e.track("Video 1")[0];
  // scene points to the live record that the edits below change; this copy keeps the regions as
  // first added, to compare with.
  const Json added = *scene;
  e.w.select(scene);
  e.gui.reflect_clip_to_ui(scene);
  reset_updating_flag(e.gui);

  // An unrelated edit leaves the regions where they were, to the pixel.
  e.gui.panel.flip_x_var.set(true);
  e.gui.update_selected_clip();
  EXPECT_EQ(rect(*scene, "rect"), rect(added, "rect"));
  EXPECT_EQ(rect(*scene, "rect_end"), rect(added, "rect_end"));

  maximize_roi(e.gui, "start");  // the Start box now covers the picture's width
  EXPECT_EQ(rect(*scene, "rect"), e.region_of(e.gui.source.roi_manager.get()));
  EXPECT_EQ(rect(*scene, "rect")[2], 1600);
  EXPECT_EQ(rect(*scene, "rect_end"), rect(added, "rect_end"));

  // A scene of another medium keeps its regions.
  (*scene)["image_index"] = 3;
  // The record now names medium 3 while the window shows medium 0, so the changed End box must not
  // reach it.
  maximize_roi(e.gui, "end");
  EXPECT_EQ(rect(*scene, "rect_end"), rect(added, "rect_end"));
}

TEST(AddCaption, BlankTextIsRefusedOtherwiseTheCaptionIsSelectedAtThePlayhead) {
  Editor e;
  e.gui.panel.text_input->setPlainText(" \n\t \n");
  e.press(TEXT, "タイムラインに追加");
  EXPECT_TRUE(e.track("Text 1").empty());
  EXPECT_EQ(e.gui.document.undo_depth(), 0u);

  // The caption is stored without the line breaks and spaces around it, and Text 2 shows that the
  // chosen layer is followed.
  e.gui.panel.text_input->setPlainText("\n  こんにちは  \n");
  e.gui.panel.text_layer_var.set("Text 2");
  e.gui.set_playhead(3.0);
  e.press(TEXT, "タイムラインに追加");
  ASSERT_EQ(e.track("Text 2").size(), 1u);
  const ClipPtr caption = e.track("Text 2")[0];
  EXPECT_EQ((*caption)["text"], "こんにちは");
  EXPECT_DOUBLE_EQ(kr::start_time(*caption), 3.0);
  EXPECT_EQ(e.gui.timeline.active_clip, caption);
  EXPECT_EQ(e.gui.timeline.selected_clips, std::vector<ClipPtr>{caption});
  // The playhead moves to the caption's end: 3 s plus a length of 5 s.
  EXPECT_EQ(e.gui.playback.time_var.get(), "00:08.0");
  EXPECT_EQ(e.status(), "テキストをタイムラインに追加しました");
  e.gui.undo();
  EXPECT_TRUE(e.track("Text 2").empty());
}

TEST(AddShape, ALineIsDrawnByItsPointsAcrossTheMiddle) {
  Editor e;
  e.gui.panel.shape_type_var.set("直線");
  e.press(SHAPE, "タイムラインに追加");
  ASSERT_EQ(e.track("Shape 1").size(), 1u);
  const Json line = *e.track("Shape 1")[0];
  EXPECT_EQ(line["use_points"], true);
  // The ends at 0.35 and 0.65 lie evenly around 0.5, so the line spans 30 % of the width. The
  // ratios are compared exactly, without a tolerance.
  EXPECT_EQ(line["x1_ratio"], 0.35);
  EXPECT_EQ(line["y1_ratio"], 0.5);
  EXPECT_EQ(line["x2_ratio"], 0.65);
  EXPECT_EQ(line["y2_ratio"], 0.5);
  EXPECT_EQ(e.status(), "図形クリップ（直線）を追加しました");
}

TEST(AddSoundFile, ADecodedFileIsLaidAtThePlayheadAndABrokenOneChangesNothing) {
  Editor e;
  const std::string broken = kr::test::write_file(e.dir.file("broken.mp3"), "not a sound");
  const std::string tone = kr::test::make_tone(e.dir.file("tone.wav"), 1.5);
  std::string chosen;
  // chosen is captured by reference, so assigning to it changes the dialog's next answer without
  // installing a new one.
  e.gui.shell.dialogs.open_sound_file = [&] { return std::optional<std::string>(chosen); };
  e.gui.panel.audio_track_var.set("Audio 2");
  e.gui.set_playhead(2.0);

  chosen = broken;
  e.press(AUDIO, "ファイル追加");
  EXPECT_EQ(e.gui.document.undo_depth(), 0u);
  EXPECT_TRUE(e.track("Audio 2").empty());
  // Only the beginning is compared, as the text in the brackets depends on the cause of the
  // failure.
  EXPECT_TRUE(e.status().starts_with("エラー: 音声の読み込みに失敗しました ("));

  chosen = tone;
  e.press(AUDIO, "ファイル追加");
  ASSERT_EQ(e.track("Audio 2").size(), 1u);
  const Json sound = *e.track("Audio 2")[0];
  EXPECT_EQ(sound["text"], "tone.wav");
  // Playhead at 2.0 plus 1.5 s of tone.
  EXPECT_NEAR(kr::end_time(sound), 3.5, 0.01);
  // 150 values for 1.5 s make 100 a second; one more or less is accepted for rounding at the end.
  EXPECT_NEAR(sound["waveform"].size(), 150u, 1u);
  EXPECT_TRUE(e.gui.playback.audio_needs_update);
  EXPECT_NEAR(e.gui.playback.current_playback_time, 3.5, 0.01);
  EXPECT_EQ(e.status(), "音声を追加しました: tone.wav");
  // Just the successful addition counts; the broken file before it left no step.
  EXPECT_EQ(e.gui.document.undo_depth(), 1u);
}

}  // namespace
