// Draws the program's tool-bar icons and its splash picture.
//
//   generate_artwork <output folder>
//
// Every icon is drawn on a transparent 32 x 32 canvas with one palette and one outline weight, so
// that the tool bars read as one set; the splash picture is 600 x 360. The PNG files are
// committed beside the resource collection: run this only to redraw them.
#include <QDir>
#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

namespace colour {
const QColor ink(0x24, 0x32, 0x3f);
const QColor paper(0xf4, 0xf6, 0xf8);
const QColor grey(0x9a, 0xa5, 0xb1);
const QColor lightGrey(0xd5, 0xdb, 0xe1);
const QColor blue(0x3b, 0x82, 0xc4);
const QColor midBlue(0x7f, 0xb0, 0xde);
const QColor lightBlue(0xc6, 0xde, 0xf3);
const QColor darkBlue(0x2a, 0x5d, 0x8f);
const QColor orange(0xf0, 0x93, 0x2b);
const QColor yellow(0xf6, 0xc4, 0x53);
const QColor red(0xd9, 0x44, 0x3a);
const QColor green(0x3c, 0x9f, 0x4f);
}  // namespace colour

// Every outline pen in the icons uses this weight; the dashed pen's dash lengths are measured in
// units of it as well.
constexpr double kLine = 1.8;  // outline weight of every icon, in pixels
// Each icon drawing assumes a coordinate range of 0 to 32 on both axes. The canvas in icon() is
// this size, so any shape drawn outside that range is cut off.
constexpr int kIconSize = 32;
// acos(-1) gives pi to double precision. The drawing code uses it to turn degrees and segment
// counts into radians.
const double kPi = std::acos(-1.0);

