// Panels found on drawn pages: each panel at IoU >= 0.9 with its true box, nothing else
// taken for a panel, and the panels in reading order.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "analysis/panel_detection.h"
#include "analysis/reading_order.h"
#include "support/comic_pages.h"

using namespace kr;
using namespace kr::test;

namespace {

struct DrawnPage {
  cv::Mat page;
  std::vector<cv::Rect> panels = {};  // in reading order
  ReadingOrder order = ReadingOrder::LeftToRight;
};

PixelBox box_of(const cv::Rect& r) { return {r.x, r.y, r.width, r.height}; }

const cv::Size A4_SMALL{1240, 1754};

DrawnPage grid_2x3() {
  DrawnPage d;
  d.page = grid_page(A4_SMALL, 2, 3, &d.panels);
  return d;
}

// A tall panel on the left, a stack of two on the right, a wide one below.
std::vector<cv::Rect> tall_beside_stack_cells() {
  return {{60, 60, 540, 1000}, {640, 60, 540, 480}, {640, 580, 540, 480}, {60, 1100, 1120, 590}};
}

DrawnPage tall_beside_stack_ltr() {
  DrawnPage d{blank_page(A4_SMALL), tall_beside_stack_cells()};
  for (const cv::Rect& r : d.panels) draw_framed(d.page, r);
  return d;
}

// The same page read right to left: the stack on the right comes first.
DrawnPage tall_beside_stack_rtl() {
  DrawnPage d = tall_beside_stack_ltr();
  d.panels = {d.panels[1], d.panels[2], d.panels[0], d.panels[3]};
  d.order = ReadingOrder::RightToLeft;
  return d;
}

// A left-to-right page mirrored and read right to left: the panels in the same sequence.
DrawnPage mirrored_rtl() {
  DrawnPage d = tall_beside_stack_ltr();
  cv::flip(d.page, d.page, 1);
  for (cv::Rect& r : d.panels) r.x = d.page.cols - r.x - r.width;
  d.order = ReadingOrder::RightToLeft;
  return d;
}

// Light art on black paper: the gutters are black and the panels have no frame line.
DrawnPage black_gutters() {
  DrawnPage d{blank_page(A4_SMALL, cv::Scalar(0, 0, 0))};
  d.panels = grid_cells({40, 40, 1160, 1674}, 2, 2, 30);
  for (const cv::Rect& r : d.panels) {
    d.page(r).setTo(cv::Scalar(235, 235, 235));
    draw_art(d.page, r);
  }
  return d;
}

// Yellowed paper with blotches, including in the gutters.
DrawnPage aged_paper() {
  DrawnPage d{blank_page(A4_SMALL, cv::Scalar(150, 200, 228))};
  std::mt19937 rng(7);
  cv::Mat grain(A4_SMALL, CV_8UC3);
  cv::randn(grain, cv::Scalar(0, 0, 0), cv::Scalar(4, 4, 4));
  d.page -= grain;
  for (int i = 0; i < 40; ++i)
    cv::circle(d.page, {static_cast<int>(rng() % 1240), static_cast<int>(rng() % 1754)}, 10 + rng() % 30,
               cv::Scalar(135, 185, 215), cv::FILLED);
  d.panels = grid_cells({50, 60, 1140, 1630}, 2, 2, 50);
  for (const cv::Rect& r : d.panels) draw_framed(d.page, r, 4, cv::Scalar(30, 40, 50));
  return d;
}

// A balloon crossing the gutter between two panels, and one breaking the outer frame.
DrawnPage balloons_across() {
  DrawnPage d = grid_2x3();
  const cv::Rect& a = d.panels[0];
  draw_balloon(d.page, {a.x + a.width, a.y + a.height / 3}, {150, 60});
  const cv::Rect& c = d.panels[2];
  draw_balloon(d.page, {c.x, c.y + c.height / 2}, {90, 45});
  return d;
}

// Hand-drawn pencil frames, one or two pixels of grey on off-white paper.
DrawnPage pencil_frames() {
  DrawnPage d{blank_page(A4_SMALL, cv::Scalar(246, 248, 250))};
  d.panels = grid_cells({50, 50, 1140, 1654}, 2, 2, 24);
  std::mt19937 rng(3);
  for (const cv::Rect& r : d.panels) {
    const cv::Point corners[] = {{r.x, r.y}, {r.x + r.width - 1, r.y}, {r.x + r.width - 1, r.y + r.height - 1},
                                 {r.x, r.y + r.height - 1}};
    for (int k = 0; k < 4; ++k) {
      cv::Point p = corners[k];
      const cv::Point q = corners[(k + 1) % 4];
      for (int s = 1; s <= 20; ++s) {  // a slightly wobbling stroke
        cv::Point next = p + (q - corners[k]) / 20;
        if (s == 20) next = q;
        const int wobble = static_cast<int>(rng() % 3) - 1;
        cv::Point n2 = next + (k % 2 ? cv::Point(wobble, 0) : cv::Point(0, wobble));
        if (s == 20) n2 = q;
        cv::line(d.page, p, n2, cv::Scalar(140, 140, 140), 1 + static_cast<int>(rng() % 2), cv::LINE_AA);
        p = n2;
      }
    }
    draw_art(d.page, {r.x + 6, r.y + 6, r.width - 12, r.height - 12}, cv::Scalar(120, 120, 120));
  }
  return d;
}

// A drawing without a frame between two framed panels, its box the extent of its ink.
DrawnPage frameless_panel() {
  DrawnPage d{blank_page(A4_SMALL)};
  d.panels = grid_cells({50, 50, 1140, 1654}, 2, 2, 40);
  for (int i : {0, 1, 3}) draw_framed(d.page, d.panels[i]);
  cv::Rect& drawing = d.panels[2];
  drawing = {drawing.x + 30, drawing.y + 40, drawing.width - 60, drawing.height - 100};
  draw_frameless(d.page, drawing);
  return d;
}

// A title and credits above the panels and a page number below: none is a panel.
DrawnPage title_block() {
  DrawnPage d{blank_page(A4_SMALL)};
  cv::putText(d.page, "THE GREAT TITLE", {60, 110}, cv::FONT_HERSHEY_TRIPLEX, 3.0, BLACK_INK, 6);
  cv::putText(d.page, "story and art by someone", {700, 170}, cv::FONT_HERSHEY_SIMPLEX, 1.1, BLACK_INK, 2);
  cv::putText(d.page, "- 12 -", {570, 1725}, cv::FONT_HERSHEY_SIMPLEX, 1.0, BLACK_INK, 2);
  d.panels = grid_cells({60, 220, 1120, 1460}, 2, 2, 36);
  for (const cv::Rect& r : d.panels) draw_framed(d.page, r);
  return d;
}

// Panels cut by slanted gutters: each is its bounding box.
DrawnPage slanted_gutters() {
  DrawnPage d{blank_page(A4_SMALL)};
  const std::vector<std::vector<cv::Point>> shapes = {
      {{60, 60}, {700, 60}, {620, 800}, {60, 800}},
      {{740, 60}, {1180, 60}, {1180, 800}, {660, 800}},
      {{60, 840}, {1180, 840}, {1180, 1690}, {60, 1690}},
  };
  for (const auto& s : shapes) {
    cv::polylines(d.page, s, true, BLACK_INK, 3);
    d.panels.push_back(cv::boundingRect(s));
  }
  draw_art(d.page, {120, 200, 400, 500});
  draw_art(d.page, {800, 200, 300, 500});
  draw_art(d.page, {100, 900, 1000, 700});
  return d;
}

// A scan turned by a degree, with grain: boxes are the turned panels' bounding boxes.
DrawnPage rotated_scan() {
  DrawnPage straight = grid_2x3();
  const cv::Point2f centre(A4_SMALL.width / 2.0f, A4_SMALL.height / 2.0f);
  const cv::Mat turn = cv::getRotationMatrix2D(centre, 1.0, 1.0);
  DrawnPage d;
  cv::warpAffine(straight.page, d.page, turn, A4_SMALL, cv::INTER_LINEAR, cv::BORDER_CONSTANT, WHITE_PAPER);
  cv::Mat grain(A4_SMALL, CV_8UC3);
  cv::randn(grain, cv::Scalar(0, 0, 0), cv::Scalar(5, 5, 5));
  d.page -= grain;
  for (const cv::Rect& r : straight.panels) {
    std::vector<cv::Point2f> corners = {cv::Point2f(r.x, r.y), cv::Point2f(r.x + r.width, r.y),
                                        cv::Point2f(r.x, r.y + r.height), cv::Point2f(r.x + r.width, r.y + r.height)};
    cv::transform(corners, corners, turn);
    d.panels.push_back(cv::boundingRect(corners));
  }
  return d;
}

// Grain and a hard JPEG round trip.
DrawnPage noisy_jpeg() {
  DrawnPage d = balloons_across();
  cv::Mat grain(A4_SMALL, CV_8UC3);
  cv::randn(grain, cv::Scalar(0, 0, 0), cv::Scalar(8, 8, 8));
  d.page -= grain;
  std::vector<uchar> jpeg;
  cv::imencode(".jpg", d.page, jpeg, {cv::IMWRITE_JPEG_QUALITY, 40});
  d.page = cv::imdecode(jpeg, cv::IMREAD_COLOR);
  return d;
}

// A three-panel strip 700 x 264, read right to left.
DrawnPage tiny_strip_rtl() {
  DrawnPage d{blank_page({700, 264})};
  const std::vector<cv::Rect> cells = {{0, 0, 222, 264}, {236, 0, 222, 264}, {472, 0, 228, 264}};
  for (const cv::Rect& r : cells) draw_framed(d.page, r, 2);
  d.panels = {cells[2], cells[1], cells[0]};
  d.order = ReadingOrder::RightToLeft;
  return d;
}

// A scan-sized page, 2480 x 3508, with flat coloured panels and no frame lines.
DrawnPage scan_sized_colour() {
  DrawnPage d{blank_page({2480, 3508})};
  d.panels = {{100, 100, 2280, 1050}};
  for (const cv::Rect& r : grid_cells({100, 1220, 2280, 1060}, 3, 1, 36)) d.panels.push_back(r);
  for (const cv::Rect& r : grid_cells({100, 2350, 2280, 1050}, 2, 1, 36)) d.panels.push_back(r);
  for (const cv::Rect& r : d.panels) d.page(r).setTo(cv::Scalar(40, 100, 235));
  draw_balloon(d.page, {1240, 500}, {300, 120});
  return d;
}

struct Case {
  const char* name;
  std::function<DrawnPage()> draw;
};

const Case CASES[] = {
    {"grid_2x3", grid_2x3},
    {"tall_beside_stack_ltr", tall_beside_stack_ltr},
    {"tall_beside_stack_rtl", tall_beside_stack_rtl},
    {"mirrored_rtl", mirrored_rtl},
    {"black_gutters", black_gutters},
    {"aged_paper", aged_paper},
    {"balloons_across", balloons_across},
    {"pencil_frames", pencil_frames},
    {"frameless_panel", frameless_panel},
    {"title_block", title_block},
    {"slanted_gutters", slanted_gutters},
    {"rotated_scan", rotated_scan},
    {"noisy_jpeg", noisy_jpeg},
    {"tiny_strip_rtl", tiny_strip_rtl},
    {"scan_sized_colour", scan_sized_colour},
};

std::string describe(const std::vector<PixelBox>& boxes) {
  std::ostringstream s;
  for (const PixelBox& b : boxes) s << "[" << b.x << "," << b.y << " " << b.w << "x" << b.h << "] ";
  return s.str();
}

}  // namespace

