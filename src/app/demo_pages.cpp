// The demo's comic pages: panels with borders, shaded shapes and speech bubbles whose
// Japanese text is set in the caption font the program already uses.
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>

#include "app/demo_project.h"
#include "render/fonts.h"

namespace kr {

namespace {

// The values index the `scenes` table in draw_panel, so the two must keep the same order.
enum class Scene { Sky, City, Face, Action };

struct PanelArt {
  // In page pixels, as are the rectangles handed to the draw functions.
  DemoPanel box;
  Scene scene;
  const char* speech;  // UTF-8; empty: no bubble
  double bubble_x, bubble_y;  // bubble centre, fractions of the panel
};

const std::vector<PanelArt>& page_art(int page) {
  // Built once and kept for the whole run, so the returned references stay valid. Neighbouring
  // panels stand 30 pixels apart: the first ends at 50 + 600 = 650 and the next row starts at 680.
  static const std::vector<PanelArt> pages[3] = {
      {{{50, 50, 1100, 600}, Scene::Sky, "ここはどこ…？", 0.7, 0.25},
       {{50, 680, 535, 500}, Scene::Face, "朝だ！", 0.7, 0.2},
       {{615, 680, 535, 500}, Scene::City, "", 0, 0},
       {{50, 1210, 1100, 440}, Scene::Action, "行ってきます！", 0.3, 0.3}},
      {{{50, 50, 535, 800}, Scene::City, "待って〜！", 0.5, 0.15},
       {{615, 50, 535, 800}, Scene::Face, "急げ急げ！", 0.5, 0.15},
       {{50, 880, 1100, 770}, Scene::Sky, "いい天気！", 0.3, 0.2}},
      {{{50, 50, 1100, 700}, Scene::Face, "ドーン！！", 0.25, 0.2},
       {{50, 780, 1100, 870}, Scene::Action, "やった！", 0.7, 0.2}},
  };
  // A page number out of range gives the nearest page: 7 draws the third.
  return pages[std::clamp(page, 0, 2)];
}

QRectF rect_of(const DemoPanel& p) { return QRectF(p.x, p.y, p.w, p.h); }

void draw_sky(QPainter& g, const QRectF& r) {
  QLinearGradient sky(r.topLeft(), r.bottomLeft());
  sky.setColorAt(0, QColor("#7fb2e5"));
  sky.setColorAt(1, QColor("#e8f1fa"));
  g.fillRect(r, sky);
  const QPointF sun(r.left() + r.width() * 0.2, r.top() + r.height() * 0.3);
  // The gradient reaches further than the disc (0.18 against 0.12 of the height), so the rim stops
  // two thirds of the way to the outer colour.
  QRadialGradient glow(sun, r.height() * 0.18);
  glow.setColorAt(0, QColor("#fff7c0"));
  glow.setColorAt(1, QColor("#f5b942"));
  g.setBrush(glow);
  g.setPen(QPen(Qt::black, 3));
  g.drawEllipse(sun, r.height() * 0.12, r.height() * 0.12);
  const QColor hills[] = {QColor("#6f9a5d"), QColor("#3f6b3a")};
  // The second hill peaks lower and further right (0.60 down, 0.6 across, against 0.45 and 0.3)
  // and is drawn last, so it stands in front.
  for (int i = 0; i < 2; ++i) {
    const double base = r.bottom(), top = r.top() + r.height() * (0.45 + 0.15 * i);
    QPolygonF hill({QPointF(r.left(), base), QPointF(r.left() + r.width() * (0.3 + 0.3 * i), top),
                    QPointF(r.right(), base)});
    QLinearGradient shade(QPointF(0, top), QPointF(0, base));
    shade.setColorAt(0, hills[i].lighter(130));
    shade.setColorAt(1, hills[i]);
    g.setBrush(shade);
    g.drawPolygon(hill);
  }
}

void draw_city(QPainter& g, const QRectF& r) {
  QLinearGradient dusk(r.topLeft(), r.bottomLeft());
  dusk.setColorAt(0, QColor("#f28c5b"));
  dusk.setColorAt(1, QColor("#ffe0b5"));
  g.fillRect(r, dusk);
  g.setPen(QPen(Qt::black, 3));
  // Fractions of the panel that add up to 0.9, leaving a strip of sky at the right.
  const double widths[] = {0.18, 0.14, 0.22, 0.16, 0.2};
  const double heights[] = {0.55, 0.75, 0.45, 0.65, 0.5};
  double x = r.left();
  for (int i = 0; i < 5; ++i) {
    const QRectF b(x, r.bottom() - r.height() * heights[i], r.width() * widths[i], r.height() * heights[i]);
    QLinearGradient side(b.topLeft(), b.topRight());
    side.setColorAt(0, QColor("#8a8fa8"));
    side.setColorAt(1, QColor("#3d4257"));
    g.setBrush(side);
    g.drawRect(b);
    g.setBrush(QColor("#ffe88a"));
    // A window is drawn only if it fits whole. In a panel 535 wide the first building is about 96
    // wide, so windows start at 12, 42 and 72, and one at 102 is left out.
    for (double wy = b.top() + 20; wy + 18 < b.bottom(); wy += 40)
      for (double wx = b.left() + 12; wx + 14 < b.right(); wx += 30) g.drawRect(QRectF(wx, wy, 14, 18));
    x += r.width() * widths[i];
  }
}

void draw_face(QPainter& g, const QRectF& r) {
  g.fillRect(r, QColor("#f4f0e6"));
  g.fillRect(r, QBrush(QColor("#c9c2b0"), Qt::Dense6Pattern));  // screentone
  // The shorter side sets the size, so the head fits wide and tall panels alike: 535 x 500 gives a
  // radius of 150.
  const double radius = std::min(r.width(), r.height()) * 0.3;
  const QPointF c(r.center().x(), r.center().y() + radius * 0.3);
  QRadialGradient skin(c - QPointF(radius * 0.3, radius * 0.3), radius * 1.2);
  skin.setColorAt(0, QColor("#ffe9d6"));
  skin.setColorAt(1, QColor("#e8b48f"));
  g.setPen(QPen(Qt::black, 4));
  g.setBrush(skin);
  g.drawEllipse(c, radius, radius);
  g.setBrush(QColor("#2b2b2b"));
  // Qt counts angles in sixteenths of a degree, anticlockwise from three o'clock, so this is the
  // upper half of the ellipse.
  g.drawChord(QRectF(c.x() - radius, c.y() - radius * 1.05, radius * 2, radius * 1.3), 0, 180 * 16);  // hair
  g.setBrush(Qt::black);
  for (double side : {-1.0, 1.0}) g.drawEllipse(QPointF(c.x() + side * radius * 0.35, c.y() + radius * 0.1), 9, 16);
  g.setBrush(Qt::NoBrush);
  // From 200 to 340 degrees, evenly about the lowest point at 270: a smile.
  g.drawArc(QRectF(c.x() - radius * 0.3, c.y() + radius * 0.2, radius * 0.6, radius * 0.4), 200 * 16, 140 * 16);
}

void draw_action(QPainter& g, const QRectF& r) {
  g.fillRect(r, Qt::white);
  const QPointF c = r.center();
  g.setPen(QPen(Qt::black, 2));
  // The full diagonal is twice the way from the centre to a corner, so each line runs past the
  // panel's edge and relies on the clip set in draw_panel.
  const double reach = std::hypot(r.width(), r.height());
  for (int i = 0; i < 90; ++i) {
    // Lines stand 4 degrees apart with a small shift that repeats every three; the inner ends step
    // through four distances, so the open middle looks ragged.
    const double a = 2 * std::numbers::pi * i / 90 + (i % 3) * 0.01;
    const double inner = reach * (0.16 + 0.05 * (i % 4));
    g.drawLine(QPointF(c.x() + std::cos(a) * inner, c.y() + std::sin(a) * inner),
               QPointF(c.x() + std::cos(a) * reach, c.y() + std::sin(a) * reach));
  }
  QPolygonF star;
  // Tips and notches alternate every 15 degrees, which makes a star of twelve points.
  for (int i = 0; i < 24; ++i) {
    const double a = std::numbers::pi * i / 12;
    const double rad = (i % 2 ? 0.5 : 1.0) * std::min(r.width(), r.height()) * 0.32;
    star << QPointF(c.x() + std::cos(a) * rad, c.y() + std::sin(a) * rad);
  }
  QRadialGradient burst(c, std::min(r.width(), r.height()) * 0.32);
  burst.setColorAt(0, QColor("#fff3a0"));
  burst.setColorAt(1, QColor("#ff7a3d"));
  g.setPen(QPen(Qt::black, 4));
  g.setBrush(burst);
  g.drawPolygon(star);
}

// A white balloon round the text with a tail pointing down into the panel.
void draw_bubble(QPainter& g, const PanelArt& art) {
  const QRectF r = rect_of(art.box);
  const QPointF centre(r.left() + r.width() * art.bubble_x, r.top() + r.height() * art.bubble_y);
  FontCache cache;  // a handful of balloons, drawn once when the demo is made
  const auto font = cache.get(cache.font_file("Noto Sans CJK JP", true), 56);
  const TextOutline text = font ? layout_text(cache, font, utf8_to_u32(art.speech)) : TextOutline{};
  // Without a font or measurable text a blank balloon of a fixed size is still drawn.
  const QSizeF ink = text.measured ? text.ink.size() : QSizeF(200, 60);
  // An ellipse of the text's own size would cut its corners, hence the extra room. Ink of 200 x 60
  // gives a balloon of 360 x 160, centred on the same point.
  const QRectF balloon(centre.x() - ink.width() * 0.75 - 30, centre.y() - ink.height() - 20,
                       ink.width() * 1.5 + 60, ink.height() * 2 + 40);
  g.setPen(QPen(Qt::black, 5));
  g.setBrush(Qt::white);
  const QPolygonF tail({QPointF(centre.x() - 25, balloon.bottom() - 15), QPointF(centre.x() + 25, balloon.bottom() - 15),
                        QPointF(centre.x() + 10, balloon.bottom() + 60)});
  // The tail goes first so that the balloon covers its top edge.
  g.drawPolygon(tail);
  g.drawEllipse(balloon);
  g.setPen(Qt::NoPen);
  g.drawPolygon(tail.translated(0, -8));  // hides the balloon's outline where the tail joins
  if (!text.measured) return;
  g.setBrush(Qt::black);
  // Moves the middle of the ink, not the text's origin, onto the balloon's centre. The pen is
  // still off, so the glyphs are filled without an outline.
  g.drawPath(text.path.translated(centre - text.ink.center()));
}

void draw_panel(QPainter& g, const PanelArt& art) {
  using Draw = void (*)(QPainter&, const QRectF&);
  static const Draw scenes[] = {draw_sky, draw_city, draw_face, draw_action};
  const QRectF r = rect_of(art.box);
  g.save();
  // Keeps the scene and the balloon inside the panel; the scenes draw beyond it freely.
  g.setClipRect(r);
  scenes[static_cast<int>(art.scene)](g, r);
  if (*art.speech) draw_bubble(g, art);
  // Lifts the clip before the border is drawn: its 8 pixels lie half outside the rectangle and
  // would lose that half.
  g.restore();
  g.setPen(QPen(Qt::black, 8));
  g.setBrush(Qt::NoBrush);
  g.drawRect(r);
}

}  // namespace

const std::vector<DemoPanel>& demo_page_panels(int page) {
  // Copied from the same table the drawing uses, so the boxes reported match the panels on the
  // picture, in the same order.
  static const std::array<std::vector<DemoPanel>, 3> boxes = [] {
    std::array<std::vector<DemoPanel>, 3> out;
    for (int p = 0; p < 3; ++p)
      for (const auto& art : page_art(p)) out[p].push_back(art.box);
    return out;
  }();
  return boxes[std::clamp(page, 0, 2)];
}

void write_demo_page(int page, const std::string& png_path) {
  QImage image(DEMO_PAGE_W, DEMO_PAGE_H, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, and the gaps between panels are not painted later.
  image.fill(Qt::white);
  {
    // The inner block ends the painter before the image is saved.
    QPainter g(&image);
    g.setRenderHint(QPainter::Antialiasing);
    for (const auto& art : page_art(page)) draw_panel(g, art);
  }
  if (!image.save(QString::fromStdString(png_path), "PNG"))
    throw std::runtime_error("cannot write " + png_path);
}

}  // namespace kr
