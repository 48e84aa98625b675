// The document's edits: undo and redo, merging of live edits, the depth limit, the
// changed-since-saved state and the change notices.
#include <gtest/gtest.h>

#include "model/clip_edits.h"
#include "model/editor_document.h"

using namespace kr;

namespace {

// Each call makes a new id. The text "a" is the starting value that the later tests change and
// undo back to.
ClipPtr scene(double st, double et) {
  return make_clip({{"id", new_uuid4()}, {"type", "video"}, {"start_time", st}, {"end_time", et}, {"text", "a"}});
}

// A document holding one scene on "Video 1", with every notice kept.
struct Fixture {
  EditorDocument doc;
  ClipPtr clip = scene(0, 5);
  std::vector<DocumentChange> notices;
  std::vector<bool> modified;

  // The subscriptions come after `replace`, so loading the document is not among the recorded
  // notices. Both callbacks hold `this`, so a Fixture must stay where it was built.
  Fixture() {
    Document d;
    d.tracks["Video 1"].push_back(clip);
    doc.replace(std::move(d));
    doc.subscribe([this](const DocumentChange& c) { notices.push_back(c); });
    doc.subscribe_modified([this](bool m) { modified.push_back(m); });
  }
  // Returns what `edit` returns: true only if the record really changed. The record is written
  // through `e.clip`, which gives the edit the chance to keep the earlier state for undo.
  bool set(const char* key, Json value, EditOptions o = {}) {
    return doc.edit("set", [&](DocumentEdit& e) { e.clip(clip)[key] = value; }, o);
  }
};

}  // namespace

TEST(EditorDocument, UndoAndRedoSwapStateAndKeepRecordsIdentity) {
  Fixture f;
  // A copy by value is needed, since edits and undo change the record behind `f.clip` in place.
  const Json before = *f.clip;
  ClipPtr added;
  ASSERT_TRUE(f.doc.edit("two edits", [&](DocumentEdit& e) {
    e.clip(f.clip)["end_time"] = 9.0;
    added = scene(9, 12);
    e.track("Video 2").push_back(added);
  }));
  const Json after = *f.clip;

  ASSERT_TRUE(f.doc.undo());
  EXPECT_EQ(*f.clip, before);
  // The added clip is gone, but the track itself can still be looked up.
  EXPECT_TRUE(f.doc.tracks().find("Video 2")->empty());
  EXPECT_EQ(f.doc.tracks().find("Video 1")->front(), f.clip);  // the same record, not a copy

  ASSERT_TRUE(f.doc.redo());
  EXPECT_EQ(*f.clip, after);
  ASSERT_EQ(f.doc.tracks().find("Video 2")->size(), 1u);
  EXPECT_EQ(f.doc.tracks().find("Video 2")->front(), added);
  EXPECT_FALSE(f.doc.redo());
  EXPECT_EQ(f.doc.undo_text(), "two edits");
}

// Change is judged by comparing values, not by access. Writing the same text again, or asking for
// tracks and settings without altering them, must leave no undo step.
TEST(EditorDocument, AnEditThatChangesNothingLeavesNoStepAndNoNotice) {
  Fixture f;
  EXPECT_FALSE(f.set("text", "a"));
  EXPECT_FALSE(f.doc.edit("look only", [&](DocumentEdit& e) { e.tracks(); e.settings(); }));
  EXPECT_FALSE(f.doc.can_undo());
  EXPECT_TRUE(f.notices.empty());
  EXPECT_FALSE(f.doc.is_modified());
}

