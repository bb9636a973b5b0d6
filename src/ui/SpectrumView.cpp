/*
 * Plots dB curves against a log-frequency or linear time axis. SpectrumPlot holds the curves, the
 * full and visible ranges and the dB window, and paints grid, labels, curves and legend with any
 * QPainter. SpectrumView owns one plot and changes its ranges through the wheel, drags and double
 * clicks. Every change to the visible range goes through setVisibleRange, which clips it to the
 * full range, repaints and emits visibleRangeChanged.
 */
#include "ui/SpectrumView.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/LongTermSpectrum.h"

namespace {

// Hues that stay apart from each other; lightness follows the theme.
constexpr int kHues[] = {210, 15, 120, 280, 45, 180, 330, 90};
// Only the wheel uses these two values, as the narrowest spans it will zoom in to.
constexpr double kSmallestLogSpan = 0.05;    // natural log: about a twentieth of an octave
constexpr double kSmallestTimeSpan = 0.001;  // seconds

QString frequencyLabel(double hz) {
  if (hz >= 1000.0) return QString::number(hz / 1000.0, 'g', 3) + QStringLiteral("k");
  return QString::number(hz, 'g', 3);
}

// A step of 1, 2 or 5 times a power of ten giving about `lines` lines over `span`.
double niceStep(double span, int lines) {
  // For example, a span of 130 over 4 lines gives a raw step of 32.5 and a power of 10. Neither 10
  // nor 20 reaches 32.5, so the step is 50.
  const double raw = span / std::max(lines, 1);
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double m : {1.0, 2.0, 5.0, 10.0})
    if (m * power >= raw) return m * power;
  return 10.0 * power;
}

// The curve at `columns` evenly spaced times from low to high, the loudest point
// of each column's stretch (a column narrower than a step interpolates).
std::vector<float> onLinearAxis(const std::vector<float>& db, double step, double low, double high,
                                int columns) {
  std::vector<float> out(static_cast<size_t>(std::max(columns, 0)), kSilentDb);
  if (db.empty() || columns <= 0) return out;
  // Each column's bounds are turned into fractional sample indices and clamped to the curve. If
  // two or more indices fall inside a column, the result is the maximum over them. Otherwise the
  // value is interpolated at the column's start. With a step of 0.01 s over 0 to 1 s in 50
  // columns, column 0 spans indices 0 to 2 and takes the maximum of db[0..2]. In 500 columns,
  // column 1 spans 0.2 to 0.4 and interpolates 20% of the way from db[0] to db[1].
  const double last = static_cast<double>(db.size() - 1);
  const double width = (high - low) / columns;
  for (int i = 0; i < columns; ++i) {
    const double from = std::clamp((low + i * width) / step, 0.0, last);
    const double to = std::clamp((low + (i + 1) * width) / step, 0.0, last);
    const auto first = static_cast<size_t>(std::ceil(from));
    const auto end = static_cast<size_t>(std::floor(to));
    if (end > first) {
      out[i] = *std::max_element(db.begin() + static_cast<std::ptrdiff_t>(first),
                                 db.begin() + static_cast<std::ptrdiff_t>(end) + 1);
    } else {
      const auto k = static_cast<size_t>(from);
      const size_t next = std::min(k + 1, db.size() - 1);
      out[i] = static_cast<float>(db[k] + (db[next] - db[k]) * (from - static_cast<double>(k)));
    }
  }
  return out;
}

}  // namespace

SpectrumView::SpectrumView(QWidget* parent) : QWidget(parent) {
  setMinimumSize(240, 140);
  setFocusPolicy(Qt::WheelFocus);
}

void SpectrumView::setAxis(Axis axis) {
  plot_.axis = axis;
  update();
}

void SpectrumView::setFullRange(double low, double high) {
  // The log axis cannot reach 0 Hz, so the full range starts at 1 Hz at least.
  if (plot_.axis == Axis::LogFrequency) low = std::max(low, 1.0);
  // An empty or reversed range is widened to one unit, so that toUnit never divides by zero.
  if (!(high > low)) high = low + 1.0;
  plot_.fullLow = low;
  plot_.fullHigh = high;
  setVisibleRange(low, high);
}

void SpectrumView::setVisibleRange(double low, double high) {
  low = std::max(low, plot_.fullLow);
  high = std::min(high, plot_.fullHigh);
  if (!(high > low)) return;
  // Returning early keeps an unchanged range from emitting visibleRangeChanged again.
  if (low == plot_.low && high == plot_.high) return;
  plot_.low = low;
  plot_.high = high;
  update();
  emit visibleRangeChanged(low, high);
}