// The default colour is ink. Callers that want the standard weight in another colour pass only the
// colour. Round caps and joins apply to every outline drawn with this pen.
QPen outline(const QColor& c = colour::ink) { return QPen(c, kLine, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

QPen dashed(const QColor& c = colour::ink) {
  QPen pen = outline(c);
  // Qt measures dash patterns in units of the pen width. With kLine at 1.8, each dash and each gap
  // is 2.7 pixels long.
  pen.setDashPattern({1.5, 1.5});
  return pen;
}

// Draws a filled triangle whose point is at tip and which faces along angle, in radians in screen
// coordinates with y down. Its two back corners lie size pixels behind the tip, 0.5 radian to
// either side of the shaft. Example: angle 0 with size 5 puts the back corners at tip + (-4.39,
// -2.40) and tip + (-4.39, 2.40).
void arrowHead(QPainter& p, QPointF tip, double angle, double size, const QColor& c) {
  const QPointF back1 = tip - size * QPointF(std::cos(angle - 0.5), std::sin(angle - 0.5));
  const QPointF back2 = tip - size * QPointF(std::cos(angle + 0.5), std::sin(angle + 0.5));
  p.setPen(outline(c));
  p.setBrush(c);
  p.drawPolygon(QPolygonF({tip, back1, back2}));
}

// A straight arrow from `from` to `to`.
void arrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
  p.setPen(outline(c));
  const QPointF d = to - from;
  const double angle = std::atan2(d.y(), d.x());
  // The shaft stops 2 pixels short of the point. This keeps its round cap, which reaches 0.9 pixel
  // past the line's end, hidden inside the head.
  p.drawLine(from, to - 2.0 * QPointF(std::cos(angle), std::sin(angle)));
  arrowHead(p, to, angle, 5.0, c);
}

// An upright cylinder filling the box; the ellipses are a quarter of the width high.
void cylinder(QPainter& p, const QRectF& box, const QColor& side = colour::blue,
              const QColor& lit = colour::lightBlue) {
  // ry is an eighth of the width, so each end ellipse is a quarter of the width high. For example,
  // the 20-wide cylinder icon gets ellipses 5 pixels high.
  const double ry = box.width() / 8.0;
  const QRectF top(box.left(), box.top(), box.width(), 2 * ry);
  const QRectF bottom(box.left(), box.bottom() - 2 * ry, box.width(), 2 * ry);
  QPainterPath body;
  // The body runs down the left side and along the front (lower) half of the bottom ellipse. Qt's
  // arc angles run counter-clockwise from 180 through 270. It then climbs the right side and
  // returns along the front half of the top ellipse, using a negative sweep that runs clockwise
  // from 0 to -180.
  body.moveTo(top.left(), top.center().y());
  body.lineTo(bottom.left(), bottom.center().y());
  body.arcTo(bottom, 180, 180);
  body.lineTo(top.right(), top.center().y());
  body.arcTo(top, 0, -180);
  // The side is shaded horizontally, from the lit colour on the left to the side colour on the
  // right.
  QLinearGradient shade(box.left(), 0, box.right(), 0);
  shade.setColorAt(0.0, lit);
  shade.setColorAt(1.0, side);
  p.setPen(outline());
  p.setBrush(shade);
  p.drawPath(body);
  // The whole top ellipse is drawn last, over the body, 8 percent lighter than the lit colour, so
  // the cylinder reads as open or capped from above.
  p.setBrush(lit.lighter(108));
  p.drawEllipse(top);
}

// An isometric cube whose top corner is at `top`, `s` pixels along each edge.
void cube(QPainter& p, QPointF top, double s, const QColor& topFace, const QColor& leftFace, const QColor& rightFace) {
  // The factors 0.866 and 0.5 are cos and sin of 30 degrees, so the top edges slope at 30 degrees.
  // With s = 13 and top at (16, 3), right is at (27.26, 9.5), centre at (16, 16), left at (4.74,
  // 9.5), and the front bottom corner at (16, 29), all inside the icon.
  const double dx = s * 0.866, dy = s * 0.5;
  const QPointF right = top + QPointF(dx, dy), centre = top + QPointF(0, 2 * dy), left = top + QPointF(-dx, dy);
  const QPointF down(0, s);
  p.setPen(outline());
  p.setBrush(topFace);
  p.drawPolygon(QPolygonF({top, right, centre, left}));
  p.setBrush(leftFace);
  p.drawPolygon(QPolygonF({left, centre, centre + down, left + down}));
  p.setBrush(rightFace);
  p.drawPolygon(QPolygonF({centre, right, right + down, centre + down}));
}

QRadialGradient sphereShade(QPointF centre, double r) {
  // The gradient's centre and focus sit 0.35 r left of and 0.4 r above the middle, which places
  // the highlight at the upper left. The radius of 1.4 r lets the colour darken across the whole
  // disc towards the lower right.
  QRadialGradient g(centre + QPointF(-r * 0.35, -r * 0.4), r * 1.4);
  g.setColorAt(0.0, colour::paper);
  g.setColorAt(0.35, colour::lightBlue);
  g.setColorAt(1.0, colour::darkBlue);
  return g;
}

// A framed landscape picture in the frame rectangle; `sky` and `ground` fill it, and the
// mountains and sun are drawn with the given pens and brushes.
struct PictureStyle {
  // Filled first, without a pen, inside kPictureFrame.
  QColor background;
  QBrush mountainFill;
  QPen mountainPen;
  QBrush sunFill;
  QPen sunPen;
};

// The frame spans x 3 to 29 and y 5 to 27. The mountain points and the sun lie inside it.
const QRectF kPictureFrame(3, 5, 26, 22);

QPolygonF mountains() { return QPolygonF({{4, 26}, {11, 14}, {15, 19}, {20, 11}, {28, 22}, {28, 26}}); }

// Drawing order matters here: background, then sun, then mountains, and the frame outline last.
// The outline goes over the unstroked background's edge, and the mountains' base line at y 26
// stays inside the frame.
void picture(QPainter& p, const PictureStyle& style) {
  p.setPen(Qt::NoPen);
  p.setBrush(style.background);
  p.drawRoundedRect(kPictureFrame, 2, 2);
  p.setPen(style.sunPen);
  p.setBrush(style.sunFill);
  p.drawEllipse(QPointF(9, 11), 2.8, 2.8);
  p.setPen(style.mountainPen);
  p.setBrush(style.mountainFill);
  p.drawPolygon(mountains());
  p.setPen(outline());
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(kPictureFrame, 2, 2);
}

// The object in front of the landscape: a small cylinder, as the user would sweep it.
const QRectF kPictureObject(17, 15, 8, 10);

// Traces the same shape cylinder() would draw in kPictureObject, with ry = 8 / 8 = 1. It draws the
// whole top ellipse, both sides and the front half of the bottom ellipse, with no fill. This
// serves the picture variants that show the object only as a line.
void pictureObjectOutline(QPainter& p, const QPen& pen) {
  const double ry = kPictureObject.width() / 8.0;
  QPainterPath path;
  path.addEllipse(QRectF(kPictureObject.left(), kPictureObject.top(), kPictureObject.width(), 2 * ry));
  path.moveTo(kPictureObject.left(), kPictureObject.top() + ry);
  path.lineTo(kPictureObject.left(), kPictureObject.bottom() - ry);
  path.arcTo(QRectF(kPictureObject.left(), kPictureObject.bottom() - 2 * ry, kPictureObject.width(), 2 * ry), 180,
             180);
  path.lineTo(kPictureObject.right(), kPictureObject.top() + ry);
  p.setPen(pen);
  p.setBrush(Qt::NoBrush);
  p.drawPath(path);
}

// The solid box is 18 wide, so its top ellipse is 18 / 4 = 4.5 high. The dashed ghost ellipse
// above has the same 18 by 4.5 size. The arrow at the right points up, the way the sweep
// continues.
void modeling(QPainter& p) {
  // A cylinder half swept: the solid part below, the part still to come dashed above it.
  const QRectF done(4, 14, 18, 14);
  cylinder(p, done);
  p.setPen(dashed());
  p.setBrush(Qt::NoBrush);
  p.drawLine(QPointF(4, 18.5), QPointF(4, 6.5));
  p.drawLine(QPointF(22, 18.5), QPointF(22, 6.5));
  p.drawEllipse(QRectF(4, 3, 18, 4.5));
  arrow(p, QPointF(27.5, 27), QPointF(27.5, 4), colour::orange);
}

// Two quadratic curves with control points at (16, 2) and (16, 30) form the lids, from one corner
// of the eye to the other. The iris, the pupil and an offset highlight are stacked on them in that
// order.
void eye(QPainter& p) {
  QPainterPath lids;
  lids.moveTo(2.5, 16);
  lids.quadTo(16, 2, 29.5, 16);
  lids.quadTo(16, 30, 2.5, 16);
  p.setPen(outline());
  p.setBrush(colour::paper);
  p.drawPath(lids);
  p.setBrush(colour::blue);
  p.drawEllipse(QPointF(16, 16), 6, 6);
  p.setPen(Qt::NoPen);
  p.setBrush(colour::ink);
  p.drawEllipse(QPointF(16, 16), 2.6, 2.6);
  p.setBrush(colour::paper);
  p.drawEllipse(QPointF(14, 14), 1.3, 1.3);
}

void border(QPainter& p) {
  // An object's outline with the nodes that the border tool edits.
  QPainterPath curve;
  // The three cubic segments join at (16, 6) and (24, 25) and close back on (8, 24). The loop
  // below marks exactly these segment end points.
  curve.moveTo(8, 24);
  curve.cubicTo(2, 16, 8, 4, 16, 6);
  curve.cubicTo(26, 8, 30, 18, 24, 25);
  curve.cubicTo(20, 29, 12, 29, 8, 24);
  p.setPen(outline(colour::orange));
  p.setBrush(colour::lightBlue);
  p.drawPath(curve);
  p.setPen(outline());
  p.setBrush(colour::paper);
  // Each node is a 5 by 5 square centred on the point.
  for (QPointF node : {QPointF(8, 24), QPointF(16, 6), QPointF(24, 25)})
    p.drawRect(QRectF(node - QPointF(2.5, 2.5), QSizeF(5, 5)));
}

// The 20-wide box gives end ellipses 5 pixels high.
void cylinderIcon(QPainter& p) { cylinder(p, QRectF(6, 3, 20, 26)); }

// With s = 13, the cube spans y 3 to 29, the same as the shaded-faces icon.
void boxIcon(QPainter& p) { cube(p, QPointF(16, 3), 13, colour::lightBlue, colour::midBlue, colour::blue); }

void sphere(QPainter& p) {
  const QPointF c(16, 16);
  p.setPen(outline());
  p.setBrush(sphereShade(c, 13));
  p.drawEllipse(c, 13, 13);
  p.setBrush(Qt::NoBrush);
  // Qt's arc angles are in sixteenths of a degree. Starting at 180 and sweeping 180
  // counter-clockwise draws the lower half of a flat ellipse across the ball, which reads as its
  // equator seen from slightly above.
  p.drawArc(QRectF(3, 12, 26, 8), 180 * 16, 180 * 16);
}

void openFolder(QPainter& p) {
  p.setPen(outline());
  p.setBrush(colour::orange);
  // The back panel carries its tab. The front flap, drawn after it, covers the lower part and
  // leans to the right.
  p.drawPolygon(QPolygonF({{3, 7}, {11, 7}, {14, 10}, {26, 10}, {26, 26}, {3, 26}}));
  p.setBrush(colour::yellow);
  p.drawPolygon(QPolygonF({{3, 26}, {8, 14}, {30, 14}, {26, 26}}));
}

void floppy(QPainter& p) {
  p.setPen(outline());
  p.setBrush(colour::blue);
  // The top-right corner is cut between (24, 4) and (28, 8).
  p.drawPolygon(QPolygonF({{4, 4}, {24, 4}, {28, 8}, {28, 28}, {4, 28}}));
  p.setBrush(colour::lightGrey);
  p.drawRect(QRectF(9, 4, 13, 8));
  p.setPen(Qt::NoPen);
  p.setBrush(colour::ink);
  p.drawRect(QRectF(17, 6, 3, 4.5));
  p.setPen(outline());
  p.setBrush(colour::paper);
  p.drawRect(QRectF(8, 17, 16, 11));
  p.drawLine(QPointF(11, 21), QPointF(21, 21));
  p.drawLine(QPointF(11, 24.5), QPointF(21, 24.5));
}

// The door frame is drawn first. The opened leaf is then laid over its left part, and the arrow
// leaves towards the right.
void exitDoor(QPainter& p) {
  p.setPen(outline());
  p.setBrush(colour::paper);
  p.drawRect(QRectF(4, 4, 14, 24));
  p.setBrush(colour::midBlue);
  p.drawPolygon(QPolygonF({{4, 4}, {13, 7}, {13, 30}, {4, 28}}));
  arrow(p, QPointF(16, 16), QPointF(30, 16), colour::orange);
}

void trashCan(QPainter& p) {
  p.setPen(outline());
  p.setBrush(colour::red);
  // The body comes first, with its paper-coloured stripes. The lid and handle are drawn after so
  // the lid covers the body's top edge.
  p.drawPolygon(QPolygonF({{7, 10}, {25, 10}, {23, 29}, {9, 29}}));
  p.setPen(outline(colour::paper));
  for (double x : {12.5, 16.0, 19.5})
    p.drawLine(QPointF(x, 14), QPointF(x, 25));
  p.setPen(outline());
  p.setBrush(colour::lightGrey);
  p.drawRect(QRectF(5, 6, 22, 4));
  p.setBrush(Qt::NoBrush);
  p.drawRect(QRectF(12.5, 3, 7, 3));
}

void silk(QPainter& p) {
  // A waving cloth with a checker pattern: a texture laid on a surface.
  QPainterPath cloth;
  cloth.moveTo(4, 6);
  cloth.cubicTo(11, 2, 19, 10, 28, 5);
  cloth.lineTo(28, 25);
  cloth.cubicTo(19, 30, 11, 22, 4, 27);
  cloth.closeSubpath();
  // save() and restore() bracket the clip. The checks stay inside the cloth, and the outline drawn
  // after restore() is not clipped.
  p.save();
  p.setClipPath(cloth);
  p.fillRect(QRectF(0, 0, 32, 32), colour::lightBlue);
  p.setPen(Qt::NoPen);
  p.setBrush(colour::orange);
  const double cell = 6;
  // The grid is 6 by 6 cells of 6 pixels each, starting at (2, 1). Only cells where row + col is
  // even are filled. Each column is shifted down by 1.5 sin(0.9 col) to follow the wave.
  for (int row = 0; row < 6; ++row)
    for (int col = 0; col < 6; ++col)
      if ((row + col) % 2 == 0)
        p.drawRect(QRectF(2 + col * cell, 1 + row * cell + 1.5 * std::sin(col * 0.9), cell, cell));
  p.restore();
  p.setPen(outline());
  p.setBrush(Qt::NoBrush);
  p.drawPath(cloth);
}

// A sheet of paper with a folded corner and three lines of text.
void page(QPainter& p, const QRectF& r) {
  const double fold = 5;
  p.setPen(outline());
  p.setBrush(colour::paper);
  // The outline cuts the top-right corner by fold pixels. The polyline after it draws the
  // turned-down flap's inner edge.
  p.drawPolygon(QPolygonF({r.topLeft(), r.topRight() - QPointF(fold, 0), r.topRight() + QPointF(0, fold),
                           r.bottomRight(), r.bottomLeft()}));
  p.drawPolyline(QPolygonF({r.topRight() - QPointF(fold, 0), r.topRight() + QPointF(-fold, fold),
                            r.topRight() + QPointF(0, fold)}));
  p.setPen(outline(colour::midBlue));
  for (int i = 0; i < 3; ++i) {
    // The text lines sit 9, 13 and 17 pixels below the top. A line is skipped unless it falls more
    // than 2 pixels above the bottom. Example: the pasted page spans y 11 to 30, so its third line
    // at y 28 is not below 28 and is dropped.
    const double y = r.top() + 9 + i * 4;
    if (y < r.bottom() - 2)
      p.drawLine(QPointF(r.left() + 3.5, y), QPointF(r.right() - 3.5, y));
  }
}

void copyPages(QPainter& p) {
  page(p, QRectF(4, 3, 16, 20));
  // The second page is drawn after the first, so it overlaps the first page's lower right.
  page(p, QRectF(12, 9, 16, 20));
}

void pasteBoard(QPainter& p) {
  p.setPen(outline());
  p.setBrush(colour::yellow);
  p.drawRoundedRect(QRectF(4, 5, 19, 24), 2, 2);
  p.setBrush(colour::grey);
  p.drawRoundedRect(QRectF(9, 2.5, 9, 5), 1.5, 1.5);
  // The clip sits on top of the board, and the page overlaps the board's lower right.
  page(p, QRectF(13, 11, 15, 19));
}

// This is the same ball as the sphere icon, without the equator arc.
void smoothShade(QPainter& p) {
  const QPointF c(16, 16);
  p.setPen(outline());
  p.setBrush(sphereShade(c, 13));
  p.drawEllipse(c, 13, 13);
}

void flatShade(QPainter& p) {
  // The front half of a latitude/longitude sphere, every facet in one flat colour.
  const QPointF c(16, 16);
  // A step of pi / 4 gives 4 latitude bands by 4 longitude bands, 16 facets covering the front
  // half. The light vector (-0.45, -0.5, 0.74) has a length of almost exactly 1.
  const double r = 13, step = kPi / 4;
  const double lx = -0.45, ly = -0.5, lz = 0.74;  // towards the light, y down
  // at() maps latitude and longitude to the view by dropping depth. The minus on sin(lat) turns
  // north upwards on a screen whose y axis points down.
  auto at = [&](double lat, double lon) {
    return c + r * QPointF(std::cos(lat) * std::sin(lon), -std::sin(lat));
  };
  // The 1e-9 margin stops a fifth band from being drawn if rounding in the repeated additions
  // leaves lat just under pi / 2.
  for (double lat = -kPi / 2; lat < kPi / 2 - 1e-9; lat += step) {
    for (double lon = -kPi / 2; lon < kPi / 2 - 1e-9; lon += step) {
      const double mlat = lat + step / 2, mlon = lon + step / 2;
      // The normal at the middle of the facet, dotted with the light and clamped to 0 to 1, sets
      // how far the colour moves from darkBlue to paper. A facet facing away from the light stays
      // darkBlue.
      const double nx = std::cos(mlat) * std::sin(mlon), ny = -std::sin(mlat), nz = std::cos(mlat) * std::cos(mlon);
      const double light = std::clamp(nx * lx + ny * ly + nz * lz, 0.0, 1.0);
      QColor facet;
      const QColor dark = colour::darkBlue, lit = colour::paper;
      facet.setRgbF(dark.redF() + light * (lit.redF() - dark.redF()), dark.greenF() + light * (lit.greenF() - dark.greenF()),
                    dark.blueF() + light * (lit.blueF() - dark.blueF()));
      // A hairline of the facet's own colour closes the antialiasing seams between facets.
      p.setPen(QPen(facet, 0.6));
      p.setBrush(facet);
      p.drawPolygon(QPolygonF({at(lat, lon), at(lat, lon + step), at(lat + step, lon + step), at(lat + step, lon)}));
    }
  }
  // The outline runs through the 8 rim points at latitudes -pi/2, -pi/4, and so on up to 5pi/4.
  // These are the outer corners of the facets at longitude plus or minus pi/2, so the octagon fits
  // the facets exactly.
  QPolygonF silhouette;
  for (double lat = -kPi / 2; lat < 3 * kPi / 2 - 1e-9; lat += step)
    silhouette << c + r * QPointF(std::cos(lat), -std::sin(lat));
  p.setPen(outline());
  p.setBrush(Qt::NoBrush);
  p.drawPolygon(silhouette);
}

void shadedFaces(QPainter& p) { cube(p, QPointF(16, 3), 13, colour::paper, colour::lightGrey, colour::grey); }

// Uses the same corners as cube() with s = 13 at (16, 3). The edges hidden behind the front faces
// all meet at the hidden corner top + down. They are drawn first, dashed and grey. The three
// visible faces are then outlined without fill.
void edgesOnly(QPainter& p) {
  const QPointF top(16, 3);
  const double s = 13, dx = s * 0.866, dy = s * 0.5;
  const QPointF right = top + QPointF(dx, dy), centre = top + QPointF(0, 2 * dy), left = top + QPointF(-dx, dy);
  const QPointF down(0, s);
  p.setBrush(Qt::NoBrush);
  p.setPen(dashed(colour::grey));
  p.drawLine(top, top + down);
  p.drawLine(top + down, left + down);
  p.drawLine(top + down, right + down);
  p.setPen(outline());
  p.drawPolygon(QPolygonF({top, right, centre, left}));
  p.drawPolygon(QPolygonF({left, centre, centre + down, left + down}));
  p.drawPolygon(QPolygonF({centre, right, right + down, centre + down}));
}

void grid(QPainter& p) {
  // A ground grid seen in perspective.
  const QPointF farLeft(9, 9), farRight(23, 9), nearLeft(2, 28), nearRight(30, 28);
  p.setPen(outline(colour::blue));
  // The five depth lines are spaced evenly along the far edge and along the near edge, so they
  // converge towards the far side.
  for (int i = 0; i <= 4; ++i) {
    const double t = i / 4.0;
    p.drawLine(farLeft + t * (farRight - farLeft), nearLeft + t * (nearRight - nearLeft));
  }
  for (int i = 0; i <= 4; ++i) {
    // Rows crowd towards the horizon.
    const double t = (std::pow(2.0, i) - 1) / 15.0;
    p.drawLine(farLeft + t * (nearLeft - farLeft), farRight + t * (nearRight - farRight));
  }
}

void abacus(QPainter& p) {
  p.setPen(outline());
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(3.5, 4, 25, 24), 2, 2);
  // There are three rods, at y 10, 16 and 22. beads[i] lists the x positions of the beads on rod
  // i, and the middle rod's beads are blue.
  const double rods[] = {10, 16, 22};
  const std::vector<std::vector<double>> beads = {{8, 12, 24}, {8, 20, 24}, {8, 12, 16}};
  for (int i = 0; i < 3; ++i) {
    p.setPen(outline(colour::grey));
    p.drawLine(QPointF(4, rods[i]), QPointF(28, rods[i]));
    p.setPen(outline());
    p.setBrush(i == 1 ? colour::blue : colour::orange);
    for (double x : beads[i])
      p.drawEllipse(QPointF(x, rods[i]), 2.3, 2.3);
  }
}

