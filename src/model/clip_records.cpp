/*
 * Builds the JSON records for new scenes, captions, shapes and recordings from the panel's fields.
 * Most begin with new_clip_record for the type and the time span and then add the keys of their
 * kind; a recording is written out whole. The functions only return the record, and putting it on
 * a track is left to the caller.
 */
#include "model/clip_records.h"

#include <filesystem>

#include "model/vocabulary.h"

namespace kr {

// Stores a part of the scene fields only. Motion, shake and the keying tolerances, for example,
// are not set here; scene_fields_of supplies defaults for keys a clip lacks, and
// write_scene_fields adds them on a later write.
Json scene_record(const SceneMedium& medium, double st, double et, const Region& rect, const Region& rect_end,
                  const SceneFields& f, bool crossfade_in) {
  Json r = new_clip_record(medium.movie ? "movie" : "video", st, et);
  r["rect"] = region_json(rect);
  r["rect_end"] = region_json(rect_end);
  r["zoom_effect"] = f.zoom_effect;
  r["pos_x"] = f.pos_x / 100.0;
  r["pos_y"] = f.pos_y / 100.0;
  r["scale"] = f.scale;
  r["chroma_key"] = f.chroma_enabled ? f.chroma_key : std::string(vocab::KEY_NONE);
  r["flip_x"] = f.flip_x;
  r["fade_in"] = f.fade_in;
  r["fade_out"] = f.fade_out;
  r["speed"] = f.speed;
  r["reverse"] = f.reverse;
  r["transition_in"] = crossfade_in ? Json("crossfade") : Json(nullptr);
  r["transition_out"] = nullptr;
  // A still ends here with its image index; the file and media keys below belong to movies, whose
  // playable length apply_speed_rule works out from them.
  if (!medium.movie) {
    r["image_index"] = medium.index;
    return r;
  }
  r["file_path"] = medium.file_path;
  r["media_index"] = medium.index;
  r["media_offset"] = 0.0;
  r["media_duration"] = medium.media_duration;
  // The label is the file name without its folders, so "clips/intro.mp4" shows as "intro.mp4".
  r["text"] = std::filesystem::path(medium.file_path).filename().string();
  return r;
}

Json caption_record(const TextFields& c, double st) {
  Json r = new_clip_record("text", st, st + NEW_CLIP_SECONDS);
  // Stored as given: the trimming that write_text_fields does is not repeated here, so the caller
  // must pass trimmed text.
  r["text"] = c.text;
  r["font"] = c.font;
  r["size"] = c.size;
  r["color"] = c.color;
  r["bold"] = c.bold;
  r["italic"] = false;
  r["x_ratio"] = vocab::CAPTION_X_RATIO;
  r["y_ratio"] = vocab::CAPTION_Y_RATIO;
  r["outline"] = c.outline;
  r["outline_color"] = c.outline_color;
  r["outline_width"] = c.outline_width;
  r["shadow"] = c.shadow;
  r["bg_box"] = c.bg_box;
  r["bg_box_color"] = c.bg_box_color;
  r["angle"] = c.angle;
  r["animation"] = c.animation;
  return r;
}

Json shape_record(const ShapeFields& s, double st) {
  Json r = new_clip_record("shape", st, st + NEW_CLIP_SECONDS);
  r["shape_type"] = s.shape_type;
  constexpr vocab::BoxGeometry box = vocab::BOX_SHAPE_DEFAULT;
  constexpr vocab::PointGeometry line = vocab::POINT_SHAPE_DEFAULT;
  r["x_ratio"] = box.x_ratio;
  r["y_ratio"] = box.y_ratio;
  r["width_ratio"] = box.width_ratio;
  r["height_ratio"] = box.height_ratio;
  r["x1_ratio"] = line.x1_ratio;
  r["y1_ratio"] = line.y1_ratio;
  r["x2_ratio"] = line.x2_ratio;
  r["y2_ratio"] = line.y2_ratio;
  // Both kinds of geometry are stored for each shape, the box ratios and the two end points; this
  // flag is true only for a line.
  r["use_points"] = s.shape_type == vocab::SHAPE_LINE;
  r["fill_color"] = s.fill_color;
  r["fill_alpha"] = s.fill_alpha;
  r["outline"] = s.outline;
  r["outline_color"] = s.outline_color;
  r["outline_width"] = s.outline_width;
  r["angle"] = s.angle;
  r["fade_in"] = s.fade_in;
  r["fade_out"] = s.fade_out;
  r["animation"] = s.animation;
  r["arrow_size"] = s.arrow_size;
  r["arrow_angle"] = s.arrow_angle;
  r["start_cap"] = s.start_cap;
  r["end_cap"] = s.end_cap;
  return r;
}

Json drawn_shape_record(const ShapeFields& s, double st, const Json& geometry) {
  Json r = new_clip_record("shape", st, st + NEW_CLIP_SECONDS);
  r["shape_type"] = s.shape_type;
  r["fill_color"] = s.fill_color;
  r["fill_alpha"] = s.fill_alpha;
  r["outline"] = s.outline;
  r["outline_color"] = s.outline_color;
  r["outline_width"] = s.outline_width;
  r["angle"] = s.angle;
  r["fade_in"] = s.fade_in;
  r["fade_out"] = s.fade_out;
  r["animation"] = s.animation;
  r["arrow_size"] = s.arrow_size;
  r["arrow_angle"] = s.arrow_angle;
  r["start_cap"] = s.start_cap;
  r["end_cap"] = s.end_cap;
  // Merged last, so a key in the geometry wins over one of the same name set above. The geometry
  // must be a JSON object, as update throws on other types.
  r.update(geometry);
  return r;
}

// Makes its own id because it does not go through new_clip_record. The clip spans the whole take:
// st 12 and duration 4 give an end of 16 with offset 0. No use_fade key is stored, but
// audio_fields_of still ticks the fade box when a duration is positive.
Json recording_record(const std::string& path, double st, double duration, const AudioFields& f,
                      std::vector<double> waveform, const std::string& name) {
  return Json{{"id", new_uuid4()},
              {"type", "audio"},
              {"file_path", path},
              {"start_time", st},
              {"end_time", st + duration},
              {"media_offset", 0.0},
              {"media_duration", duration},
              {"volume", f.volume},
              {"fade_in", f.fade_in},
              {"fade_out", f.fade_out},
              {"waveform", std::move(waveform)},
              {"text", name}};
}

}  // namespace kr
