// Files and folders dropped onto the window, as real drag-and-drop events.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QGraphicsView>
#include <QMimeData>
#include <QUrl>

#include <filesystem>

#include "app/file_drops.h"
#include "app/kinoroll_gui.h"
#include "model/media_library.h"
#include "source/media_panel.h"
#include "support/sound_fixtures.h"
#include "support/source_fixtures.h"
#include "support/temp_dir.h"
#include "support/window_fixture.h"
#include "timeline/timeline_canvas.h"

namespace fs = std::filesystem;

namespace {

// Enters and drops at the centre of `under`, as a drag from a file manager does: the
// events go to the nearest widget from there up that takes drops at all (as Qt picks
// the target); returns whether the drag was taken.
bool drop_on(QWidget* under, const std::vector<std::string>& paths) {
  // sendEvent delivers to exactly the widget it is given, without Qt's own search for a drop
  // target, so the search is done by hand. It stops at the window at the latest, even if that
  // takes no drops.
  QWidget* target = under;
  while (target && !target->acceptDrops() && !target->isWindow()) target = target->parentWidget();
  QMimeData data;
  QList<QUrl> urls;
  // Text with "://" in it stays a web address; everything else is turned into a file URL, as a
  // file manager would send it.
  for (const auto& p : paths) urls << (p.find("://") == std::string::npos ? QUrl::fromLocalFile(QString::fromStdString(p))
                                                                            : QUrl(QString::fromStdString(p)));
  data.setUrls(urls);
  // Event positions are in the receiver's coordinates, so the centre of `under` has to be mapped
  // up to the widget that was found.
  const QPoint at = under->mapTo(target, under->rect().center());
  QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &enter);
  // A widget that ignores the enter event gets no drop from Qt either, so the drop is not sent.
  if (!enter.isAccepted()) return false;
  QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(target, &drop);
  return drop.isAccepted();
}

// Writes a project with a single caption whose id is also the file's name. A test can then tell
// which project is open by looking for that id.
std::string project_with_caption(const kr::test::TempDir& dir, const char* id) {
  return dir.write(std::string(id) + ".json", std::string(R"({"version": "4.0", "tracks": {"Text 1": [{"id": ")") + id +
                                                  R"(", "type": "text", "start_time": 0.0, "end_time": 1.0}]}})");
}

using Drops = kr::test::WindowTest;

