// Delete, split, copy and paste on the track table.
#include <gtest/gtest.h>

#include "model/clip_edits.h"

using namespace kr;

namespace {

// An id is made only if the key is missing, so tests can pass "dup" or an empty id on purpose. The
// returned pointer is the very clip in the table: a change made through it is a change in the
// table.
ClipPtr add(TrackTable& t, const std::string& track, Json record) {
  if (!record.contains("id")) record["id"] = new_uuid4();
  auto c = make_clip(std::move(record));
  t[track].push_back(c);
  return c;
}

// A clip that is on no track gives "(none)", which shows up as a readable mismatch instead of an
// exception on an empty optional.
std::string track_of(const TrackTable& t, const ClipPtr& c) { return t.track_holding(c).value_or("(none)"); }

}  // namespace

TEST(ClipSplit, MediaStaysContinuousAcrossTheCut) {
  // The right piece must start in the medium where the left one stops: offset plus seconds played
  // times speed. At x2.0 that is 2.0 + 1.5 * 2 = 5.0. A missing, empty or unreadable speed counts
  // as 1, and for sound it is ignored, so x3.0 still gives 0 + 2 = 2.
  struct Case {
    const char* what;
    const char* type;
    Json speed;  // null: no key
    double offset, cut_after, right_offset;
  } cases[] = {
      {"movie at x2.0", "movie", "x2.0", 2.0, 1.5, 5.0},
      {"movie without speed", "movie", nullptr, 0.0, 1.0, 1.0},
      {"unreadable speed counts as 1", "movie", "fast", 1.0, 2.0, 3.0},
      {"empty speed counts as 1", "movie", "", 0.5, 0.5, 1.0},
      {"sound ignores a speed", "audio", "x3.0", 0.0, 2.0, 2.0},
  };
  for (const auto& c : cases) {
    // "custom" stands for a key the program does not know. It must reach the right piece, or
    // splitting would lose data from a project.
    Json rec{{"id", "a"}, {"type", c.type},          {"start_time", 10.0},
             {"end_time", 15.0}, {"media_offset", c.offset}, {"transition_in", "crossfade"},
             {"transition_out", "crossfade"}, {"custom", 7}};
    // A null in the table means that the record has no such key, which is not the same as a key
    // holding null.
    if (!c.speed.is_null()) rec["speed"] = c.speed;
    // split_clip shortens its argument in place to become the left piece and returns the right
    // one, so it gets a copy here.
    Json left = rec;
    ClipPtr right = split_clip(left, 10.0 + c.cut_after);
    ASSERT_TRUE(right) << c.what;
    EXPECT_DOUBLE_EQ(end_time(left), 10.0 + c.cut_after) << c.what;
    EXPECT_DOUBLE_EQ(start_time(*right), 10.0 + c.cut_after) << c.what;
    EXPECT_DOUBLE_EQ(end_time(*right), 15.0) << c.what;
    // The default of -1 is no possible result in this table, so a missing key cannot pass for an
    // offset of 0.
    EXPECT_DOUBLE_EQ(num(*right, "media_offset", -1), c.right_offset) << c.what;
    EXPECT_DOUBLE_EQ(num(left, "media_offset", -1), c.offset) << c.what;
    // The outer transitions stay; the cut has none.
    EXPECT_EQ(left["transition_in"], "crossfade") << c.what;
    EXPECT_TRUE(left["transition_out"].is_null()) << c.what;
    EXPECT_TRUE((*right)["transition_in"].is_null()) << c.what;
    EXPECT_EQ((*right)["transition_out"], "crossfade") << c.what;
    // The right piece needs an id of its own, since deleting works by id and would otherwise take
    // both pieces. 36 is the length of a UUID in text form: 32 hex digits and four hyphens.
    EXPECT_NE(id_of(*right), "a");
    EXPECT_EQ(id_of(*right).size(), 36u);
    EXPECT_EQ((*right)["custom"], 7);
  }
}

