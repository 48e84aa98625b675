/*
 * Holds the edited document together with its undo history and tells observers what changed. An
 * edit runs a callback on the live data through a DocumentEdit, which copies the old state of each
 * thing before handing out a writable reference. What really changed becomes a Step that is either
 * merged into the newest one or pushed. Steps before index_ are applied and those from index_ on
 * can be redone, while saved_index_ marks the position that matches the saved file. Undo and redo
 * swap a step's stored state with the live one, so steps must be applied strictly in history
 * order.
 */
#include "model/editor_document.h"

#include <algorithm>
#include <set>
#include <utility>

#include "model/vocabulary.h"

namespace kr {

// One undoable step: for everything it touched, the state on the other side of it. While
// the step is applied that is the state before it; undo swaps it in and keeps the state
// after it in its place, ready for redo.
struct DocumentEdit::Step {
  std::string text;
  // Compared only between steps that are not merged by fields.
  std::string merge_key;
  // For steps merged by what changed: each record's changed keys.
  std::vector<std::pair<const Json*, std::set<std::string>>> changed_fields;
  bool by_fields = false;
  EditOrigin origin = EditOrigin::Command;
  // A closed step takes no further merges; the close option, close_merge and undo set this.
  bool closed = false;
  // Each live record with its other state. Holding the pointer keeps a deleted clip's record
  // alive, so undo can bring it back and the addresses used as keys in clip_at stay unique.
  std::vector<std::pair<ClipPtr, Json>> clips;
  std::unordered_map<const Json*, std::size_t> clip_at;
  // Track names with their other list of pointers; the contents of the clips are covered by
  // `clips` alone.
  std::vector<std::pair<std::string, std::vector<ClipPtr>>> lists;
  std::optional<ProjectSettings> settings;
  bool settings_changed = false;
  bool media_changed = false;
  bool audio_changed = false;