void picNormal(QPainter& p) {
  // The brace list fills PictureStyle in field order: background, mountain fill, mountain pen, sun
  // fill, then sun pen.
  picture(p, {colour::lightBlue, colour::blue, outline(colour::darkBlue), colour::yellow, outline(colour::orange)});
  cylinder(p, kPictureObject, colour::orange, colour::yellow);
}

void picBorder(QPainter& p) {
  // Dark background and paper-coloured lines, with nothing filled.
  picture(p, {colour::ink, Qt::NoBrush, outline(colour::paper), Qt::NoBrush, outline(colour::paper)});
  pictureObjectOutline(p, outline(colour::paper));
}

void picLabeled(QPainter& p) {
  // Like the border variant, except that mountains, sun and object each get their own line colour.
  picture(p, {colour::ink, Qt::NoBrush, outline(colour::midBlue), Qt::NoBrush, outline(colour::green)});
  pictureObjectOutline(p, outline(colour::orange));
}

void picBackground(QPainter& p) {
  // The picture with the object taken out and its place filled.
  picture(p, {colour::lightBlue, colour::blue, outline(colour::darkBlue), colour::yellow, outline(colour::orange)});
  // The style is the same as picNormal's. In place of the solid cylinder there is only a dashed
  // paper outline.
  pictureObjectOutline(p, dashed(colour::paper));
}

