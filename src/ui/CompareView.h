#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ui/SpectrumView.h"

struct LongTermSpectrum;
class Progress;
class QEvent;
class QLabel;
class QThread;
class QVBoxLayout;
class WaveformView;

inline constexpr char kCompareTitle[] = "Compare";
inline constexpr char kAnalyzingText[] = "Analyzing...";
inline constexpr char kCannotAnalyze[] = "Cannot analyze %1: %2";

// A run's files side by side: their waveforms in lanes on one time axis (the
// wheel zooms and a drag pans every lane at once), their long-term spectra
// overlaid, and whatever else the effect has to show (more curves, more
// plots). The spectra are worked out in the background, one thread per file,
// and stop when the view closes.
class CompareView : public QWidget {
  Q_OBJECT

 public:
  explicit CompareView(QWidget* parent = nullptr);
  ~CompareView() override;

  // A lane with the file's waveform, headed `name`.
  void addLane(const QString& name, const QString& path);
  const std::vector<WaveformView*>& lanes() const { return lanes_; }
  // The stretch every lane shows, in seconds; the longest file by default.
  std::pair<double, double> timeRange() const { return {timeStart_, timeEnd_}; }
  void setTimeRange(double start, double end);
  // The longest lane's file, in seconds (0 until the files' headers are read).
  double timeLength() const { return timeLength_; }

  // The file's spectrum, its channels' powers averaged, as the curve `name`.
  void addSpectrum(const QString& name, const QString& path, bool dashed = false);
  // One curve per channel of the file, named in channel order.
  void addChannelSpectra(const QStringList& names, const QString& path);
  // A curve worked out by the caller.
  void addCurve(SpectrumCurve curve);
  // A curve worked out in the background by `work` (nothing when it was
  // stopped); `what` names it in a problem's line when `work` throws.
  void addComputedCurve(const QString& what,
                        std::function<std::optional<SpectrumCurve>(Progress&)> work);
  // A plot of its own below the spectra, for the caller to fill.
  SpectrumView* addPlot(const QString& title);
  // A plot of the file's level over time (framework/FileSpectrum.h), the curve `name`.
  SpectrumView* addEnvelope(const QString& title, const QString& name, const QString& path);

  SpectrumView* spectrum() const { return spectrum_; }
  const std::vector<SpectrumView*>& plots() const { return plots_; }
  // The curve named `name` in the spectra, or null.
  const SpectrumCurve* curve(const QString& name) const;
  // True while a spectrum is still being worked out.
  bool analysing() const { return pending_ > 0; }
  // What could not be analyzed, one line per file.
  QStringList problems() const { return problems_; }

 signals:
  // The last spectrum asked for has arrived (or failed).
  void spectraReady();

 private:
  // Done on the view's thread with what a Work found.
  using Apply = std::function<void(CompareView&)>;
  // Reads a file in a background thread; an empty Apply when stopped.
  using Work = std::function<Apply(const std::string& path, Progress& progress)>;
  void analyse(const QString& path, Work work);
  static Work spectrumWork(std::function<void(CompareView&, const LongTermSpectrum&)> deliver);
  void arrived();
  // Zoom (wheel) and pan (drag) of the lanes, whichever lane they happen on.
  bool eventFilter(QObject* watched, QEvent* event) override;
  // The longest lane may have grown: the axis follows while showing everything.
  void laneMeasured();
  // Curves keep the order they were asked for in, whichever arrives first.
  size_t newSlot();
  void showCurves();
  void showStatus();

  QVBoxLayout* lanesLayout_;
  QLabel* timeLabel_;
  std::vector<WaveformView*> lanes_;
  double timeStart_ = 0.0, timeEnd_ = 0.0, timeLength_ = 0.0;
  bool wholeTime_ = true;
  std::optional<double> dragX_;  // where a pan began, in pixels of the lane
  double dragStart_ = 0.0;
  bool panned_ = false;
  SpectrumView* spectrum_;
  QVBoxLayout* plotsLayout_;
  QLabel* status_;
  std::vector<SpectrumView*> plots_;
  std::vector<std::vector<SpectrumCurve>> slots_;
  std::vector<QThread*> threads_;
  std::shared_ptr<std::atomic<bool>> stop_;
  int pending_ = 0;
  double highestHz_ = 0.0;
  QStringList problems_;
};