TEST(PanelDetection, FindsEachPanelOfDrawnPagesInReadingOrder) {
  for (const Case& c : CASES) {
    SCOPED_TRACE(c.name);
    const DrawnPage d = c.draw();
    const std::vector<PixelBox> found = order_panels(detect_panels(d.page), d.order);
    ASSERT_EQ(found.size(), d.panels.size()) << describe(found);
    for (std::size_t i = 0; i < found.size(); ++i)
      EXPECT_GE(box_iou(found[i], box_of(d.panels[i])), 0.9) << "panel " << i << ": " << describe(found);
  }
}

TEST(PanelDetection, GreyAndTransparentPagesAreReadLikeColourOnes) {
  const DrawnPage d = grid_2x3();
  cv::Mat grey, bgra;
  cv::cvtColor(d.page, grey, cv::COLOR_BGR2GRAY);
  cv::cvtColor(d.page, bgra, cv::COLOR_BGR2BGRA);
  const std::vector<PixelBox> colour = detect_panels(d.page);
  EXPECT_EQ(detect_panels(grey), colour);
  EXPECT_EQ(detect_panels(bgra), colour);
}

TEST(PanelDetection, PagesWithoutPanelsGiveNone) {
  cv::Mat text_only = blank_page(A4_SMALL);
  cv::putText(text_only, "THE END", {300, 900}, cv::FONT_HERSHEY_SIMPLEX, 4.0, BLACK_INK, 8);
  const cv::Mat cases[] = {blank_page(A4_SMALL), blank_page({1, 1}), cv::Mat(), text_only,
                           cv::Mat(64, 64, CV_16UC3, cv::Scalar(0))};
  for (const cv::Mat& page : cases) EXPECT_TRUE(detect_panels(page).empty()) << page.size();
}
