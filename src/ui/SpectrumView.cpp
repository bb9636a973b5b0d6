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
constexpr double kSmallestLogSpan = 0.05;    // natural log: about a twentieth of an octave
constexpr double kSmallestTimeSpan = 0.001;  // seconds

QString frequencyLabel(double hz) {
  if (hz >= 1000.0) return QString::number(hz / 1000.0, 'g', 3) + QStringLiteral("k");
  return QString::number(hz, 'g', 3);
}

// A step of 1, 2 or 5 times a power of ten giving about `lines` lines over `span`.
double niceStep(double span, int lines) {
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
  axis_ = axis;
  update();
}

void SpectrumView::setFullRange(double low, double high) {
  if (axis_ == Axis::LogFrequency) low = std::max(low, 1.0);
  if (!(high > low)) high = low + 1.0;
  fullLow_ = low;
  fullHigh_ = high;
  setVisibleRange(low, high);
}

void SpectrumView::setVisibleRange(double low, double high) {
  low = std::max(low, fullLow_);
  high = std::min(high, fullHigh_);
  if (!(high > low)) return;
  if (low == low_ && high == high_) return;
  low_ = low;
  high_ = high;
  update();
  emit visibleRangeChanged(low_, high_);
}

void SpectrumView::addCurve(SpectrumCurve curve) {
  curves_.push_back(std::move(curve));
  fitDb();
  update();
}

void SpectrumView::clearCurves() {
  curves_.clear();
  fitDb();
  update();
}

void SpectrumView::fitDb() {
  float top = kSilentDb;
  float bottom = 0.0f;
  for (const SpectrumCurve& curve : curves_) {
    for (size_t k = 0; k < curve.db.size(); ++k) {
      const double at = static_cast<double>(k) * curve.step;
      if (at < fullLow_ || at > fullHigh_) continue;
      top = std::max(top, curve.db[k]);
      if (curve.db[k] > kSilentDb) bottom = std::min(bottom, curve.db[k]);
    }
  }
  if (top <= kSilentDb) top = 0.0f;
  dbTop_ = std::ceil((top + 3.0) / 10.0) * 10.0;
  // Enough below the loudest to show the shape, not the floor of silence.
  dbBottom_ = std::max(std::floor(bottom / 10.0) * 10.0, dbTop_ - 120.0);
  if (dbTop_ - dbBottom_ < 30.0) dbBottom_ = dbTop_ - 30.0;
}

double SpectrumView::peakOf(int index) const {
  const SpectrumCurve& curve = curves_.at(static_cast<size_t>(index));
  double best = 0.0;
  float loudest = -std::numeric_limits<float>::infinity();
  for (size_t k = 0; k < curve.db.size(); ++k) {
    const double at = static_cast<double>(k) * curve.step;
    if (at < low_ || at > high_) continue;
    if (curve.db[k] > loudest) {
      loudest = curve.db[k];
      best = at;
    }
  }
  return best;
}

QColor SpectrumView::colourOf(int index) const {
  const SpectrumCurve& curve = curves_[static_cast<size_t>(index)];
  if (curve.colour.isValid()) return curve.colour;
  const bool dark = palette().color(QPalette::Base).lightness() < 128;
  const int hue = kHues[static_cast<size_t>(index) % std::size(kHues)];
  return QColor::fromHsl(hue, 200, dark ? 170 : 95);
}

double SpectrumView::toUnit(double value) const {
  if (axis_ == Axis::LogFrequency) return std::log(value / low_) / std::log(high_ / low_);
  return (value - low_) / (high_ - low_);
}

double SpectrumView::fromUnit(double unit) const {
  if (axis_ == Axis::LogFrequency) return low_ * std::pow(high_ / low_, unit);
  return low_ + unit * (high_ - low_);
}

QRect SpectrumView::plotRect(const QRect& area) const {
  const QFontMetrics metrics = fontMetrics();
  const int left = metrics.horizontalAdvance(QStringLiteral("-120 dB")) + 8;
  const int bottom = metrics.height() + 8;
  return area.adjusted(left, 8, -12, -bottom);
}

