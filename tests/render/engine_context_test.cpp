// The engine context: everything the engine keeps belongs to the context that made it,
// so two contexts (a window and a command, two tests) never see each other's state.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include <opencv2/core/utility.hpp>

#include "render/engine_context.h"
#include "support/render_fixtures.h"

using namespace kr;

namespace {

// Sets KINOROLL_CACHE_MB for the life of the object.
class CacheVariable {
 public:
  explicit CacheVariable(const char* value) {
    if (const char* old = std::getenv("KINOROLL_CACHE_MB")) saved_ = old;
    setenv("KINOROLL_CACHE_MB", value, 1);
  }
  ~CacheVariable() {
    if (saved_) setenv("KINOROLL_CACHE_MB", saved_->c_str(), 1);
    else unsetenv("KINOROLL_CACHE_MB");
  }

 private:
  std::optional<std::string> saved_;
};

}  // namespace

TEST(EngineContext, CachesBelongToTheirContext) {
  EngineContext a, b;
  a.pictures().put("/virtual/page.png", test::solid(4, 4, {1, 2, 3}));
  EXPECT_TRUE(a.pictures().peek("/virtual/page.png"));
  EXPECT_FALSE(b.pictures().peek("/virtual/page.png"));
  a.fonts().get(a.fonts().default_font_file(), 20);
  EXPECT_EQ(a.fonts().size(), 1u);
  EXPECT_EQ(b.fonts().size(), 0u);
}

// The picture budget is read when a context is made, so a changed variable reaches the
// next context and leaves the running one alone.
TEST(EngineContext, PictureBudgetIsReadWhenTheContextIsMade) {
  std::optional<EngineContext> first, second;
  std::vector<std::pair<Level, std::string>> said;
  {
    CacheVariable mb("3");
    first.emplace();
  }
  {
    CacheVariable mb("lots");
    second.emplace([&](Level level, const std::string& message) { said.emplace_back(level, message); });
  }
  EXPECT_EQ(first->pictures().budget(), 3u << 20);
  EXPECT_NE(second->pictures().budget(), 3u << 20);
  ASSERT_EQ(said.size(), 1u) << "a rejected value is told to the context's sink";
  EXPECT_EQ(said[0].first, Level::Warning);
  EXPECT_NE(said[0].second.find("KINOROLL_CACHE_MB=lots"), std::string::npos) << said[0].second;
  EXPECT_EQ(EngineContext({}, EngineSettings{std::size_t(1) << 20}).pictures().budget(), 1u << 20);
}

// Two exports of one context overlap in every order: OpenCV stays on one thread until
// the last of them ends, and then gets back the count it had.
TEST(EngineContext, OneRenderThreadUntilTheLastGuardGoes) {
  const int before = cv::getNumThreads();
  if (before == 1) GTEST_SKIP() << "OpenCV runs on one thread here anyway";
  EngineContext engine;
  {
    std::optional<EngineContext::SingleThreadedRender> first, second;
    first.emplace(&engine);
    EXPECT_EQ(cv::getNumThreads(), 1);
    second.emplace(&engine);
    first.reset();  // the first export ends while the second still renders
    EXPECT_EQ(cv::getNumThreads(), 1);
    second.reset();
    EXPECT_EQ(cv::getNumThreads(), before);
  }
}
