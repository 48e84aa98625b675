/*
 * Lays each page's planned camera steps end to end as scene records: `st` holds the page's start
 * while its steps are placed, then moves to the end of the last record.
 */
#include "analysis/panel_scenes.h"

#include "model/clip_records.h"
#include "model/vocabulary.h"

namespace kr {

std::vector<Json> panel_walk_records(const std::vector<PanelPage>& pages, double st, const cv::Size& output,
                                     const CameraTiming& timing, const SceneFields& base, bool crossfade_in) {
  std::vector<Json> out;
  SceneMedium medium;
  SceneFields hold = base, move = base;
  hold.zoom_effect = vocab::EFFECT_NONE;
  move.zoom_effect = vocab::EFFECT_CAMERA_WORK;
  bool crossfade = crossfade_in;
  for (const PanelPage& page : pages) {
    medium.index = page.image_index;
    for (const CameraStep& step : plan_camera_path(page.panels, page.size, output, timing)) {
      const double from = st + step.offset_s;
      const bool moving = step.kind == CameraStep::Kind::Move;
      out.push_back(scene_record(medium, from, from + step.duration_s, step.start, step.end, moving ? move : hold,
                                 crossfade));
      // Used up by the page's first scene, so later steps of the same page get no crossfade.
      crossfade = false;
    }
    st = out.empty() ? st : end_time(out.back());
    // Pages are compared by address, so a repeated page with equal contents is not taken for the
    // last one.
    if (!out.empty() && &page != &pages.back()) {
      out.back()["transition_out"] = vocab::TRANSITION_CROSSFADE;
      crossfade = true;
    }
  }
  return out;
}

}  // namespace kr
