#pragma once
// The document the editor edits: the project's tracks, settings and media list, changed
// only through edits that can be undone and redone. Each change is announced to whoever
// listens, saying what it touched, and the document knows whether it still matches the
// file it was last saved to or opened from.
//
// An edit records, before it changes anything, the records and track lists it is about to
// change; undo and redo swap those with the live ones. A step therefore costs what it
// touched, never a copy of the whole table, and the records keep their identity, so a
// selection that points at a record stays valid across undo and redo.
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "model/document.h"

namespace kr {

// Who made an edit: a view does not refill itself from its own edits.
enum class EditOrigin { Command, Panel, Timeline, Preview, SourceCanvas };

enum class ChangeCause { Edit, Undo, Redo, Replace };

struct DocumentChange {
  ChangeCause cause = ChangeCause::Edit;
  EditOrigin origin = EditOrigin::Command;
  std::vector<ClipPtr> clips;       // records whose content changed
  std::vector<std::string> tracks;  // tracks whose list of clips changed
  bool settings = false;            // output size, background, base name, waveform, ...
  bool media = false;               // media folder or media list
  bool audio = false;               // sound on the timeline changed: the mixdown is stale

  bool replaced() const { return cause == ChangeCause::Replace; }
  bool touches(const ClipPtr& clip) const;
  // Clips may have come or gone.
  bool structural() const { return replaced() || !tracks.empty(); }
};

class EditorDocument;

// The one way to change a document. Ask for each thing before changing it; what was asked
// for and is unchanged at the end costs nothing.
class DocumentEdit {
 public:
  // The record is about to change; its content now is what undo brings back.
  Json& clip(const ClipPtr& clip);
  // The track's list of clips is about to change (clips added, removed or reordered).
  std::vector<ClipPtr>& track(std::string_view name);
  // Any track's list may change (moves across tracks, pastes).
  TrackTable& tracks();
  // Project settings, media folder and media list.
  ProjectSettings& settings();

  const TrackTable& current_tracks() const;

 private:
  friend class EditorDocument;
  struct Step;
  DocumentEdit(EditorDocument& doc, Step& step) : doc_(doc), step_(step) {}
  void note_clip(const ClipPtr& clip);
  void note_track(const std::string& name);

  EditorDocument& doc_;
  Step& step_;
  std::vector<ClipPtr> touched_clips_;
  std::vector<std::string> touched_tracks_;
  bool touched_settings_ = false;
};

struct EditOptions {
  EditOrigin origin = EditOrigin::Command;
  // Consecutive edits with the same non-empty key become one step (typing in a field, the
  // motions of one drag) until the step is closed.
  std::string merge_key;
  // Merge by what changed: edits of the same records that change no key the open step has
  // not changed already carry it on, so live edits of one field of one clip merge and an
  // edit of another field does not.
  bool merge_by_fields = false;
  // The step takes no further merges (a committing change).
  bool close = false;
};

class EditorDocument {
 public:
  static constexpr std::size_t MAX_UNDO = 20;
  using Observer = std::function<void(const DocumentChange&)>;

  explicit EditorDocument(std::size_t max_depth = MAX_UNDO);
  ~EditorDocument();
  EditorDocument(const EditorDocument&) = delete;
  EditorDocument& operator=(const EditorDocument&) = delete;

  const Document& data() const { return data_; }
  const TrackTable& tracks() const { return data_.tracks; }
  const ProjectSettings& settings() const { return data_.settings; }
  // A private deep copy (the export renders from one).
  Document snapshot() const { return data_.deep_copy(); }

  // Runs `fn` as one undoable step (or as part of the open step with the same merge key).
  // False when it changed nothing: no step is kept and nobody is told.
  bool edit(const std::string& text, const std::function<void(DocumentEdit&)>& fn, const EditOptions& options = {});
  // The open step takes no further merges.
  void close_merge();

  bool can_undo() const { return index_ > 0; }
  bool can_redo() const { return index_ < steps_.size(); }
  bool undo();
  bool redo();
  std::size_t undo_depth() const { return index_; }
  std::size_t redo_depth() const { return steps_.size() - index_; }
  // What the next undo and redo take back or bring back; empty when there is none.
  std::string undo_text() const;
  std::string redo_text() const;

  // A new document (opened, new project, restored work): the history starts empty.
  // `modified`: it differs from its file (restored work not yet saved).
  void replace(Document doc, bool modified = false);
  // The document now matches its file.
  void mark_saved();
  bool is_modified() const;

  // Observers are called on every change, in the order they subscribed.
  void subscribe(Observer fn) { observers_.push_back(std::move(fn)); }
  // Called whenever is_modified() may have changed.
  void subscribe_modified(std::function<void(bool)> fn) { modified_observers_.push_back(std::move(fn)); }

 private:
  friend class DocumentEdit;
  using Step = DocumentEdit::Step;

  Step* open_step_for(const EditOptions& options);
  static bool continues(const Step& top, const Step& step);
  void apply(Step& step);  // swaps the step's stored state with the live one
  DocumentChange change_of(const Step& step, ChangeCause cause) const;
  void notify(const DocumentChange& change);
  void notify_modified(bool was_modified);
  void push(std::unique_ptr<Step> step);

  Document data_;
  std::size_t max_depth_;
  std::vector<std::unique_ptr<Step>> steps_;
  std::size_t index_ = 0;  // steps before it are applied
  // The index at which the document matches its file; none when that state is gone.
  std::optional<std::size_t> saved_index_ = 0;
  std::vector<Observer> observers_;
  std::vector<std::function<void(bool)>> modified_observers_;
};

}  // namespace kr
