#include "render/movie_source.h"

namespace kr {

cv::Mat MovieSource::frame_at(const Json&, double) { return {}; }
void MovieSource::clear() { decoders_.clear(); }
int MovieSource::held_index(const std::string&) const { return -1; }

}  // namespace kr