TEST(EditorDocument, LiveEditsOfOneFieldMergeUntilClosed) {
  Fixture f;
  // The last flag closes the merge once the edit is done. Both options have an empty merge key, so
  // what joins is decided by the field being edited.
  const EditOptions live{EditOrigin::Panel, "", true, false};
  const EditOptions commit{EditOrigin::Panel, "", true, true};
  f.set("text", "ab", live);
  f.set("text", "abc", live);
  f.set("text", "abcd", commit);  // the commit that ends typing joins it
  EXPECT_EQ(f.doc.undo_depth(), 1u);
  f.set("text", "abcde", live);  // closed: a step of its own
  EXPECT_EQ(f.doc.undo_depth(), 2u);
  f.set("end_time", 7.0, live);  // another field: another step
  EXPECT_EQ(f.doc.undo_depth(), 3u);

  // Two undos take back the end time and "abcde". The third takes back the whole merged run at
  // once, from "abcd" to "a".
  f.doc.undo();
  f.doc.undo();
  EXPECT_EQ(kr::text(*f.clip, "text"), "abcd");
  f.doc.undo();
  EXPECT_EQ(kr::text(*f.clip, "text"), "a");
}

// All edits with the key "drag 1" form one step, whichever clips and tracks they touch. For a clip
// that joins late, the state from before its first change has to be added to the open step, so
// that undo returns `other` to 6.0.
TEST(EditorDocument, ADragIsOneStepWhateverItTouchesOnTheWay) {
  Fixture f;
  const ClipPtr other = scene(6, 8);
  f.doc.edit("add", [&](DocumentEdit& e) { e.track("Video 1").push_back(other); });
  const EditOptions drag{EditOrigin::Timeline, "drag 1", false, false};
  for (int step = 1; step <= 5; ++step)
    f.doc.edit("move", [&](DocumentEdit& e) {
      e.clip(f.clip)["start_time"] = step * 1.0;
      if (step == 3) e.clip(other)["start_time"] = 20.0;  // joins the drag late
      if (step == 4) {
        // The move between tracks takes the pointer out of one list and puts the same one into the
        // other, so the record keeps its identity and the next step of the drag can go on using
        // it.
        auto& t = e.tracks();
        std::erase(t["Video 1"], f.clip);
        t["Video 2"].push_back(f.clip);
      }
    }, drag);
  // Ends the run, so a later edit with the same key would start a new step.
  f.doc.close_merge();
  // One step for adding `other`, one for the whole drag.
  EXPECT_EQ(f.doc.undo_depth(), 2u);
  f.doc.undo();
  EXPECT_EQ(start_time(*f.clip), 0.0);
  EXPECT_EQ(start_time(*other), 6.0);
  EXPECT_EQ(f.doc.tracks().track_holding(f.clip), "Video 1");
}

TEST(EditorDocument, HistoryKeepsTheNewestTwentyStepsAndANewEditDropsRedo) {
  Fixture f;
  for (int i = 1; i <= 25; ++i) f.set("end_time", 5.0 + i);
  int undone = 0;
  while (f.doc.undo()) ++undone;
  // The 25 edits set ends from 6 to 30. The five oldest steps are dropped, so 20 undos stop at 5 +
  // 5 = 10 and not at the original 5.
  EXPECT_EQ(undone, 20);
  EXPECT_EQ(end_time(*f.clip), 10.0);  // after the fifth edit

  // One redo puts one step back and the new edit adds a second, hence a depth of 2; the other redo
  // steps are discarded.
  f.doc.redo();
  f.set("text", "new");
  EXPECT_FALSE(f.doc.can_redo());
  EXPECT_EQ(f.doc.undo_depth(), 2u);
}