// Draws `draw` in a frame turned by `degrees` about the icon's centre.
void turned(QPainter& p, double degrees, const std::function<void()>& draw) {
  p.save();
  p.translate(16, 16);
  p.rotate(degrees);
  draw();
  p.restore();
}

void pen(QPainter& p) {
  turned(p, -45, [&] {
    p.setPen(outline());
    p.setBrush(colour::orange);
    // The body runs from x -8 to 8 and the ferrule from 8 to 12. The cone ends in a point at -15,
    // so after the -45 turn the nib points to the lower left.
    p.drawRect(QRectF(-8, -3.5, 16, 7));
    p.setBrush(colour::lightGrey);
    p.drawRect(QRectF(8, -3.5, 4, 7));
    p.setBrush(colour::paper);
    p.drawPolygon(QPolygonF({{-8, -3.5}, {-15, 0}, {-8, 3.5}}));
    p.setPen(Qt::NoPen);
    p.setBrush(colour::ink);
    // The lead is drawn without a pen and reaches 0.5 pixel past the cone's point.
    p.drawPolygon(QPolygonF({{-12.2, -1.4}, {-15.5, 0}, {-12.2, 1.4}}));
  });
}

void eraser(QPainter& p) {
  // The dashed baseline is drawn before the turn, so it stays level along the bottom.
  p.setPen(dashed(colour::grey));
  p.drawLine(QPointF(3, 29), QPointF(29, 29));
  turned(p, -45, [&] {
    p.setPen(outline());
    p.setBrush(colour::red);
    // The red end, from -12 to -2, lands at the lower left after the turn, resting on the
    // baseline.
    p.drawRoundedRect(QRectF(-12, -6, 10, 12), 1.5, 1.5);
    p.setBrush(colour::midBlue);
    p.drawRoundedRect(QRectF(-2, -6, 14, 12), 1.5, 1.5);
  });
}

