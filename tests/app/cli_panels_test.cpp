// kinoroll --panels: the panels of a page as JSON in reading order; an empty list for a
// page without any; a one-line message and exit 1 for a file that is not a picture.
#include <gtest/gtest.h>

#include <algorithm>

#include <opencv2/imgcodecs.hpp>

#include "model/clip.h"
#include "support/comic_pages.h"
#include "support/kinoroll_program.h"
#include "support/temp_dir.h"
#include "util/process.h"

using namespace kr;
using namespace kr::test;

namespace {

// Takes the arguments by value so that the program's path can be put in front of them. The result
// keeps exit code, stdout and stderr apart, which the tests check one by one.
ProcessResult run(std::vector<std::string> args) {
  args.insert(args.begin(), test::kinoroll_bin());
  return run_process(args);
}

}  // namespace

TEST(CliPanels, PrintsThePanelsInReadingOrder) {
  TempDir dir("panels");
  std::vector<cv::Rect> cells;
  const std::string page = dir.file("page.png");
  ASSERT_TRUE(cv::imwrite(page, grid_page({800, 600}, 2, 1, &cells)));
  struct Case {
    std::vector<std::string> order;
    const char* name;
    // Index into `cells` of the panel that has to be listed first: 1 for rtl, 0 for ltr. The case
    // without --order expects rtl, which pins the default.
    int first;
  } cases[] = {{{}, "rtl", 1}, {{"--order", "rtl"}, "rtl", 1}, {{"--order", "ltr"}, "ltr", 0}};
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--panels", page};
    args.insert(args.end(), c.order.begin(), c.order.end());
    const ProcessResult r = run(args);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const Json out = Json::parse(r.out);
    EXPECT_EQ(out["picture"], page);
    EXPECT_EQ(out["width"], 800);
    EXPECT_EQ(out["height"], 600);
    EXPECT_EQ(out["order"], c.name);
    ASSERT_EQ(out["panels"].size(), 2u);
    const Json& first = out["panels"][0];
    const cv::Rect found(first["x"].get<int>(), first["y"].get<int>(), first["w"].get<int>(), first["h"].get<int>());
    const cv::Rect& expected = cells[c.first];
    // Shared area over joint area, as a detected border may be a few pixels off. A 360 wide cell
    // found 10 too narrow scores 350/360 = 0.97 and passes; 40 too narrow scores 0.89 and fails.
    EXPECT_GE((found & expected).area(), 0.9 * (found | expected).area()) << found << " vs " << expected;
  }
}

TEST(CliPanels, PageWithoutPanelsGivesAnEmptyList) {
  TempDir dir("panels");
  const std::string page = dir.file("blank.jpg");
  ASSERT_TRUE(cv::imwrite(page, blank_page({300, 400})));
  const ProcessResult r = run({"--panels", page});
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_TRUE(Json::parse(r.out)["panels"].empty());
}

TEST(CliPanels, BadInputSaysWhyInOneLine) {
  TempDir dir("panels");
  // The first eight bytes are the real PNG signature, so only decoding what follows can show that
  // this is no picture.
  const std::string broken = dir.write("broken.png", "\x89PNG\r\n\x1a\nnot really");
  struct Case {
    std::vector<std::string> args;
    // 1 when the picture is at fault, 2 when the command line is. The third case has both faults
    // and expects 2, so a wrong option wins over an unreadable file.
    int exit_code;
    const char* says;
  } cases[] = {
      {{"--panels", broken}, 1, "cannot read"},
      {{"--panels", dir.file("missing.png")}, 1, "not found"},
      {{"--panels", broken, "--order", "up"}, 2, "--order"},
      {{"--panels"}, 2, "needs a picture"},
      {{"--frame", broken, "--order", "ltr"}, 2, "--order"},
  };
  for (const Case& c : cases) {
    const ProcessResult r = run(c.args);
    EXPECT_EQ(r.exit_code, c.exit_code) << c.args[0];
    EXPECT_TRUE(r.out.empty()) << r.out;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    // Only status 1 is held to a single line; for status 2 the length of the message is left open.
    if (c.exit_code == 1) {
      EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    }
  }
}