void SpectrumView::addCurve(SpectrumCurve curve) {
  plot_.curves.push_back(std::move(curve));
  plot_.fitDb();
  update();
}

void SpectrumView::clearCurves() {
  plot_.curves.clear();
  plot_.fitDb();
  update();
}

// Only points inside the full range count, and silent points never pull the bottom down. The top
// is the loudest value plus 3 dB, rounded up to tens: a loudest point of 12 dB gives 20, and one
// of -7 dB gives 0. The bottom is the quietest point rounded down to tens, but no lower than 120
// dB under the top and no higher than 30 dB under it. With a top of 20 and a quietest point of
// -150, the bottom is -100.
void SpectrumPlot::fitDb() {
  float top = kSilentDb;
  float bottom = 0.0f;
  for (const SpectrumCurve& curve : curves) {
    for (size_t k = 0; k < curve.db.size(); ++k) {
      const double at = static_cast<double>(k) * curve.step;
      if (at < fullLow || at > fullHigh) continue;
      top = std::max(top, curve.db[k]);
      if (curve.db[k] > kSilentDb) bottom = std::min(bottom, curve.db[k]);
    }
  }
  if (top <= kSilentDb) top = 0.0f;
  dbTop = std::ceil((top + 3.0) / 10.0) * 10.0;
  // Enough below the loudest to show the shape, not the floor of silence.
  dbBottom = std::max(std::floor(bottom / 10.0) * 10.0, dbTop - 120.0);
  if (dbTop - dbBottom < 30.0) dbBottom = dbTop - 30.0;
}

double SpectrumPlot::peakOf(int index) const {
  // at() throws std::out_of_range for an index that names no curve.
  const SpectrumCurve& curve = curves.at(static_cast<size_t>(index));
  double best = 0.0;
  float loudest = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < curve.db.size(); ++k) {
    const double at = static_cast<double>(k) * curve.step;
    // Only visible points are considered. If none is visible the result is 0, and on a tie the
    // first point found is kept.
    if (at < low || at > high) continue;
    if (curve.db[k] > loudest) {
      loudest = curve.db[k];
      best = at;
    }
  }
  return best;
}

QColor SpectrumPlot::colourOf(int index, const QPalette& palette) const {
  const SpectrumCurve& curve = curves[static_cast<size_t>(index)];
  if (curve.colour.isValid()) return curve.colour;
  const bool dark = palette.color(QPalette::Base).lightness() < 128;
  // The eight hues cycle, so curve 9 shares hue 15 with curve 1. Lightness 170 on a dark base and
  // 95 on a light one keeps the lines readable on either.
  const int hue = kHues[static_cast<size_t>(index) % std::size(kHues)];
  return QColor::fromHsl(hue, 200, dark ? 170 : 95);
}

double SpectrumPlot::toUnit(double value) const {
  // On the log axis, equal ratios get equal distances. Over 20 to 20000 Hz, 632 Hz sits near 0.5,
  // since the ratio 31.6 is half of the 1000 in log terms. fromUnit is the exact inverse of this.
  if (axis == SpectrumAxis::LogFrequency) return std::log(value / low) / std::log(high / low);
  return (value - low) / (high - low);
}

double SpectrumPlot::fromUnit(double unit) const {
  if (axis == SpectrumAxis::LogFrequency) return low * std::pow(high / low, unit);
  return low + unit * (high - low);
}

QRect SpectrumPlot::plotRect(const QRect& area, const QFontMetrics& metrics) {
  // The left margin fits the widest expected dB label. The bottom margin fits one line of axis
  // labels.
  const int left = metrics.horizontalAdvance(QStringLiteral("-120 dB")) + 8;
  const int bottom = metrics.height() + 8;
  return area.adjusted(left, 8, -12, -bottom);
}