void refresh(QPainter& p) {
  const QRectF ring(6, 6, 20, 20);
  p.setPen(outline(colour::blue));
  p.setBrush(Qt::NoBrush);
  // Each arc covers 140 degrees, which leaves 40-degree gaps from 160 to 200 and from 340 to 20.
  // The arrowheads sit at the arcs' ends, 20 + 140 = 160 and 200 + 140 = 340.
  p.drawArc(ring, 20 * 16, 140 * 16);
  p.drawArc(ring, 200 * 16, 140 * 16);
  const QPointF c = ring.center();
  const double r = ring.width() / 2;
  for (double end : {160.0, 340.0}) {
    // Negating the angle converts Qt's counter-clockwise arc angles to the clockwise angles of cos
    // and sin on a screen with y down. For example, 160 lands to the left and slightly above the
    // centre.
    const double a = -end * kPi / 180;  // screen angles run clockwise
    const QPointF tip = c + r * QPointF(std::cos(a), std::sin(a));
    // a - pi/2 is the tangent that continues the counter-clockwise sweep at that end. It is tilted
    // a further 0.35 radian so the head follows the curve.
    arrowHead(p, tip, a - kPi / 2 + 0.35, 6.0, colour::blue);
  }
}

void confirm(QPainter& p) {
  p.setPen(outline());
  p.setBrush(colour::green);
  p.drawEllipse(QPointF(16, 16), 13, 13);
  // The tick uses its own pen, nearly twice the outline weight, so it stands out against the
  // green.
  QPen tick(colour::paper, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  p.setPen(tick);
  p.drawPolyline(QPolygonF({{9.5, 16.5}, {14, 21}, {22.5, 11}}));
}

// A camera body in the box (lens centred), without its flash.
void cameraBody(QPainter& p, const QRectF& body) {
  p.setPen(outline());
  p.setBrush(colour::blue);
  // The viewfinder hump sits on the body's top edge, over 30 percent of its width starting a fifth
  // of the way in. It is drawn before the body so the body's outline covers its base.
  p.drawRect(QRectF(body.left() + body.width() * 0.2, body.top() - 4, body.width() * 0.3, 4));
  p.drawRoundedRect(body, 2.5, 2.5);
  // The lens radius is 36 percent of the body height. The 18-high body, for example, gets a lens
  // of radius 6.48 with a dark centre of 3.24.
  const double r = body.height() * 0.36;
  p.setBrush(colour::paper);
  p.drawEllipse(body.center(), r, r);
  p.setBrush(colour::darkBlue);
  p.drawEllipse(body.center(), r * 0.5, r * 0.5);
}

void camera(QPainter& p) {
  cameraBody(p, QRectF(3, 10, 26, 18));
  p.setPen(outline());
  p.setBrush(colour::orange);
  // The flash sits inside the body's top-right corner.
  p.drawRect(QRectF(23, 12.5, 3, 2.5));
}

void constraint(QPainter& p) {
  // Two meshes held in a relation: a link between their axes.
  cylinder(p, QRectF(3, 5, 9, 22));
  // Both cylinders are 9 wide, so their axes are at x 7.5 and 24.5. The link and its end dots are
  // drawn on those axes.
  cylinder(p, QRectF(20, 5, 9, 22));
  p.setPen(outline(colour::orange));
  p.drawLine(QPointF(7.5, 16), QPointF(24.5, 16));
  p.setBrush(colour::orange);
  p.drawEllipse(QPointF(7.5, 16), 2.2, 2.2);
  p.drawEllipse(QPointF(24.5, 16), 2.2, 2.2);
}

// The constraint kinds: two mesh axes (blue, with their end points) in the relation.
void axis(QPainter& p, QPointF from, QPointF to, const QColor& c = colour::blue) {
  // The axis pen is 2.6 wide, heavier than an outline. Each end point is then drawn as a paper dot
  // of radius 2.
  p.setPen(QPen(c, 2.6, Qt::SolidLine, Qt::RoundCap));
  p.drawLine(from, to);
  p.setPen(outline());
  p.setBrush(colour::paper);
  p.drawEllipse(from, 2.0, 2.0);
  p.drawEllipse(to, 2.0, 2.0);
}

// A plane seen at a slant.
void slantedPlane(QPainter& p) {
  p.setPen(outline(colour::grey));
  p.setBrush(colour::lightGrey);
  // The slant of the plane's sides is what makes it read as lying back.
  p.drawPolygon(QPolygonF({{2.5, 24}, {10, 8}, {29.5, 8}, {22, 24}}));
}

void parallelism(QPainter& p) {
  // Both axes have the same direction, (12, -21).
  axis(p, QPointF(5, 26), QPointF(17, 5));
  axis(p, QPointF(15, 27), QPointF(27, 6));
}

void orthogonality(QPainter& p) {
  p.setPen(outline(colour::orange));
  p.setBrush(Qt::NoBrush);
  // The orange corner marks the right angle. It is a 6-pixel square corner at (6, 26), the axes'
  // shared end point.
  p.drawPolyline(QPolygonF({{6, 20}, {12, 20}, {12, 26}}));
  axis(p, QPointF(6, 26), QPointF(6, 4));
  axis(p, QPointF(6, 26), QPointF(28, 26), colour::darkBlue);
}

void colinearEndpoints(QPainter& p) {
  p.setPen(dashed(colour::orange));
  // The dashed line is x + y = 32. Every end point of both axes, for example (5, 27) and (18, 14),
  // lies on it.
  p.drawLine(QPointF(2, 30), QPointF(30, 2));
  axis(p, QPointF(5, 27), QPointF(14, 18));
  axis(p, QPointF(18, 14), QPointF(27, 5), colour::darkBlue);
}

void overlapEndpoints(QPainter& p) {
  axis(p, QPointF(4, 27), QPointF(16, 10));
  axis(p, QPointF(16, 10), QPointF(28, 25), colour::darkBlue);
  p.setPen(outline());
  p.setBrush(colour::orange);
  // The orange dot marks (16, 10), the end point the two axes share.
  p.drawEllipse(QPointF(16, 10), 3.2, 3.2);
}

void coplanarEndpoints(QPainter& p) {
  slantedPlane(p);
  axis(p, QPointF(9, 18), QPointF(6, 2));
  axis(p, QPointF(22, 15), QPointF(25, 30), colour::darkBlue);
  p.setPen(outline());
  p.setBrush(colour::orange);
  // Only the end points inside the plane are marked. The other ends, at (6, 2) and (25, 30), lie
  // outside it.
  p.drawEllipse(QPointF(9, 18), 2.6, 2.6);
  p.drawEllipse(QPointF(22, 15), 2.6, 2.6);
}

void coplanarAxes(QPainter& p) {
  slantedPlane(p);
  // Both axes lie wholly inside the plane.
  axis(p, QPointF(8, 20), QPointF(13, 11));
  axis(p, QPointF(17, 21), QPointF(25, 11), colour::darkBlue);
}

void magnet(QPainter& p) {
  QPainterPath u;
  u.moveTo(8, 4);
  u.lineTo(8, 17);
  u.arcTo(QRectF(8, 9, 16, 16), 180, 180);
  u.lineTo(24, 4);
  QPainterPathStroker stroker;
  stroker.setWidth(7);
  stroker.setCapStyle(Qt::FlatCap);
  // The stroker widens the U into a 7-pixel band with flat ends. simplified() merges that band
  // into a single outline, so it can be filled and outlined like any shape.
  const QPainterPath body = stroker.createStroke(u).simplified();
  p.setPen(outline());
  p.setBrush(colour::red);
  p.drawPath(body);
  p.setBrush(colour::lightGrey);
  // The pole tips are 7 wide, like the band, and are centred on the arm ends at x 8 and 24.
  p.drawRect(QRectF(4.5, 4, 7, 5));
  p.drawRect(QRectF(20.5, 4, 7, 5));
}

void restoreCamera(QPainter& p) {
  cameraBody(p, QRectF(8, 13, 21, 15));
  // A turn-back arrow over the camera.
  p.setPen(outline(colour::orange));
  p.setBrush(Qt::NoBrush);
  const QRectF ring(2, 2, 16, 16);
  // The arc sweeps counter-clockwise from the top of the ring (90 degrees) round the left side to
  // the bottom (270). The arrowhead sits at its start, (10, 2), and points right, along the way
  // back.
  p.drawArc(ring, 90 * 16, 180 * 16);
  arrowHead(p, QPointF(10, 2), 0.0, 5.0, colour::orange);
}

void manipulating(QPainter& p) {
  // With s = 7.5 at (16, 9), the cube spans y 9 to 24 and x 9.5 to 22.5. Each arrow starts just
  // outside one side, and the side arrows sit at mid height, y 16.5.
  cube(p, QPointF(16, 9), 7.5, colour::lightBlue, colour::midBlue, colour::blue);
  arrow(p, QPointF(16, 8), QPointF(16, 1.5), colour::orange);
  arrow(p, QPointF(16, 24.5), QPointF(16, 30.5), colour::orange);
  arrow(p, QPointF(8, 16.5), QPointF(1.5, 16.5), colour::orange);
  arrow(p, QPointF(24, 16.5), QPointF(30.5, 16.5), colour::orange);
}

void gear(QPainter& p) {
  const QPointF c(16, 16);
  const int teeth = 8;
  QPolygonF shape;
  for (int i = 0; i < teeth; ++i) {
    // Each of the 8 teeth adds four points. Two root points sit at radius 9.5, at 0.95 of half the
    // tooth pitch (pi / 8) either side of the tooth's angle. Two tip points sit at radius 13.5, at
    // 0.45 of it. Adjacent teeth's root points join across the gap.
    const double a = 2 * kPi * i / teeth;
    const double half = kPi / teeth;
    for (auto [da, r] : {std::pair{-half * 0.95, 9.5}, {-half * 0.45, 13.5}, {half * 0.45, 13.5}, {half * 0.95, 9.5}})
      shape << c + r * QPointF(std::cos(a + da), std::sin(a + da));
  }
  p.setPen(outline());
  p.setBrush(colour::blue);
  p.drawPolygon(shape);
  p.setBrush(colour::paper);
  // The paper hub is drawn over the blue body.
  p.drawEllipse(c, 4.2, 4.2);
}

// file is a path relative to the output folder. draw paints one icon on the 32 by 32 canvas.
struct Icon {
  const char* file;
  void (*draw)(QPainter&);
};

// Every entry is written by main(). The paths under constraints/ need that subfolder, which main()
// creates before saving anything.
const Icon icons[] = {
    {"modeling.png", modeling},       {"eye.png", eye},
    {"border.png", border},           {"cylinder.png", cylinderIcon},
    {"box.png", boxIcon},             {"sphere.png", sphere},
    {"open.png", openFolder},         {"save.png", floppy},
    {"exit.png", exitDoor},           {"delete.png", trashCan},
    {"silk.png", silk},               {"copy.png", copyPages},
    {"paste.png", pasteBoard},        {"viewSmoothShade.png", smoothShade},
    {"viewFlatShade.png", flatShade}, {"face.png", shadedFaces},
    {"edge.png", edgesOnly},          {"grid.png", grid},
    {"abacus.png", abacus},           {"picNormal.png", picNormal},
    {"picBorder.png", picBorder},     {"picLabeled.png", picLabeled},
    {"pen.png", pen},                 {"eraser.png", eraser},
    {"reuse.png", refresh},           {"picBackground.png", picBackground},
    {"confirm.png", confirm},         {"camera.png", camera},
    {"constraint.png", constraint},   {"magnetic.png", magnet},
    {"restorecam.png", restoreCamera}, {"graphics.png", manipulating},
    {"settings.png", gear},
    {"constraints/parallelism.png", parallelism},
    {"constraints/orthogonality.png", orthogonality},
    {"constraints/colinearend.png", colinearEndpoints},
    {"constraints/overlapend.png", overlapEndpoints},
    {"constraints/coplanarend.png", coplanarEndpoints},
    {"constraints/coplanar.png", coplanarAxes},
};

// A tube swept along a curved axis, drawn as its shaded body, the profile rings along the axis
// and the user's stroke beside it.
void sweptTube(QPainter& p) {
  // The tube's axis is a quadratic Bezier curve from a to c, bent towards b, for t from 0 to 1.
  // The radius tapers from 40 to 28 along it.
  auto axis = [](double t) {
    const QPointF a(345, 282), b(470, 225), c(530, 78);
    return (1 - t) * (1 - t) * a + 2 * (1 - t) * t * b + t * t * c;
  };
  auto radius = [](double t) { return 40 - 12 * t; };
  const int samples = 64;
  QPolygonF left, right;
  std::vector<QPointF> centres, normals;
  for (int i = 0; i <= samples; ++i) {
    const double t = double(i) / samples;
    // The tangent is a difference across t +/- 0.001, clamped to the curve, so the two ends use a
    // one-sided difference. The normal is that tangent turned a quarter turn and scaled to length
    // 1.
    const QPointF d = axis(std::min(1.0, t + 1e-3)) - axis(std::max(0.0, t - 1e-3));
    const double len = std::hypot(d.x(), d.y());
    const QPointF n(-d.y() / len, d.x() / len);
    centres.push_back(axis(t));
    normals.push_back(n);
    left << axis(t) + radius(t) * n;
    right << axis(t) - radius(t) * n;
  }
  // The left edge runs forward and the right edge back, which gives the body one closed outline.
  QPolygonF body = left;
  for (int i = right.size() - 1; i >= 0; --i)
    body << right[i];
  // The gradient runs across the middle cross-section (sample 32), so the shading reads as round
  // along the whole tube.
  QLinearGradient shade(left[samples / 2], right[samples / 2]);
  shade.setColorAt(0.0, colour::darkBlue);
  shade.setColorAt(0.45, colour::midBlue);
  shade.setColorAt(1.0, colour::darkBlue.darker(130));
  p.setPen(QPen(colour::paper, 2.5));
  p.setBrush(shade);
  p.drawPolygon(body);

  // Profile rings: ellipses across the axis, flattened as seen from above.
  p.setBrush(Qt::NoBrush);
  for (int k = 0; k <= 8; ++k) {
    // Rings sit at samples 0, 8 and so on up to 64, nine in all. The rotation lines the local x
    // axis up with the normal, so each ellipse is radius(t) across the tube and 0.32 of that deep.
    const int i = k * samples / 8;
    const double t = double(i) / samples;
    p.save();
    p.translate(centres[i]);
    p.rotate(std::atan2(normals[i].y(), normals[i].x()) * 180 / kPi);
    // Only the last ring, at the thin far end, is opaque and filled, showing the tube's open end.
    // The others are translucent white lines.
    p.setPen(QPen(k == 8 ? colour::paper : QColor(255, 255, 255, 110), k == 8 ? 2.5 : 1.5));
    if (k == 8)
      p.setBrush(colour::lightBlue);
    p.drawEllipse(QPointF(0, 0), radius(t), radius(t) * 0.32);
    p.restore();
  }

  // The stroke that swept it, with its arrow.
  QPolygonF stroke;
  for (int i = 0; i <= samples; ++i)
    stroke << centres[i] - (radius(double(i) / samples) + 22) * normals[i];
  p.setPen(QPen(colour::orange, 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  // Only the first 61 points are drawn, so the thick round-capped line stops under the arrowhead.
  // The head points along the last four sample steps, is 16 pixels long and spreads 0.45 radian
  // either way.
  p.drawPolyline(stroke.mid(0, samples - 3));
  const QPointF d = stroke[samples] - stroke[samples - 4];
  const double a = std::atan2(d.y(), d.x());
  p.setPen(QPen(colour::orange, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(colour::orange);
  const QPointF tip = stroke[samples];
  p.drawPolygon(QPolygonF({tip, tip - 16 * QPointF(std::cos(a - 0.45), std::sin(a - 0.45)),
                           tip - 16 * QPointF(std::cos(a + 0.45), std::sin(a + 0.45))}));
}

QImage splash() {
  // The sky gradient below covers the whole image, so no transparent fill is needed first.
  QImage image(600, 360, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient sky(0, 0, 0, 360);
  sky.setColorAt(0.0, QColor(0x1b, 0x28, 0x36));
  sky.setColorAt(1.0, QColor(0x2f, 0x4a, 0x66));
  p.fillRect(image.rect(), sky);

  // A faint ground grid under the model.
  p.setPen(QPen(QColor(255, 255, 255, 30), 1));
  // Thirteen lines run from y 230 down to the bottom edge, closer together at the top, so they
  // converge like the icon grid.
  for (int i = 0; i <= 12; ++i) {
    const double t = i / 12.0;
    p.drawLine(QPointF(250 + t * 340, 230), QPointF(100 + t * 640, 360));
  }
  for (int i = 0; i <= 5; ++i) {
    // The rows fall at y 230, 234.2, 242.6, 259.4, 292.9 and 360, crowding towards the horizon.
    const double y = 230 + 130 * (std::pow(2.0, i) - 1) / 31.0;
    p.drawLine(QPointF(0, y), QPointF(600, y));
  }
  // The tube is drawn over the grid. The texts below are drawn last, over both.
  sweptTube(p);

  p.setPen(colour::paper);
  QFont title("DejaVu Sans", 54, QFont::Bold);
  p.setFont(title);
  p.drawText(QRectF(40, 70, 360, 80), Qt::AlignLeft | Qt::AlignVCenter, "Orvane");
  p.setPen(colour::lightBlue);
  QFont subtitle("DejaVu Sans", 14);
  p.setFont(subtitle);
  p.drawText(QRectF(44, 150, 360, 28), Qt::AlignLeft | Qt::AlignVCenter, "3D models from a single photograph");
  p.setPen(colour::orange);
  QFont version("DejaVu Sans", 11, QFont::Bold);
  p.setFont(version);
  p.drawText(QRectF(44, 180, 200, 24), Qt::AlignLeft | Qt::AlignVCenter, "1.0 beta");
  p.setPen(QColor(255, 255, 255, 150));
  p.setFont(QFont("DejaVu Sans", 9));
  p.drawText(QRectF(44, 322, 300, 20), Qt::AlignLeft | Qt::AlignVCenter, "Loading...");
  return image;
}

// A new QImage's pixels are not initialised, so the canvas is cleared to transparent before draw()
// runs.
QImage icon(void (*draw)(QPainter&)) {
  QImage image(kIconSize, kIconSize, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs a GUI application, but no screen.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  QTextStream err(stderr);
  // Exit codes: 2 for wrong usage, 1 when the folder cannot be made or any picture fails to save,
  // 0 when everything was written.
  if (argc != 2) {
    err << "usage: generate_artwork <output folder>\n";
    return 2;
  }
  const QDir out(QString::fromLocal8Bit(argv[1]));
  // mkpath creates the output folder and its constraints subfolder in one call. It also succeeds
  // when they already exist.
  if (!QDir().mkpath(out.filePath("constraints"))) {
    err << "cannot create " << out.path() << "\n";
    return 1;
  }
  bool ok = true;
  for (const Icon& i : icons)
    ok = icon(i.draw).save(out.filePath(i.file)) && ok;
  ok = splash().save(out.filePath("Splash.png")) && ok;
  if (!ok)
    err << "could not write every picture into " << out.path() << "\n";
  return ok ? 0 : 1;
}