// The files hold only "x" or "{}", so the extension decides and not the content, and its case does
// not matter (p.JSON, b.MP4). missing.png has a picture's extension but does not exist, and so
// counts as Other.
TEST(DropKinds, EachPathIsTakenForWhatItIs) {
  kr::test::TempDir dir("kinds");
  const struct {
    std::string path;
    kr::DropKind kind;
  } cases[] = {
      {dir.path().string(), kr::DropKind::Folder},
      {dir.write("p.JSON", "{}"), kr::DropKind::Project},
      {dir.write("a.png", "x"), kr::DropKind::Media},
      {dir.write("b.MP4", "x"), kr::DropKind::Media},
      {dir.write("c.mp3", "x"), kr::DropKind::Sound},
      {dir.write("d.m4a", "x"), kr::DropKind::Sound},
      {dir.write("e.txt", "x"), kr::DropKind::Other},
      {dir.write("noext", "x"), kr::DropKind::Other},
      {dir.file("missing.png"), kr::DropKind::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(kr::classify_dropped_path(c.path), c.kind) << c.path;
}

TEST_F(Drops, AFolderBecomesTheMediaFolder) {
  kr::test::TempDir dir("dropfolder");
  kr::test::write_picture(dir.file("p1.png"), 64, 48);
  kr::test::write_picture(dir.file("p2.png"), 64, 48);
  // Dropped on the preview canvas: the window takes what the canvas does not.
  for (QGraphicsView* canvas : {static_cast<QGraphicsView*>(gui.preview.preview_canvas),
                                static_cast<QGraphicsView*>(gui.source.canvas),
                                static_cast<QGraphicsView*>(gui.timeline.tl_canvas)}) {
    // Forgetting the folder makes each round prove that its own drop set it. The media list is
    // left alone, so the count of 2 in the later rounds also shows that opening the same folder
    // again does not double the list.
    kr::test::set_up_document(gui, [](kr::Document& d) { d.settings.media_folder_path.reset(); });
    ASSERT_TRUE(drop_on(canvas->viewport(), {dir.path().string()}));
    EXPECT_EQ(gui.document.settings().media_folder_path, dir.path().string());
    EXPECT_EQ(gui.document.settings().media_paths.size(), 2u);
  }
}

TEST_F(Drops, PicturesAndMoviesJoinTheMediaListBehindWhatIsThere) {
  // The dropped files lie outside the media folder; otherwise opening the folder would already
  // have listed them.
  kr::test::TempDir dir("dropmedia"), other("elsewhere");
  kr::test::write_picture(dir.file("p1.png"), 64, 48);
  open_media_folder(gui, dir.path().string());
  ASSERT_EQ(gui.document.settings().media_paths.size(), 1u);
  const std::string first = gui.document.settings().media_paths[0];
  const std::string pic = kr::test::write_picture(other.file("new.png"), 80, 60);
  const std::string movie = kr::test::write_movie(other.file("clip.mp4"), 64, 48, 0.5);

  // p1.png is already in the list, so three dropped files add only two entries: 1 + 2 = 3.
  ASSERT_TRUE(drop_on(&gui, {pic, movie, dir.file("p1.png")}));
  ASSERT_EQ(gui.document.settings().media_paths.size(), 3u);
  EXPECT_EQ(gui.document.settings().media_paths[0], first);  // clips keep pointing at their media
  // The list stores paths in normalised form, so the expected values go through the same function.
  EXPECT_EQ(gui.document.settings().media_paths[1], kr::normalised_media_path(pic));
  EXPECT_EQ(gui.document.settings().media_paths[2], kr::normalised_media_path(movie));
  EXPECT_EQ(gui.source.active_image_index, 1);  // the first dropped file is shown
  EXPECT_EQ(gui.document.settings().media_folder_path, dir.path().string());
}

TEST_F(Drops, AProjectOpensAfterTheQuestionWhenTheDocumentHasChanges) {
  kr::test::TempDir dir("dropproject");
  int asked = 0, answer = 0;
  // Stands in for the question dialog, which would otherwise wait for a user. The table below
  // fixes the meaning of the answers: -1 keeps the open project, 0 opens the new one unsaved, 1
  // saves first.
  gui.shell.dialogs.ask_save_first = [&] {
    ++asked;
    return answer;
  };
  // What the save dialog returns; an empty optional is a dialog the user cancelled.
  std::optional<std::string> save_as;
  gui.shell.dialogs.save_file = [&](const std::string&) { return save_as; };

  // Nothing changed: it opens without a question.
  ASSERT_TRUE(drop_on(&gui, {project_with_caption(dir, "first")}));
  EXPECT_EQ(asked, 0);
  ASSERT_NE(gui.find_clip_by_id("first"), nullptr);

  // Cancelling either dialog must keep the open project: in the third case the user agreed to save
  // but then gave no file name, so going on would lose the edit.
  const struct {
    int answer;
    bool save_dialog_cancelled;
    const char* id;
    bool opens;
    bool saves;
  } cases[] = {{-1, false, "cancelled", false, false},
               {0, false, "unsaved", true, false},
               {1, true, "save_cancelled", false, false},
               {1, false, "saved", true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    answer = c.answer;
    save_as = c.save_dialog_cancelled ? std::nullopt : std::optional<std::string>(dir.file("kept.json"));
    asked = 0;
    // Removed so that a file found after the drop was saved in this round.
    fs::remove(dir.file("kept.json"));
    // The edit gives the document a change to ask about. It takes the first clip of Text 1 without
    // naming an id, because the open project depends on the round before: after "cancelled" it is
    // still "first".
    kr::test::edit_clip(gui, gui.document.tracks().at("Text 1")[0], [](kr::Json& j) { j["end_time"] = 2.0; });
    // The window accepts the drop in all four cases; the answer decides only what happens to it
    // afterwards.
    ASSERT_TRUE(drop_on(&gui, {project_with_caption(dir, c.id)}));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(gui.find_clip_by_id(c.id) != nullptr, c.opens);
    EXPECT_EQ(fs::exists(dir.file("kept.json")), c.saves) << gui.shell.status_var.get();
  }
}

// The drop lands in the middle of the timeline, yet neither its time nor its row counts. The sound
// goes to the playhead at 1.5 and to the track chosen in the panel, Audio 3.
TEST_F(Drops, ASoundFileIsLaidAtThePlayheadOnTheChosenAudioTrack) {
  kr::test::TempDir dir("dropsound");
  const std::string tone = kr::test::make_tone(dir.file("tone.wav"), 1.0);
  gui.panel.audio_track_var.set("Audio 3");
  gui.set_playhead(1.5);

  ASSERT_TRUE(drop_on(gui.timeline.tl_canvas->viewport(), {tone}));
  ASSERT_EQ(gui.document.tracks().at("Audio 3").size(), 1u);
  const kr::Json& sound = *gui.document.tracks().at("Audio 3")[0];
  EXPECT_EQ(sound["type"], "audio");
  EXPECT_EQ(sound["text"], "tone.wav");
  EXPECT_NEAR(kr::start_time(sound), 1.5, 1e-9);
  // The 1.0 s tone should end at 2.5. The length comes from the sound file, hence the wider
  // tolerance than for the start.
  EXPECT_NEAR(kr::end_time(sound), 2.5, 0.01);
  EXPECT_EQ(gui.document.undo_depth(), 1u);
  EXPECT_TRUE(gui.document.settings().media_paths.empty()) << "a sound is not media of the source list";
}

TEST_F(Drops, AnythingElseIsRefusedWithAMessage) {
  kr::test::TempDir dir("droprefused");
  const std::string text = dir.write("notes.txt", "x");
  const struct {
    std::vector<std::string> paths;
    const char* named;
  } cases[] = {{{text}, "notes.txt"}, {{dir.file("missing.png")}, "missing.png"}, {{"https://example.com/a.png"}, "a.png"}};
  for (const auto& c : cases) {
    // Emptied so that a message from the previous case cannot satisfy the checks.
    gui.post_status("");
    drop_on(&gui, c.paths);
    const std::string status = gui.shell.status_var.get();
    // rfind with position 0 can match only at the very start, so the status has to begin with the
    // warning.
    EXPECT_EQ(status.rfind("警告: この種類のファイルは開けません", 0), 0u) << status;
    EXPECT_NE(status.find(c.named), std::string::npos) << status;
    EXPECT_TRUE(gui.document.settings().media_paths.empty());
    EXPECT_EQ(gui.document.tracks().clip_count(), 0u);
  }
  // A drag without files is not taken at all.
  QMimeData words;
  words.setText("just text");
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &words, Qt::LeftButton, Qt::NoModifier);
  // Sent straight to the window, since drop_on always carries URLs and could not make a drag of
  // plain text.
  QApplication::sendEvent(&gui, &enter);
  EXPECT_FALSE(enter.isAccepted());
}

}  // namespace
