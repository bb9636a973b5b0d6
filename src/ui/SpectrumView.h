#pragma once

#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <vector>

class QPainter;

// One line of a SpectrumView: dB at equal steps along the axis (point k at
// k * step Hz, or seconds on a time axis).
struct SpectrumCurve {
  QString name;
  QColor colour;  // invalid: the next colour of the view's palette
  double step = 1.0;
  std::vector<float> db;
  bool dashed = false;
};

// Curves overlaid on a log-frequency axis (or a linear time axis) against a dB
// axis, with a legend. The wheel zooms the horizontal axis around the pointer,
// a drag pans both axes, a double click shows everything again. Colours follow
// the widget's palette, so the view reads on light and dark themes alike.
class SpectrumView : public QWidget {
  Q_OBJECT

 public:
  enum class Axis { LogFrequency, Time };

  explicit SpectrumView(QWidget* parent = nullptr);

  void setAxis(Axis axis);
  Axis axis() const { return axis_; }
  // What a double click returns to; a frequency axis starts at 20 Hz.
  void setFullRange(double low, double high);
  void setVisibleRange(double low, double high);
  double visibleLow() const { return low_; }
  double visibleHigh() const { return high_; }
  double dbTop() const { return dbTop_; }
  double dbBottom() const { return dbBottom_; }

  void addCurve(SpectrumCurve curve);
  void clearCurves();
  const std::vector<SpectrumCurve>& curves() const { return curves_; }
  // Where curve `index` is loudest within the visible range (Hz or seconds).
  double peakOf(int index) const;

  // Draws the whole view into `area`: what paintEvent shows, and what an
  // offscreen picture is made of.
  void paint(QPainter& painter, const QRect& area) const;

  QSize sizeHint() const override { return {520, 300}; }

 signals:
  void visibleRangeChanged(double low, double high);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;

 private:
  // The plot's rectangle inside `area`, leaving room for the axes' labels.
  QRect plotRect(const QRect& area) const;
  // Axis position (0 ... 1 across the visible range) and back.
  double toUnit(double value) const;
  double fromUnit(double unit) const;
  void fitDb();
  QColor colourOf(int index) const;

  Axis axis_ = Axis::LogFrequency;
  double fullLow_ = 20.0, fullHigh_ = 22050.0;
  double low_ = 20.0, high_ = 22050.0;
  double dbTop_ = 0.0, dbBottom_ = -100.0;
  std::vector<SpectrumCurve> curves_;
  QPointF dragFrom_;
  double dragLow_ = 0.0, dragHigh_ = 0.0, dragTop_ = 0.0;
};