void SpectrumPlot::paint(QPainter& painter, const QRect& area, const QPalette& colours) const {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.fillRect(area, colours.color(QPalette::Window));
  const QRect plot = plotRect(area, painter.fontMetrics());
  painter.fillRect(plot, colours.color(QPalette::Base));
  const QColor text = colours.color(QPalette::WindowText);
  QColor grid = colours.color(QPalette::Text);
  grid.setAlpha(40);
  QColor major = grid;
  major.setAlpha(90);
  const QFontMetrics metrics = painter.fontMetrics();
  const auto xOf = [&](double value) { return plot.left() + toUnit(value) * plot.width(); };
  const auto yOf = [&](double db) {
    return plot.top() + (dbTop - db) / (dbTop - dbBottom) * plot.height();
  };

  // Horizontal axis: decades and their multiples, or a round step of seconds.
  if (axis == SpectrumAxis::LogFrequency) {
    // Labels are drawn from left to right and skipped when they would come within 6 px of the
    // previous one or run past the right edge. As a result, crowded decades keep only some of
    // their 1, 2 and 5 labels.
    int lastLabelRight = -1000;
    // Lines start at 1 Hz and run through m times each power of ten. Powers of ten are drawn in
    // the darker major colour.
    for (double decade = 1.0; decade <= high; decade *= 10.0) {
      for (int m = 1; m <= 9; ++m) {
        const double hz = decade * m;
        if (hz < low || hz > high) continue;
        const double x = xOf(hz);
        painter.setPen(QPen(m == 1 ? major : grid, 1));
        painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        if (m == 1 || m == 2 || m == 5) {
          const QString label = frequencyLabel(hz);
          const int w = metrics.horizontalAdvance(label);
          const int left = static_cast<int>(x) - w / 2;
          if (left > lastLabelRight + 6 && left + w <= area.right()) {
            painter.setPen(text);
            painter.drawText(left, plot.bottom() + metrics.ascent() + 4, label);
            lastLabelRight = left + w;
          }
        }
      }
    }
    // The unit in the bottom corner, clear of the legend at the top.
    painter.setPen(text);
    painter.drawText(plot.right() - metrics.horizontalAdvance(QStringLiteral("Hz")) - 4,
                     plot.bottom() - metrics.descent() - 4, QStringLiteral("Hz"));
  } else {
    // The grid aims at about one line per 90 px, and never fewer than 2.
    const double step = niceStep(high - low, std::max(plot.width() / 90, 2));
    for (double t = std::ceil(low / step) * step; t <= high; t += step) {
      const double x = xOf(t);
      painter.setPen(QPen(major, 1));
      painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
      const QString label = QString::number(t, 'g', 4) + QStringLiteral(" s");
      const int w = metrics.horizontalAdvance(label);
      painter.setPen(text);
      painter.drawText(std::min(static_cast<int>(x) - w / 2, area.right() - w),
                       plot.bottom() + metrics.ascent() + 4, label);
    }
  }
  const double dbStep = niceStep(dbTop - dbBottom, std::max(plot.height() / 40, 2));
  // The small tolerance lets the top line be drawn even when adding up the steps leaves db a
  // little below dbTop.
  for (double db = std::ceil(dbBottom / dbStep) * dbStep; db <= dbTop + 1e-9; db += dbStep) {
    const double y = yOf(db);
    painter.setPen(QPen(major, 1));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    const QString label = QString::number(db, 'f', 0) + QStringLiteral(" dB");
    painter.setPen(text);
    painter.drawText(plot.left() - metrics.horizontalAdvance(label) - 4,
                     static_cast<int>(y) + metrics.ascent() / 2, label);
  }

  painter.setClipRect(plot);
  for (size_t i = 0; i < curves.size(); ++i) {
    const SpectrumCurve& curve = curves[i];
    // The curve is resampled at one value per pixel column, with at least two so that the division
    // by columns - 1 below is defined.
    const int columns = std::max(plot.width(), 2);
    const std::vector<float> values =
        axis == SpectrumAxis::LogFrequency
            ? onLogFrequencyAxis(curve.db, curve.step, low, high, columns)
            : onLinearAxis(curve.db, curve.step, low, high, columns);
    const double curveEnd = static_cast<double>(curve.db.size() - 1) * curve.step;
    QPainterPath path;
    bool started = false;
    for (int c = 0; c < columns; ++c) {
      const double at = axis == SpectrumAxis::LogFrequency
                            ? logAxisFrequency(low, high, columns, c)
                            : low + (c + 0.5) * (high - low) / columns;
      // The path stops where the curve's data ends, so a short curve is not carried on to the
      // right edge.
      if (at > curveEnd) break;
      // The x positions spread over columns - 1 gaps, which puts the last column on the right
      // edge. Values are raised to 10 dB below the bottom, so that silence runs just off the
      // clipped plot instead of plunging off the canvas.
      const QPointF point(plot.left() + c * plot.width() / static_cast<double>(columns - 1),
                          yOf(std::max<double>(values[c], dbBottom - 10.0)));
      if (started) {
        path.lineTo(point);
      } else {
        path.moveTo(point);
        started = true;
      }
    }
    QPen pen(colourOf(static_cast<int>(i), colours), 1.6);
    if (curve.dashed) pen.setStyle(Qt::DashLine);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
  }
  painter.setClipping(false);
  painter.setPen(QPen(colours.color(QPalette::Mid), 1));
  painter.setBrush(Qt::NoBrush);
  painter.drawRect(plot);

  // The legend, top right inside the plot.
  if (!curves.empty()) {
    int width = 0;
    for (const SpectrumCurve& curve : curves)
      width = std::max(width, metrics.horizontalAdvance(curve.name));
    const int row = metrics.height() + 2;
    // The box is as wide as the longest name plus room for the pen sample, with one row per curve.
    const QRect box(plot.right() - width - 40, plot.top() + 6, width + 34,
                    row * static_cast<int>(curves.size()) + 8);
    QColor back = colours.color(QPalette::Base);
    back.setAlpha(220);
    painter.fillRect(box, back);
    painter.setPen(QPen(colours.color(QPalette::Mid), 1));
    painter.drawRect(box);
    for (size_t i = 0; i < curves.size(); ++i) {
      const int y = box.top() + 4 + static_cast<int>(i) * row;
      QPen pen(colourOf(static_cast<int>(i), colours), 2.5);
      if (curves[i].dashed) pen.setStyle(Qt::DashLine);
      painter.setPen(pen);
      painter.drawLine(box.left() + 6, y + row / 2, box.left() + 24, y + row / 2);
      painter.setPen(colours.color(QPalette::Text));
      painter.drawText(box.left() + 28, y + metrics.ascent(), curves[i].name);
    }
  }
  painter.restore();
}

