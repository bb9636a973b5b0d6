#pragma once

#include <QColor>
#include <QFontMetrics>
#include <QPalette>
#include <QPointF>
#include <QRect>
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

enum class SpectrumAxis { LogFrequency, Time };

// What a spectrum picture shows, free of any widget: the curves, the stretch
// of the horizontal axis shown (of the whole there is) and the dB range. The
// desktop's SpectrumView and `kex plot --spectrum` draw with it.
struct SpectrumPlot {
  SpectrumAxis axis = SpectrumAxis::LogFrequency;
  double fullLow = 20.0, fullHigh = 22050.0;
  double low = 20.0, high = 22050.0;
  double dbTop = 0.0, dbBottom = -100.0;
  std::vector<SpectrumCurve> curves;

  // A dB range from the loudest point down, enough to show the curves' shape.
  void fitDb();
  // Where curve `index` is loudest within the visible range (Hz or seconds).
  double peakOf(int index) const;
  // Axis position (0 ... 1 across the visible range) and back.
  double toUnit(double value) const;
  double fromUnit(double unit) const;
  QColor colourOf(int index, const QPalette& palette) const;
  // The plot's rectangle inside `area`, leaving room for the axes' labels.
  static QRect plotRect(const QRect& area, const QFontMetrics& metrics);
  // Grid, labels, curves and legend in `palette`'s colours, with the painter's font.
  void paint(QPainter& painter, const QRect& area, const QPalette& palette) const;
};

// Curves overlaid on a log-frequency axis (or a linear time axis) against a dB
// axis, with a legend. The wheel zooms the horizontal axis around the pointer,
// a drag pans both axes, a double click shows everything again. Colours follow
// the widget's palette, so the view reads on light and dark themes alike.
class SpectrumView : public QWidget {
  Q_OBJECT

 public:
  using Axis = SpectrumAxis;

  explicit SpectrumView(QWidget* parent = nullptr);

  void setAxis(Axis axis);
  Axis axis() const { return plot_.axis; }
  // What a double click returns to; a frequency axis starts at 20 Hz.
  void setFullRange(double low, double high);
  void setVisibleRange(double low, double high);
  double visibleLow() const { return plot_.low; }
  double visibleHigh() const { return plot_.high; }
  double dbTop() const { return plot_.dbTop; }
  double dbBottom() const { return plot_.dbBottom; }

  void addCurve(SpectrumCurve curve);
  void clearCurves();
  const std::vector<SpectrumCurve>& curves() const { return plot_.curves; }
  double peakOf(int index) const { return plot_.peakOf(index); }
  const SpectrumPlot& plot() const { return plot_; }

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
  SpectrumPlot plot_;
  QPointF dragFrom_;
  double dragLow_ = 0.0, dragHigh_ = 0.0, dragTop_ = 0.0;
};