TEST(ClipSplit, SoundLosesItsFadesOnlyAtTheCut) {
  Json sound{{"id", "s"}, {"type", "audio"}, {"start_time", 0.0}, {"end_time", 6.0},
             {"fade_in", 1.0}, {"fade_out", 2.0}};
  ClipPtr right = split_clip(sound, 3.0);
  ASSERT_TRUE(right);
  EXPECT_EQ(num(sound, "fade_in", -1), 1.0);
  // The fades at the cut are set to 0 and not removed, as the default of -1 would show a missing
  // key. Kept fades would make the sound dip in the middle, where it should run on.
  EXPECT_EQ(num(sound, "fade_out", -1), 0.0);
  EXPECT_EQ(num(*right, "fade_in", -1), 0.0);
  EXPECT_EQ(num(*right, "fade_out", -1), 2.0);
}

TEST(ClipSplit, StillsCaptionsAndShapesKeepEveryKeyOnBothPieces) {
  // These types are not treated like movies and sound: even transition_out stays on the left piece
  // and the fades stay on both, so each piece looks like the whole clip did.
  for (const char* type : {"video", "text", "shape"}) {
    Json rec{{"id", "v"}, {"type", type},          {"start_time", 0.0},
             {"end_time", 4.0}, {"fade_in", 0.5}, {"fade_out", 0.5},
             {"transition_out", "crossfade"}, {"rect", {0, 0, 10, 10}}, {"rect_end", {5, 5, 10, 10}}};
    Json left = rec;
    ClipPtr right = split_clip(left, 1.0);
    ASSERT_TRUE(right) << type;
    for (const char* key : {"fade_in", "fade_out", "transition_out", "rect", "rect_end"}) {
      EXPECT_EQ(left[key], rec[key]) << type << " " << key;
      EXPECT_EQ((*right)[key], rec[key]) << type << " " << key;
    }
    // These types have no position in a medium, so a split must not invent one.
    EXPECT_FALSE(right->contains("media_offset")) << type;
  }
}

TEST(ClipSplit, RefusesCutsWithinATenthOfASecondOfAnEnd) {
  // The clip runs from 2.0 to 6.0, and a cut has to lie more than 0.1 inside both ends: 2.1 and
  // 5.9 are refused, 2.11 and 5.89 pass. Times outside the clip fall under the same test.
  struct Case {
    double t;
    bool splits;
  } cases[] = {{2.05, false}, {2.1, false}, {2.11, true}, {4.0, true},
               {5.89, true},  {5.9, false}, {6.0, false}, {1.0, false}, {9.0, false}};
  for (const auto& c : cases) {
    Json clip{{"id", "x"}, {"type", "video"}, {"start_time", 2.0}, {"end_time", 6.0}};
    EXPECT_EQ(split_clip(clip, c.t) != nullptr, c.splits) << c.t;
    // A refused cut must leave the clip at its full length, not shorten it and then return null.
    EXPECT_DOUBLE_EQ(end_time(clip), c.splits ? c.t : 6.0) << c.t;
  }
}

TEST(ClipSplit, SelectionTakesTheRightPiecesInSelectionOrder) {
  auto t = TrackTable::standard();
  // This clip ends at 2.0, before the cut at 3.0. It is not split but stays in the selection as it
  // is.
  auto outside = add(t, "Video 1", {{"type", "video"}, {"start_time", 0.0}, {"end_time", 2.0}});
  auto sound = add(t, "Audio 2", {{"type", "audio"}, {"start_time", 1.0}, {"end_time", 9.0}});
  auto caption = add(t, "Text 1", {{"type", "text"}, {"start_time", 2.0}, {"end_time", 5.0}});
  // A second caption on the track tells apart a right piece added at the end from one inserted
  // next to its left piece.
  add(t, "Text 1", {{"type", "text"}, {"start_time", 6.0}, {"end_time", 7.0}});
  // It spans the cut and could be split, so the only thing that rules it out is that it is on no
  // track.
  auto gone = make_clip({{"id", "gone"}, {"type", "video"}, {"start_time", 0.0}, {"end_time", 9.0}});

  // The selection goes in as caption, outside, gone, sound and comes out as right caption,
  // outside, right sound. The clip between them drops out without changing the order of the
  // others.
  SplitOutcome out = split_clips(t, {caption, outside, gone, sound}, 3.0);
  EXPECT_EQ(out.split, 2);
  EXPECT_TRUE(out.audio_changed);
  ASSERT_EQ(out.selection.size(), 3u);  // the clip that left the table is not kept
  EXPECT_EQ(out.selection[1], outside);
  // Right pieces go to the end of their clip's track.
  EXPECT_EQ(t["Text 1"].size(), 3u);
  EXPECT_EQ(t["Text 1"].back(), out.selection[0]);
  EXPECT_EQ(t["Audio 2"].back(), out.selection[2]);
  EXPECT_DOUBLE_EQ(start_time(*out.selection[2]), 3.0);
  // The clip outside the table must not be shortened either.
  EXPECT_DOUBLE_EQ(end_time(*gone), 9.0);

  // With nothing to cut, the count of 0 tells a caller that the table did not change.
  EXPECT_EQ(split_clips(t, {outside}, 3.0).split, 0);
}

