#pragma once

#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

class QPainter;
class WaveformSummary;

// Draws `summary` over [startSeconds, endSeconds) into `area`: one lane per
// channel, stacked, each with its centre line and the lowest to highest sample
// of every pixel column, in the palette's colours. What is not summarised yet
// stays blank. The desktop's rows and `kex plot` draw with it.
void paintWaveform(QPainter& painter, const QRect& area, const WaveformSummary& summary,
                   double startSeconds, double endSeconds, const QPalette& palette);

// A sound file's waveform. The file is summarised on a thread of its own and
// drawn as it is read, so the event loop never waits for it. A click says
// where (clicked); a drag, when enabled, selects a stretch. A play position
// line is drawn where the owner says. The view takes no focus.
class WaveformView : public QWidget {
  Q_OBJECT

 public:
  explicit WaveformView(QWidget* parent = nullptr);
  ~WaveformView() override;

  // Summarises `path` in the background (the file is read afresh even when it
  // is the one shown); an empty path clears the view.
  void setFile(const QString& path);
  QString file() const { return path_; }
  // Zoom and pan; the whole file by default (and after setFile).
  void setVisibleRange(double startSeconds, double endSeconds);
  // Seconds; 0 until the file's header has been read.
  double duration() const;
  // A vertical line at `seconds`; negative hides it.
  void setPlayPosition(double seconds);
  double playPosition() const { return playPosition_; }
  // The stretch dragged, in seconds, start before end.
  std::optional<std::pair<double, double>> selection() const { return selection_; }
  void setSelectionEnabled(bool enabled);
  // Whether the whole file has been summarised.
  bool isReady() const;
  // Why the file could not be read; empty when it could.
  QString errorText() const;

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 signals:
  void clicked(double seconds);
  void selectionChanged();
  void summaryReady();
  void visibleRangeChanged(double startSeconds, double endSeconds);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  struct Job;
  void stopJob();
  void poll();
  std::pair<double, double> range() const;
  double secondsAt(double x) const;

  QString path_;
  std::shared_ptr<Job> job_;
  QTimer poll_;
  int64_t framesShown_ = -1;
  bool wholeFile_ = true;
  double start_ = 0;
  double end_ = 0;
  double playPosition_ = -1;
  bool selectionEnabled_ = false;
  std::optional<std::pair<double, double>> selection_;
  std::optional<double> pressX_;
  bool dragging_ = false;
};