void SpectrumView::paint(QPainter& painter, const QRect& area) const {
  const QPalette& colours = palette();
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing, true);
  painter.setFont(font());
  painter.fillRect(area, colours.color(QPalette::Window));
  const QRect plot = plotRect(area);
  painter.fillRect(plot, colours.color(QPalette::Base));
  const QColor text = colours.color(QPalette::WindowText);
  QColor grid = colours.color(QPalette::Text);
  grid.setAlpha(40);
  QColor major = grid;
  major.setAlpha(90);
  const QFontMetrics metrics = painter.fontMetrics();
  const auto xOf = [&](double value) { return plot.left() + toUnit(value) * plot.width(); };
  const auto yOf = [&](double db) {
    return plot.top() + (dbTop_ - db) / (dbTop_ - dbBottom_) * plot.height();
  };

  // Horizontal axis: decades and their multiples, or a round step of seconds.
  if (axis_ == Axis::LogFrequency) {
    int lastLabelRight = -1000;
    for (double decade = 1.0; decade <= high_; decade *= 10.0) {
      for (int m = 1; m <= 9; ++m) {
        const double hz = decade * m;
        if (hz < low_ || hz > high_) continue;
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
    const double step = niceStep(high_ - low_, std::max(plot.width() / 90, 2));
    for (double t = std::ceil(low_ / step) * step; t <= high_; t += step) {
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
  const double dbStep = niceStep(dbTop_ - dbBottom_, std::max(plot.height() / 40, 2));
  for (double db = std::ceil(dbBottom_ / dbStep) * dbStep; db <= dbTop_ + 1e-9; db += dbStep) {
    const double y = yOf(db);
    painter.setPen(QPen(major, 1));
    painter.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    const QString label = QString::number(db, 'f', 0) + QStringLiteral(" dB");
    painter.setPen(text);
    painter.drawText(plot.left() - metrics.horizontalAdvance(label) - 4,
                     static_cast<int>(y) + metrics.ascent() / 2, label);
  }

  painter.setClipRect(plot);
  for (size_t i = 0; i < curves_.size(); ++i) {
    const SpectrumCurve& curve = curves_[i];
    const int columns = std::max(plot.width(), 2);
    const std::vector<float> values =
        axis_ == Axis::LogFrequency ? onLogFrequencyAxis(curve.db, curve.step, low_, high_, columns)
                                    : onLinearAxis(curve.db, curve.step, low_, high_, columns);
    const double curveEnd = static_cast<double>(curve.db.size() - 1) * curve.step;
    QPainterPath path;
    bool started = false;
    for (int c = 0; c < columns; ++c) {
      const double at = axis_ == Axis::LogFrequency ? logAxisFrequency(low_, high_, columns, c)
                                                    : low_ + (c + 0.5) * (high_ - low_) / columns;
      if (at > curveEnd) break;
      const QPointF point(plot.left() + c * plot.width() / static_cast<double>(columns - 1),
                          yOf(std::max<double>(values[c], dbBottom_ - 10.0)));
      if (started) {
        path.lineTo(point);
      } else {
        path.moveTo(point);
        started = true;
      }
    }
    QPen pen(colourOf(static_cast<int>(i)), 1.6);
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
  if (!curves_.empty()) {
    int width = 0;
    for (const SpectrumCurve& curve : curves_)
      width = std::max(width, metrics.horizontalAdvance(curve.name));
    const int row = metrics.height() + 2;
    const QRect box(plot.right() - width - 40, plot.top() + 6, width + 34,
                    row * static_cast<int>(curves_.size()) + 8);
    QColor back = colours.color(QPalette::Base);
    back.setAlpha(220);
    painter.fillRect(box, back);
    painter.setPen(QPen(colours.color(QPalette::Mid), 1));
    painter.drawRect(box);
    for (size_t i = 0; i < curves_.size(); ++i) {
      const int y = box.top() + 4 + static_cast<int>(i) * row;
      QPen pen(colourOf(static_cast<int>(i)), 2.5);
      if (curves_[i].dashed) pen.setStyle(Qt::DashLine);
      painter.setPen(pen);
      painter.drawLine(box.left() + 6, y + row / 2, box.left() + 24, y + row / 2);
      painter.setPen(colours.color(QPalette::Text));
      painter.drawText(box.left() + 28, y + metrics.ascent(), curves_[i].name);
    }
  }
  painter.restore();
}

void SpectrumView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paint(painter, rect());
}

void SpectrumView::wheelEvent(QWheelEvent* event) {
  const QRect plot = plotRect(rect());
  const double unit =
      std::clamp((event->position().x() - plot.left()) / std::max(plot.width(), 1), 0.0, 1.0);
  const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
  const double pivot = fromUnit(unit);
  if (axis_ == Axis::LogFrequency) {
    const double span = std::max(std::log(high_ / low_) * factor, kSmallestLogSpan);
    const double low = pivot * std::exp(-unit * span);
    setVisibleRange(low, low * std::exp(span));
  } else {
    const double span = std::max((high_ - low_) * factor, kSmallestTimeSpan);
    setVisibleRange(pivot - unit * span, pivot - unit * span + span);
  }
  event->accept();
}

void SpectrumView::mousePressEvent(QMouseEvent* event) {
  dragFrom_ = event->position();
  dragLow_ = low_;
  dragHigh_ = high_;
  dragTop_ = dbTop_;
}

void SpectrumView::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  const QRect plot = plotRect(rect());
  const double dx = (event->position().x() - dragFrom_.x()) / std::max(plot.width(), 1);
  const double dy = (event->position().y() - dragFrom_.y()) / std::max(plot.height(), 1);
  // Panning keeps the span: at either end the range stops rather than shrinks.
  double low = 0.0, high = 0.0;
  if (axis_ == Axis::LogFrequency) {
    const double shift = std::exp(-dx * std::log(dragHigh_ / dragLow_));
    const double ratio = dragHigh_ / dragLow_;
    low = std::clamp(dragLow_ * shift, fullLow_, fullHigh_ / ratio);
    high = low * ratio;
  } else {
    const double span = dragHigh_ - dragLow_;
    low = std::clamp(dragLow_ - dx * span, fullLow_, fullHigh_ - span);
    high = low + span;
  }
  const double dbSpan = dbTop_ - dbBottom_;
  dbTop_ = dragTop_ + dy * dbSpan;
  dbBottom_ = dbTop_ - dbSpan;
  setVisibleRange(low, high);
  update();
}

void SpectrumView::mouseDoubleClickEvent(QMouseEvent*) {
  fitDb();
  setVisibleRange(fullLow_, fullHigh_);
  update();
}