TEST(ClipDelete, RemovesEveryRecordWithTheIdFromItsTrack) {
  auto t = TrackTable::standard();
  auto a = add(t, "Video 3", {{"id", "dup"}, {"type", "video"}, {"start_time", 0.0}, {"end_time", 1.0}});
  add(t, "Video 3", {{"id", "dup"}, {"type", "video"}, {"start_time", 2.0}, {"end_time", 3.0}});
  // The same id on another track. The table reaches Video 3 before Video 1, and deletion stops at
  // the first track that holds the id.
  auto elsewhere = add(t, "Video 1", {{"id", "dup"}, {"type", "video"}, {"start_time", 4.0}, {"end_time", 5.0}});
  auto sound = add(t, "Audio 1", {{"type", "audio"}, {"start_time", 0.0}, {"end_time", 1.0}});
  auto keep = add(t, "Audio 1", {{"type", "audio"}, {"start_time", 1.0}, {"end_time", 2.0}});
  auto gone = make_clip({{"id", "gone"}, {"type", "audio"}});

  DeleteOutcome out = delete_clips(t, {a, gone});
  // The count is of selected clips that were found, not of records: two records left Video 3, but
  // the result is 1.
  EXPECT_EQ(out.removed, 1);
  // The selection held an audio clip too, but it was not in the table, so no sound changed.
  EXPECT_FALSE(out.audio_changed);
  EXPECT_TRUE(t["Video 3"].empty());
  EXPECT_EQ(t["Video 1"].front(), elsewhere);  // only the first track holding the id

  out = delete_clips(t, {sound});
  EXPECT_TRUE(out.audio_changed);
  EXPECT_EQ(t["Audio 1"], std::vector<ClipPtr>{keep});
}

TEST(ClipDelete, RecordsWithoutIdGoOneAtATime) {
  auto t = TrackTable::standard();
  // Both records have an empty id, so matching by id would remove the two together. The selected
  // one must be told apart by being the same object.
  auto first = add(t, "Text 1", {{"id", ""}, {"type", "text"}});
  auto second = add(t, "Text 1", {{"id", ""}, {"type", "text"}});
  EXPECT_EQ(delete_clips(t, {second}).removed, 1);
  EXPECT_EQ(t["Text 1"], std::vector<ClipPtr>{first});
}

TEST(ClipCopy, DeepCopiesMarkedWithTheirTrackInSelectionOrder) {
  auto t = TrackTable::standard();
  auto a = add(t, "Video 2", {{"type", "video"}, {"start_time", 1.0}, {"end_time", 2.0}});
  auto b = add(t, "Text 3", {{"type", "text"}, {"start_time", 0.0}, {"end_time", 2.0}});
  auto gone = make_clip({{"id", "gone"}, {"type", "video"}});
  // The order is that of the selection, b before a, and not that of the tracks or times. The clip
  // on no track is skipped, as it has no track to be marked with.
  auto board = copy_clips(t, {b, gone, a});
  ASSERT_EQ(board.size(), 2u);
  EXPECT_EQ(text(*board[0], ORIG_TRACK_KEY), "Text 3");
  EXPECT_EQ(text(*board[1], ORIG_TRACK_KEY), "Video 2");
  // Copying keeps the id; a new one is given only when pasting.
  EXPECT_EQ(id_of(*board[1]), id_of(*a));
  (*a)["start_time"] = 50.0;
  // The original was moved to 50.0 after copying, so a clipboard that shared the clip would show
  // 50.0 here.
  EXPECT_DOUBLE_EQ(start_time(*board[1]), 1.0);
  // The track mark belongs to the copy. On the original it would end up in the table and so in the
  // project's own records.
  EXPECT_FALSE(a->contains(ORIG_TRACK_KEY));
}

