#pragma once
// Clip records are open JSON objects: key order, integer/float kind and keys we do not
// model all survive copy, undo and save. Read them only through the typed accessors
// below, which apply the key's default when a key is missing, null or of the
// wrong kind.
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace kr {

using Json = nlohmann::ordered_json;
using ClipPtr = std::shared_ptr<Json>;

ClipPtr make_clip(Json record);
ClipPtr deep_copy(const ClipPtr& clip);

// True when the key exists and is not null.
bool has(const Json& clip, std::string_view key);

// Numbers (integers or floats). Booleans and texts are not numbers here, except that a
// text holding a plain decimal number is accepted, as hand-edited files sometimes do.
// Infinity and NaN (a text "inf", or 1e999) are not numbers either: `def` then.
double num(const Json& clip, std::string_view key, double def);
// Whole numbers; a float value is truncated toward zero.
long long integer(const Json& clip, std::string_view key, long long def);
bool flag(const Json& clip, std::string_view key, bool def);
std::string text(const Json& clip, std::string_view key, const std::string& def = {});

// Clip kind, "" when missing.
std::string type_of(const Json& clip);
double start_time(const Json& clip);
double end_time(const Json& clip);
std::string id_of(const Json& clip);

// Number in a speed text such as "x1.5" (all 'x' removed); 1.0 when unreadable or not
// positive. Audio clips have no speed and always play at 1.0.
double parse_speed(const std::string& speed_text);
double clip_speed(const Json& clip);

// Media index of a scene clip: `image_index` first, then `media_index`, else `fallback`
// (0 for the renderer, -1 for the panel and the source canvas).
int media_index_of(const Json& clip, int fallback);

// A region x, y, w, h in whole source pixels, or nothing when the key is missing or
// does not hold four numbers.
std::optional<std::array<int, 4>> rect_of(const Json& clip, std::string_view key);

// A fresh UUID4 in its 36-character text form.
std::string new_uuid4();
// The same without dashes: 32 lowercase hexadecimal digits (file names).
std::string new_uuid4_hex();

}  // namespace kr