TEST(EditorDocument, ModifiedFollowsTheSavedState) {
  Fixture f;
  EXPECT_FALSE(f.doc.is_modified());
  f.set("text", "b");
  EXPECT_TRUE(f.doc.is_modified());
  f.doc.undo();
  EXPECT_FALSE(f.doc.is_modified());  // back where the file is
  f.doc.redo();
  f.doc.mark_saved();
  EXPECT_FALSE(f.doc.is_modified());

  // Live typing after a save starts a step of its own, so undo can reach the saved text.
  const EditOptions live{EditOrigin::Panel, "", true, false};
  f.set("text", "bc", live);
  f.set("text", "bcd", live);
  // One undo removes both live edits, "bcd" and "bc", and lands exactly on the saved "b".
  f.doc.undo();
  EXPECT_EQ(kr::text(*f.clip, "text"), "b");
  EXPECT_FALSE(f.doc.is_modified());

  // Undo past the saved state, then a new edit: the saved state can no longer be reached.
  f.doc.undo();
  f.set("text", "z");
  EXPECT_TRUE(f.doc.is_modified());
  // The saved text "b" was on the redo side, which the new edit dropped. Undoing everything ends
  // at "a", which is not what was saved, so the document stays modified.
  while (f.doc.undo()) {}
  EXPECT_TRUE(f.doc.is_modified());
  // Listeners are told only when the state flips. The edit to "z" and the undos after it leave it
  // true and add no entry.
  EXPECT_EQ(f.modified, (std::vector<bool>{true, false, true, false, true, false, true}));

  // The second argument marks the loaded document as unsaved from the start. The old history goes
  // in either case, because its steps belong to the replaced document.
  f.doc.replace(Document{}, true);  // restored work that was never saved
  EXPECT_TRUE(f.doc.is_modified());
  EXPECT_FALSE(f.doc.can_undo());
}

TEST(EditorDocument, NoticesSayWhatChangedAndWhy) {
  Fixture f;
  const ClipPtr sound = make_clip({{"id", "s"}, {"type", "audio"}, {"start_time", 0.0}, {"end_time", 1.0}});
  f.doc.edit("sound", [&](DocumentEdit& e) { e.track("Audio 1").push_back(sound); });
  f.set("text", "b", {EditOrigin::Panel});
  f.doc.edit("size", [&](DocumentEdit& e) { e.settings().out_w = 1280; });
  f.doc.edit("folder", [&](DocumentEdit& e) { e.settings().media_paths = {"/m/a.png"}; });
  f.doc.undo();

  // Four edits and one undo, a notice for each. The undo reverses the folder edit, so its notice
  // reports media too.
  ASSERT_EQ(f.notices.size(), 5u);
  const DocumentChange& add = f.notices[0];
  EXPECT_EQ(add.tracks, std::vector<std::string>{"Audio 1"});
  EXPECT_TRUE(add.audio);
  EXPECT_TRUE(add.structural());

  const DocumentChange& field = f.notices[1];
  EXPECT_EQ(field.origin, EditOrigin::Panel);
  EXPECT_TRUE(field.touches(f.clip));
  EXPECT_FALSE(field.touches(sound));
  EXPECT_FALSE(field.audio);
  // Changing a value inside a record is not structural; adding a clip to a track, as in the first
  // notice, is.
  EXPECT_FALSE(field.structural());

  EXPECT_TRUE(f.notices[2].settings);
  EXPECT_FALSE(f.notices[2].media);
  // The media list is kept in the settings but reported by its own flag, so a change to it does
  // not count as a settings change.
  EXPECT_TRUE(f.notices[3].media);
  EXPECT_FALSE(f.notices[3].settings);
  EXPECT_EQ(f.notices[4].cause, ChangeCause::Undo);
  EXPECT_TRUE(f.notices[4].media);
  EXPECT_TRUE(f.doc.settings().media_paths.empty());
}

TEST(EditorDocument, PureEditFunctionsRunInsideAnEdit) {
  Fixture f;
  const std::vector<ClipPtr> selected{f.clip};
  f.doc.edit("split", [&](DocumentEdit& e) {
    // `split_clips` writes to the records directly through their pointers. Asking the edit for
    // each clip beforehand lets it keep their earlier state; undo needs that to bring back the end
    // time.
    for (const auto& c : selected) e.clip(c);
    split_clips(e.tracks(), selected, 2.0);
  });
  ASSERT_EQ(f.doc.tracks().find("Video 1")->size(), 2u);
  // The original record keeps the first part, 0 to 2, and the rest becomes a second clip. Undo
  // must both remove that clip and lengthen this one again.
  EXPECT_EQ(end_time(*f.clip), 2.0);
  f.doc.undo();
  ASSERT_EQ(f.doc.tracks().find("Video 1")->size(), 1u);
  EXPECT_EQ(end_time(*f.clip), 5.0);
}