  bool empty() const { return clips.empty() && lists.empty() && !settings; }
  bool has_list(const std::string& name) const {
    return std::any_of(lists.begin(), lists.end(), [&](const auto& l) { return l.first == name; });
  }
};

namespace {

bool same_media(const ProjectSettings& a, const ProjectSettings& b) {
  return a.media_folder_path == b.media_folder_path && a.media_paths == b.media_paths;
}

// Takes `a` by value so that the media fields can be evened out in the copy. The comparison then
// covers every other setting, including ones added later.
bool same_apart_from_media(ProjectSettings a, const ProjectSettings& b) {
  a.media_folder_path = b.media_folder_path;
  a.media_paths = b.media_paths;
  return a == b;
}

bool is_audio_track(const std::string& name) {
  return get_track_category(name) == vocab::category_word(vocab::TrackCategory::Audio);
}

// The keys whose values differ between two states of one record.
std::set<std::string> changed_keys(const Json& a, const Json& b) {
  // A state that is not an object has no keys to compare, so "*" stands for the record as a whole.
  if (!a.is_object() || !b.is_object()) return {"*"};
  std::set<std::string> keys;
  // The first pass finds changed and removed keys, the second added ones: from {x:1, y:2} to {x:1,
  // z:3} the result is y and z.
  for (const auto& [k, v] : a.items())
    if (!b.contains(k) || b[k] != v) keys.insert(k);
  for (const auto& [k, v] : b.items())
    if (!a.contains(k)) keys.insert(k);
  return keys;
}

}  // namespace

// Clips are compared by identity, not content. After a replacement every non-null clip counts as
// touched; a change to a track's list alone does not touch the clips on it.
bool DocumentChange::touches(const ClipPtr& clip) const {
  if (!clip) return false;
  return replaced() || std::find(clips.begin(), clips.end(), clip) != clips.end();
}

// ---- DocumentEdit ---------------------------------------------------------------------

void DocumentEdit::note_clip(const ClipPtr& clip) {
  // Only the first request copies the record. A second copy would already contain this edit's own
  // writes, and undo would stop halfway.
  if (step_.clip_at.count(clip.get())) return;
  step_.clip_at.emplace(clip.get(), step_.clips.size());
  step_.clips.emplace_back(clip, *clip);
}

void DocumentEdit::note_track(const std::string& name) {
  if (step_.has_list(name)) return;
  step_.lists.emplace_back(name, doc_.data_.tracks[name]);
}

// A write to a clip becomes undoable only if the clip was requested here first, since edit() looks
// at noted records alone.
Json& DocumentEdit::clip(const ClipPtr& clip) {
  note_clip(clip);
  return *clip;
}

std::vector<ClipPtr>& DocumentEdit::track(std::string_view name) {
  note_track(std::string(name));
  return doc_.data_.tracks[name];
}

TrackTable& DocumentEdit::tracks() {
  // The caller may alter any list, so all of them are noted; edit() drops those that end up equal.
  for (const Track& t : doc_.data_.tracks.tracks()) note_track(t.name);
  return doc_.data_.tracks;
}

ProjectSettings& DocumentEdit::settings() {
  if (!step_.settings) step_.settings = doc_.data_.settings;
  return doc_.data_.settings;
}

const TrackTable& DocumentEdit::current_tracks() const { return doc_.data_.tracks; }

// ---- EditorDocument -------------------------------------------------------------------

EditorDocument::EditorDocument(std::size_t max_depth) : max_depth_(max_depth) {}
// Defined here because destroying the steps needs the full definition of Step, which this source
// file holds.
EditorDocument::~EditorDocument() = default;

// The callback writes directly to the live document. When nothing differs afterwards the result is
// false, no step is stored and no observer is called.
bool EditorDocument::edit(const std::string& text, const std::function<void(DocumentEdit&)>& fn,
                          const EditOptions& options) {
  const bool was_modified = is_modified();
  auto step = std::make_unique<Step>();
  step->text = text;
  step->origin = options.origin;
  DocumentEdit e(*this, *step);
  fn(e);

  // What was asked for but did not change is no part of the step.
  std::erase_if(step->clips, [](const auto& c) { return *c.first == c.second; });
  std::erase_if(step->lists, [this](const auto& l) { return *data_.tracks.find(l.first) == l.second; });
  if (step->settings && *step->settings == data_.settings) step->settings.reset();
  if (step->empty()) return false;

  // Rebuilt because the erasing above shifts positions and drops clips: if B of A, B, C did not
  // change, C moves from 2 to 1. A leftover entry for B would make a later merge skip saving B's
  // old state.
  step->clip_at.clear();
  for (std::size_t i = 0; i < step->clips.size(); ++i) step->clip_at.emplace(step->clips[i].first.get(), i);
  // Both states are checked, so a record that turns into or out of audio counts too.
  for (const auto& [clip, before] : step->clips)
    if (type_of(*clip) == vocab::KIND_AUDIO || type_of(before) == vocab::KIND_AUDIO) step->audio_changed = true;
  for (const auto& [name, list] : step->lists)
    if (is_audio_track(name)) step->audio_changed = true;
  if (step->settings) {
    step->media_changed = !same_media(*step->settings, data_.settings);
    step->settings_changed = !same_apart_from_media(*step->settings, data_.settings);
  }

  step->merge_key = options.merge_key;
  step->by_fields = options.merge_by_fields && step->lists.empty() && !step->settings;
  if (step->by_fields)
    for (const auto& [clip, before] : step->clips) step->changed_fields.emplace_back(clip.get(), changed_keys(before, *clip));

  // Taken before the merge or push, which move the step's contents away. Observers thus hear of
  // this edit alone, not of the whole merged step.
  DocumentChange change = change_of(*step, ChangeCause::Edit);
  if (Step* top = open_step_for(options); top && continues(*top, *step)) {
    // The open step's older state wins and only newly touched items are added. If a value goes
    // from 1 to 2 and then to 3 in merged edits, the step keeps 1, and a single undo returns
    // there.
    for (auto& [clip, before] : step->clips) {
      if (top->clip_at.count(clip.get())) continue;
      top->clip_at.emplace(clip.get(), top->clips.size());
      top->clips.emplace_back(clip, std::move(before));
    }
    for (auto& l : step->lists)
      if (!top->has_list(l.first)) top->lists.push_back(std::move(l));
    if (!top->settings) top->settings = std::move(step->settings);
    top->settings_changed |= step->settings_changed;
    top->media_changed |= step->media_changed;
    top->audio_changed |= step->audio_changed;
    top->closed = options.close;
  } else {
    step->closed = options.close;
    push(std::move(step));
  }
  notify(change);
  notify_modified(was_modified);
  return true;
}

// Whether `step` carries on the open step `top`. Edits merged by what changed carry on
// while they change the same records and no key the step has not changed already (the
// first write of a field may also have filled in keys the record lacked).
bool EditorDocument::continues(const Step& top, const Step& step) {
  if (top.by_fields != step.by_fields) return false;
  if (!step.by_fields) return top.merge_key == step.merge_key;
  if (top.changed_fields.size() != step.changed_fields.size()) return false;
  // Records are compared by position, so the same clips noted in another order start a new step.
  // std::includes needs sorted ranges, which std::set provides. If the first edit changed x and
  // scale, one that changes x carries on, but one that changes flip_x does not.
  for (std::size_t i = 0; i < step.changed_fields.size(); ++i) {
    const auto& [record, keys] = step.changed_fields[i];
    const auto& [top_record, top_keys] = top.changed_fields[i];
    if (record != top_record || !std::includes(top_keys.begin(), top_keys.end(), keys.begin(), keys.end())) return false;
  }
  return true;
}

EditorDocument::Step* EditorDocument::open_step_for(const EditOptions& options) {
  if (options.merge_key.empty() && !options.merge_by_fields) return nullptr;
  // Only the newest step can grow, and only while nothing has been undone; otherwise the new edit
  // has to discard the redo steps through push.
  if (index_ == 0 || index_ != steps_.size()) return nullptr;
  // The saved state stays reachable by undo: a step that reached it takes no more.
  if (saved_index_ == index_) return nullptr;
  Step* top = steps_.back().get();
  return top->closed ? nullptr : top;
}

void EditorDocument::close_merge() {
  if (index_ > 0 && index_ == steps_.size()) steps_.back()->closed = true;
}

void EditorDocument::push(std::unique_ptr<Step> step) {
  if (index_ < steps_.size()) {
    steps_.erase(steps_.begin() + static_cast<std::ptrdiff_t>(index_), steps_.end());
    // A saved state among the discarded steps can no longer be reached. With five steps, index_ 3
    // and a save at 5 the mark is cleared; a save at 3 stays valid.
    if (saved_index_ && *saved_index_ > index_) saved_index_.reset();
  }
  steps_.push_back(std::move(step));
  ++index_;
  while (steps_.size() > max_depth_) {
    steps_.erase(steps_.begin());
    --index_;
    // Dropping the oldest step moves every position down by one. A saved position of 0 lay before
    // that step and is lost, so the document counts as modified until the next save.
    if (saved_index_) saved_index_ = *saved_index_ == 0 ? std::nullopt : std::optional(*saved_index_ - 1);
  }
}

// Swapping makes the same code serve undo and redo. Records are exchanged in place, so a ClipPtr
// held elsewhere still refers to the same clip.
void EditorDocument::apply(Step& step) {
  for (auto& [clip, other] : step.clips) std::swap(*clip, other);
  for (auto& [name, other] : step.lists) std::swap(data_.tracks[name], other);
  if (step.settings) std::swap(data_.settings, *step.settings);
}

bool EditorDocument::undo() {
  if (!can_undo()) return false;
  const bool was_modified = is_modified();
  Step& step = *steps_[index_ - 1];
  apply(step);
  // Keeps a later edit from merging into this step once it has been redone.
  step.closed = true;
  --index_;
  notify(change_of(step, ChangeCause::Undo));
  notify_modified(was_modified);
  return true;
}

bool EditorDocument::redo() {
  if (!can_redo()) return false;
  const bool was_modified = is_modified();
  Step& step = *steps_[index_];
  apply(step);
  ++index_;
  notify(change_of(step, ChangeCause::Redo));
  notify_modified(was_modified);
  return true;
}

std::string EditorDocument::undo_text() const { return can_undo() ? steps_[index_ - 1]->text : std::string(); }
std::string EditorDocument::redo_text() const { return can_redo() ? steps_[index_]->text : std::string(); }

DocumentChange EditorDocument::change_of(const Step& step, ChangeCause cause) const {
  DocumentChange c;
  c.cause = cause;
  // Undo and redo report Command whatever origin the step had.
  c.origin = cause == ChangeCause::Edit ? step.origin : EditOrigin::Command;
  for (const auto& entry : step.clips) c.clips.push_back(entry.first);
  for (const auto& entry : step.lists) c.tracks.push_back(entry.first);
  c.settings = step.settings_changed;
  c.media = step.media_changed;
  c.audio = step.audio_changed;
  return c;
}

void EditorDocument::replace(Document doc, bool modified) {
  const bool was_modified = is_modified();
  data_ = std::move(doc);
  data_.tracks.add_missing_standard_tracks();
  steps_.clear();
  index_ = 0;
  // Position 0 with an empty history means unmodified; an empty mark means modified until
  // mark_saved is called.
  saved_index_ = modified ? std::nullopt : std::optional<std::size_t>(0);
  DocumentChange c;
  c.cause = ChangeCause::Replace;
  for (const Track& t : data_.tracks.tracks()) c.tracks.push_back(t.name);
  c.settings = c.media = c.audio = true;
  notify(c);
  notify_modified(was_modified);
}

void EditorDocument::mark_saved() {
  const bool was_modified = is_modified();
  saved_index_ = index_;
  notify_modified(was_modified);
}

// An empty saved_index_ equals no position, so it reads as modified. Undoing or redoing back to
// the saved position makes the document unmodified again.
bool EditorDocument::is_modified() const { return saved_index_ != index_; }

void EditorDocument::notify(const DocumentChange& change) {
  for (std::size_t i = 0; i < observers_.size(); ++i) observers_[i](change);
}

// Callers pass the state from before their change, so these observers hear only of a switch
// between modified and unmodified.
void EditorDocument::notify_modified(bool was_modified) {
  const bool now = is_modified();
  if (now == was_modified) return;
  for (std::size_t i = 0; i < modified_observers_.size(); ++i) modified_observers_[i](now);
}

}  // namespace kr
