/*
 * Draws the application's icons and the about-box badges with QPainter. Each draw function paints
 * into a square of side s, with every coordinate a fraction of s, so one drawing serves every
 * size. render paints one drawing into a transparent, antialiased pixmap, and iconFrom gathers
 * seven such pixmaps into a QIcon. Pen widths have a floor in pixels, so strokes stay visible at
 * the small sizes.
 */
#include "ui/Icons.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <functional>
#include <numbers>

namespace {

using Drawing = std::function<void(QPainter&, double size)>;

QPixmap render(const Drawing& draw, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The pixmap's side in pixels becomes s.
  draw(painter, size);
  return pixmap;
}

QIcon iconFrom(const Drawing& draw) {
  QIcon icon;
  // QIcon picks among these sizes, from 16 to 128, for the size a widget asks for.
  for (int size : {16, 20, 24, 32, 48, 64, 128}) icon.addPixmap(render(draw, size));
  return icon;
}

const QColor kInk(0x24, 0x2a, 0x33);
const QColor kAccent(0x1f, 0x7a, 0x8c);
const QColor kWarm(0xd9, 0x82, 0x2b);

void drawApplication(QPainter& p, double s) {
  const QRectF box(s * 0.04, s * 0.04, s * 0.92, s * 0.92);
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawRoundedRect(box, s * 0.18, s * 0.18);
  QPainterPath wave;
  const int steps = 48;
  // 49 points, with t running from 0 to 1 inclusive, place the wave from 0.14 s to 0.86 s.
  for (int i = 0; i <= steps; ++i) {
    const double t = static_cast<double>(i) / steps;
    const double x = s * (0.14 + 0.72 * t);
    // A tone that swells and fades: what the suite works on.
    const double envelope = std::sin(std::numbers::pi * t);
    // Three cycles under a sine envelope that is zero at both ends, so the line starts and ends at
    // mid height. At t = 0.5 the envelope is 1 and the swing reaches its largest, 0.3 s.
    const double y = s * (0.5 - 0.3 * envelope * std::sin(2 * std::numbers::pi * 3 * t));
    if (i == 0)
      wave.moveTo(x, y);
    else
      wave.lineTo(x, y);
  }
  p.setBrush(Qt::NoBrush);
  // At 16 px, 0.08 s is 1.28, so the 1.5 floor applies; from about 19 px up, the stroke grows with
  // the size.
  p.setPen(QPen(kWarm, std::max(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.drawPath(wave);
}

void drawPlay(QPainter& p, double s) {
  QPainterPath triangle;
  triangle.moveTo(s * 0.28, s * 0.18);
  triangle.lineTo(s * 0.82, s * 0.5);
  triangle.lineTo(s * 0.28, s * 0.82);
  triangle.closeSubpath();
  p.setPen(QPen(kInk, std::max(1.0, s * 0.06), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  p.setBrush(QColor(0x2e, 0x9e, 0x4f));
  p.drawPath(triangle);
}

void drawPreferences(QPainter& p, double s) {
  const double width = std::max(1.2, s * 0.08);
  // Each slider's knob position across the icon, as a fraction of s, from top to bottom.
  const double knobs[] = {0.32, 0.68, 0.5};
  for (int i = 0; i < 3; ++i) {
    // The sliders sit at 0.24 s, 0.50 s and 0.76 s.
    const double y = s * (0.24 + 0.26 * i);
    p.setPen(QPen(kInk, width, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(s * 0.12, y), QPointF(s * 0.88, y));
    p.setPen(QPen(kInk, std::max(1.0, s * 0.05)));
    p.setBrush(kAccent);
    const double r = s * 0.11;
    p.drawEllipse(QPointF(s * knobs[i], y), r, r);
  }
}

void drawAbout(QPainter& p, double s) {
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(s * 0.5, s * 0.28), s * 0.08, s * 0.08);
  // The dot and the bar of the "i", white on the accent disk.
  p.drawRoundedRect(QRectF(s * 0.42, s * 0.42, s * 0.16, s * 0.36), s * 0.05, s * 0.05);
}

void drawSpeaker(QPainter& p, double s) {
  QPainterPath body;
  body.moveTo(s * 0.1, s * 0.38);
  body.lineTo(s * 0.3, s * 0.38);
  body.lineTo(s * 0.52, s * 0.18);
  body.lineTo(s * 0.52, s * 0.82);
  body.lineTo(s * 0.3, s * 0.62);
  body.lineTo(s * 0.1, s * 0.62);
  body.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(kInk);
  p.drawPath(body);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(kAccent, std::max(1.0, s * 0.06), Qt::SolidLine, Qt::RoundCap));
  for (double r : {0.16, 0.3}) {
    // Each arc's circle has radius r and is centred on the speaker's mouth, at (0.52 s, 0.5 s).
    const QRectF arc(s * (0.52 - r), s * (0.5 - r), 2 * r * s, 2 * r * s);
    // QPainter angles are in sixteenths of a degree: a 90 degree sweep starting at -45 degrees,
    // centred on the rightward direction.
    p.drawArc(arc, -45 * 16, 90 * 16);
  }
}

void drawWaveform(QPainter& p, double s) {
  QPainterPath wave;
  for (int i = 0; i <= 32; ++i) {
    const double t = i / 32.0;
    // Two full sine cycles across the width, swinging up to 0.32 s either side of the middle.
    const double y = s * (0.5 - 0.32 * std::sin(2 * std::numbers::pi * 2 * t));
    if (i == 0)
      wave.moveTo(s * (0.08 + 0.84 * t), y);
    else
      wave.lineTo(s * (0.08 + 0.84 * t), y);
  }
  p.setPen(QPen(kWarm, std::max(1.0, s * 0.08), Qt::SolidLine, Qt::RoundCap));
  p.drawPath(wave);
}

void drawSpectrum(QPainter& p, double s) {
  const double heights[] = {0.35, 0.7, 0.55, 0.8, 0.4, 0.25};
  p.setPen(Qt::NoPen);
  p.setBrush(kAccent);
  for (int i = 0; i < 6; ++i) {
    // Bars stand on a baseline at 0.9 s; the tallest, 0.8, is 0.8 × 0.8 s = 0.64 s high.
    const double h = heights[i] * s * 0.8;
    p.drawRect(QRectF(s * (0.1 + 0.14 * i), s * 0.9 - h, s * 0.1, h));
  }
}

}  // namespace

QIcon applicationIcon() {
  return iconFrom(drawApplication);
}

QIcon playIcon() {
  return iconFrom(drawPlay);
}

QIcon preferencesIcon() {
  return iconFrom(drawPreferences);
}

QIcon aboutIcon() {
  return iconFrom(drawAbout);
}

QPixmap aboutBadge(int which, int size) {
  const Drawing badges[] = {drawSpeaker, drawWaveform, drawSpectrum};
  // An index outside 0 to 2 is clamped, so -1 gives the speaker and 5 the spectrum.
  return render(badges[std::clamp(which, 0, 2)], size);
}