void SpectrumView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  plot_.paint(painter, rect(), palette());
}

void SpectrumView::wheelEvent(QWheelEvent* event) {
  const QRect plot = SpectrumPlot::plotRect(rect(), fontMetrics());
  const double unit =
      std::clamp((event->position().x() - plot.left()) / std::max(plot.width(), 1), 0.0, 1.0);
  // One notch forward (120 units) multiplies the span by 0.8 to zoom in, and one notch back
  // multiplies it by 1.25 to zoom out.
  const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
  const double pivot = plot_.fromUnit(unit);
  if (plot_.axis == Axis::LogFrequency) {
    const double span = std::max(std::log(plot_.high / plot_.low) * factor, kSmallestLogSpan);
    // The value under the pointer stays at the same fraction of the width. On a time range of 0 to
    // 10 s with the pointer at the middle, one notch in gives a range of 1 to 9 s.
    const double low = pivot * std::exp(-unit * span);
    setVisibleRange(low, low * std::exp(span));
  } else {
    const double span = std::max((plot_.high - plot_.low) * factor, kSmallestTimeSpan);
    // setVisibleRange then clips the new range to the full range, so zooming out near an end can
    // leave a narrower span than asked for.
    setVisibleRange(pivot - unit * span, pivot - unit * span + span);
  }
  event->accept();
}

void SpectrumView::mousePressEvent(QMouseEvent* event) {
  // The ranges at the press are kept, so that each move is measured from the press and not from
  // the previous move.
  dragFrom_ = event->position();
  dragLow_ = plot_.low;
  dragHigh_ = plot_.high;
  dragTop_ = plot_.dbTop;
}

void SpectrumView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QRect plot = SpectrumPlot::plotRect(rect(), fontMetrics());
  const double dx = (event->position().x() - dragFrom_.x()) / std::max(plot.width(), 1);
  const double dy = (event->position().y() - dragFrom_.y()) / std::max(plot.height(), 1);
  // Panning keeps the span: at either end the range stops rather than shrinks.
  double low = 0.0, high = 0.0;
  if (plot_.axis == Axis::LogFrequency) {
    // Dragging right across the whole plot divides both ends by the visible ratio, which moves the
    // view one full width toward lower frequencies.
    const double shift = std::exp(-dx * std::log(dragHigh_ / dragLow_));
    const double ratio = dragHigh_ / dragLow_;
    low = std::clamp(dragLow_ * shift, plot_.fullLow, plot_.fullHigh / ratio);
    high = low * ratio;
  } else {
    const double span = dragHigh_ - dragLow_;
    low = std::clamp(dragLow_ - dx * span, plot_.fullLow, plot_.fullHigh - span);
    high = low + span;
  }
  const double dbSpan = plot_.dbTop - plot_.dbBottom;
  // Dragging down raises dbTop by the same fraction of the dB span as of the height, so the curves
  // follow the pointer. The dB span itself never changes.
  plot_.dbTop = dragTop_ + dy * dbSpan;
  plot_.dbBottom = plot_.dbTop - dbSpan;
  setVisibleRange(low, high);
  // This repaint is needed for a purely vertical drag, where setVisibleRange returns early because
  // the range has not changed.
  update();
}

void SpectrumView::mouseDoubleClickEvent(QMouseEvent*) {
  // fitDb also undoes any vertical panning.
  plot_.fitDb();
  setVisibleRange(plot_.fullLow, plot_.fullHigh);
  update();
}
