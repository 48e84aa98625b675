/*
 * Reads values out of open JSON clip records and makes new records and ids. The typed accessors go
 * through find_value, which folds a missing key, a null and a record that is no object into one
 * case, and then check the kind of the value before converting it. Numbers held as text pass
 * through number_in_text, and narrowing to whole numbers through whole_part, so an unusable value
 * ends as the caller's default or as nothing.
 */
#include "model/clip.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>

#include "model/vocabulary.h"

namespace kr {

ClipPtr make_clip(Json record) { return std::make_shared<Json>(std::move(record)); }

ClipPtr deep_copy(const ClipPtr& clip) { return clip ? std::make_shared<Json>(*clip) : nullptr; }

namespace {

// The pointer leads into the record itself, so it must not be kept across a change to the record.
const Json* find_value(const Json& clip, std::string_view key) {
  if (!clip.is_object()) return nullptr;
  auto it = clip.find(key);
  if (it == clip.end() || it->is_null()) return nullptr;
  return &*it;
}

// The whole text has to be used up: "1.5" is read, "1.5s" is not.
std::optional<double> number_in_text(const std::string& s) {
  if (s.empty()) return std::nullopt;
  char* end = nullptr;
  double v = std::strtod(s.c_str(), &end);
  if (end == s.c_str() || *end != '\0' || !std::isfinite(v)) return std::nullopt;
  return v;
}

// Truncated toward zero, or nothing when the value does not fit (converting it anyway
// would be undefined).
template <class Int>
std::optional<Int> whole_part(double d) {
  const double t = std::trunc(d);
  // The upper bound is the negated minimum, a power of two that a double holds exactly; the
  // maximum of long long would round up to 2^63 and let that value through. NaN fails the
  // comparison too.
  if (!(t >= static_cast<double>(std::numeric_limits<Int>::min()) &&
        t < -static_cast<double>(std::numeric_limits<Int>::min())))
    return std::nullopt;
  return static_cast<Int>(t);
}

}  // namespace

bool has(const Json& clip, std::string_view key) { return find_value(clip, key) != nullptr; }

double num(const Json& clip, std::string_view key, double def) {
  const Json* v = find_value(clip, key);
  if (!v) return def;
  if (v->is_number()) {
    const double d = v->get<double>();
    return std::isfinite(d) ? d : def;
  }
  if (v->is_string()) return number_in_text(v->get<std::string>()).value_or(def);
  return def;
}

long long integer(const Json& clip, std::string_view key, long long def) {
  const Json* v = find_value(clip, key);
  if (!v) return def;
  // Stored integers skip the double, which would lose digits above 2^53.
  if (v->is_number_integer()) return v->get<long long>();
  if (v->is_number()) return whole_part<long long>(v->get<double>()).value_or(def);
  if (v->is_string()) {
    if (auto d = number_in_text(v->get<std::string>())) return whole_part<long long>(*d).value_or(def);
  }
  return def;
}

bool flag(const Json& clip, std::string_view key, bool def) {
  const Json* v = find_value(clip, key);
  if (!v) return def;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  return def;
}

std::string text(const Json& clip, std::string_view key, const std::string& def) {
  const Json* v = find_value(clip, key);
  if (!v || !v->is_string()) return def;
  return v->get<std::string>();
}

std::string type_of(const Json& clip) { return text(clip, "type"); }
double start_time(const Json& clip) { return num(clip, "start_time", 0.0); }
double end_time(const Json& clip) { return num(clip, "end_time", 0.0); }
std::string id_of(const Json& clip) { return text(clip, "id"); }

// "x1.5" becomes 1.5, while "x0" and "fast" become 1.0, so the result is above zero.
double parse_speed(const std::string& speed_text) {
  std::string digits;
  for (char c : speed_text)
    if (c != 'x') digits += c;
  auto v = number_in_text(digits);
  if (!v || !(*v > 0.0)) return 1.0;
  return *v;
}

double clip_speed(const Json& clip) {
  if (type_of(clip) == vocab::KIND_AUDIO) return 1.0;
  return parse_speed(text(clip, "speed", vocab::SPEED_NORMAL));
}

int media_index_of(const Json& clip, int fallback) {
  for (const char* key : {"image_index", "media_index"}) {
    // The first key that is present and not null decides: an unreadable image_index gives the
    // fallback, and media_index is not tried.
    if (!has(clip, key)) continue;
    const long long i = integer(clip, key, fallback);
    return i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max() ? static_cast<int>(i) : fallback;
  }
  return fallback;
}

std::optional<std::array<int, 4>> rect_of(const Json& clip, std::string_view key) {
  const Json* v = find_value(clip, key);
  if (!v || !v->is_array() || v->size() != 4) return std::nullopt;
  std::array<int, 4> r{};
  for (size_t i = 0; i < 4; ++i) {
    if (!(*v)[i].is_number()) return std::nullopt;
    // Fractions are cut off, 10.9 to 10; one value that does not fit an int discards the whole
    // region.
    const std::optional<int> part = whole_part<int>((*v)[i].get<double>());
    if (!part) return std::nullopt;
    r[i] = *part;
  }
  return r;
}

std::string new_uuid4() {
  // Straight from the system's entropy: ids are made seldom (a clip, a temporary file).
  std::random_device entropy;
  unsigned char b[16];
  for (int i = 0; i < 16; i += 4) {
    const std::uint32_t word = entropy();
    for (int k = 0; k < 4; ++k) b[i + k] = static_cast<unsigned char>(word >> (8 * k));
  }
  // UUID version 4 goes into the high half of byte 6 and the variant bits 10 into the top of byte
  // 8, so the third group starts with 4 and the fourth with 8, 9, a or b.
  b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);
  b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (int i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) s += '-';
    s += hex[b[i] >> 4];
    s += hex[b[i] & 15];
  }
  return s;
}

std::string new_uuid4_hex() {
  std::string s = new_uuid4();
  std::erase(s, '-');
  return s;
}

}  // namespace kr