namespace {

// A table and the layer choice of each category, both new for every test so that pasted clips do
// not carry over.
struct PasteFixture {
  TrackTable t = TrackTable::standard();
  std::map<std::string, std::string> layers{
      {"Video", "Video 1"}, {"Audio", "Audio 1"}, {"Text", "Text 1"}, {"Shape", "Shape 1"}};

  // Puts the clips on their tracks first and then copies them, so the marks come from copy_clips
  // itself. The originals stay in the table beside whatever is pasted later.
  std::vector<ClipPtr> board(std::vector<std::pair<std::string, Json>> clips) {
    std::vector<ClipPtr> sel;
    for (auto& [track, rec] : clips) sel.push_back(add(t, track, std::move(rec)));
    return copy_clips(t, sel);
  }
  // Looks each pasted clip up in the table instead of trusting a stored name, so a clip that was
  // reported but never added shows as "(none)".
  std::vector<std::string> tracks_of(const PasteOutcome& out) const {
    std::vector<std::string> names;
    for (const auto& c : out.pasted) names.push_back(track_of(t, c));
    return names;
  }
};

Json scene(double start, double end) { return {{"type", "video"}, {"start_time", start}, {"end_time", end}}; }

}  // namespace

TEST(ClipPaste, TargetRowOrLayerChoiceShiftsTheCategoryAndClamps) {
  using Names = std::vector<std::string>;
  // Every track moves by the distance from the base to the target, and the result is held within
  // the three tracks. With base Video 2 and target Video 1 the shift is -1: Video 3 goes to 2 and
  // Video 2 to 1. With Video 3 chosen it is +1, and the copy from Video 3 has nowhere higher to
  // go. A row of another category is ignored in favour of the layer choice, and an unknown choice
  // acts like Video 1.
  struct Case {
    const char* what;
    std::optional<std::string> target;
    std::string video_layer;
    Names expected;
  } cases[] = {
      {"onto the Video 1 row", "Video 1", "Video 3", {"Video 2", "Video 1"}},
      {"Ctrl+V with Video 3 chosen", std::nullopt, "Video 3", {"Video 3", "Video 3"}},
      {"Ctrl+V with Video 2 chosen", std::nullopt, "Video 2", {"Video 3", "Video 2"}},
      {"a row of another category", "Text 2", "Video 1", {"Video 2", "Video 1"}},
      {"an unknown layer choice", std::nullopt, "Video 9", {"Video 2", "Video 1"}},
  };
  // Copied from Video 3 first, then Video 2: the base is the lower one, Video 2.
  for (const auto& c : cases) {
    PasteFixture f;
    auto clipboard = f.board({{"Video 3", scene(4.0, 5.0)}, {"Video 2", scene(2.0, 3.0)}});
    f.layers["Video"] = c.video_layer;
    PasteOutcome out = paste_clips(f.t, clipboard, 10.0, c.target, f.layers);
    EXPECT_EQ(f.tracks_of(out), c.expected) << c.what;
  }
}

TEST(ClipPaste, KeepsTimeDistancesFromThePlayheadAndRenewsEachCopy) {
  PasteFixture f;
  auto clipboard = f.board({{"Text 2", {{"type", "text"}, {"start_time", 7.0}, {"end_time", 9.5}}},
                            {"Video 1", {{"type", "movie"}, {"start_time", 5.0}, {"end_time", 6.0},
                                         {"transition_in", "crossfade"}, {"extra", "kept"}}},
                            {"Audio 3", {{"type", "audio"}, {"start_time", 5.5}, {"end_time", 8.0}}}});
  // The earliest start on the whole clipboard is 5.0, so with the playhead at 20.0 every copy
  // moves by +15: 7.0 becomes 22.0, 5.5 becomes 20.5, and the lengths stay.
  PasteOutcome out = paste_clips(f.t, clipboard, 20.0, std::nullopt, f.layers);
  ASSERT_EQ(out.pasted.size(), 3u);
  EXPECT_TRUE(out.audio_changed);
  const Json& caption = *out.pasted[0];
  const Json& movie = *out.pasted[1];
  EXPECT_DOUBLE_EQ(start_time(caption), 22.0);
  EXPECT_DOUBLE_EQ(end_time(caption), 24.5);
  EXPECT_DOUBLE_EQ(start_time(movie), 20.0);  // the earliest lands on the playhead
  EXPECT_DOUBLE_EQ(end_time(movie), 21.0);
  EXPECT_DOUBLE_EQ(start_time(*out.pasted[2]), 20.5);
  // movie is const, and operator[] on a const object needs the key to exist. Pasting therefore has
  // to store both keys as null, even transition_out, which the record never had.
  EXPECT_TRUE(movie["transition_in"].is_null());
  EXPECT_TRUE(movie["transition_out"].is_null());
  EXPECT_FALSE(caption.contains("transition_in"));  // only scenes lose transitions
  EXPECT_EQ(movie["extra"], "kept");
  // Each category keeps its arrangement relative to the panel's choice: one track
  // each, so they go to the chosen tracks.
  EXPECT_EQ(f.tracks_of(out), (std::vector<std::string>{"Text 1", "Video 1", "Audio 1"}));
  for (const auto& c : out.pasted) {
    // The mark is only for the clipboard and must not get into the table. The new id keeps a copy
    // apart from its original, which is still on its track.
    EXPECT_FALSE(c->contains(ORIG_TRACK_KEY));
    EXPECT_EQ(id_of(*c).size(), 36u);
    EXPECT_NE(id_of(*c), id_of(*clipboard[0]));
  }
  // The clipboard itself is untouched and can be pasted again.
  EXPECT_EQ(text(*clipboard[0], ORIG_TRACK_KEY), "Text 2");
  // A second paste from the same clipboard gets new ids again, so the two sets can be edited and
  // deleted independently.
  PasteOutcome again = paste_clips(f.t, clipboard, 0.0, std::nullopt, f.layers);
  EXPECT_NE(id_of(*again.pasted[0]), id_of(*out.pasted[0]));
}

TEST(ClipPaste, CopiesFromOtherTracksKeepThemOrFallBackToTheFirstTrack) {
  PasteFixture f;
  // operator[] creates the missing track, empty, beside the standard ones.
  f.t["Video Extra"];  // a track carried in from a project file
  auto clipboard = f.board({{"Video Extra", scene(0.0, 1.0)}, {"Video 2", scene(0.0, 1.0)}});
  Json lost = scene(0.0, 1.0);
  lost["id"] = "lost";
  // The mark names a track that the table does not have, as when the track has gone since copying.
  // The clip after it has no mark at all; both have to land on the first track of their category.
  lost[ORIG_TRACK_KEY] = "Gone Track";
  clipboard.push_back(make_clip(lost));
  Json unmarked = scene(0.0, 1.0);
  unmarked["id"] = "unmarked";
  clipboard.push_back(make_clip(unmarked));

  PasteOutcome out = paste_clips(f.t, clipboard, 0.0, std::nullopt, f.layers);
  // The base stays the first copy's track (not one of the three), so position 0 is
  // assumed for it: Video 2 shifts by 0 - 0.
  EXPECT_EQ(f.tracks_of(out), (std::vector<std::string>{"Video Extra", "Video 2", "Video 1", "Video 1"}));
}

TEST(ClipPaste, EmptyClipboardChangesNothing) {
  PasteFixture f;
  // With nothing to paste there is no earliest start and no base track to work from, so the call
  // must return before it looks for either, even with a target row given.
  PasteOutcome out = paste_clips(f.t, {}, 3.0, std::string("Video 1"), f.layers);
  EXPECT_TRUE(out.pasted.empty());
  EXPECT_EQ(f.t.clip_count(), 0u);
}
