/*
 * Builds the comparison window: a vertical splitter with the time label and waveform lanes on top,
 * the overlaid spectra and any extra plots below, and a status line under it. Each analysis runs a
 * Work on its own low-priority QThread, and the Apply it returns is queued back onto the view's
 * thread, so slots_, problems_ and the plots are only touched there. pending_ counts unfinished
 * analyses, and spectraReady fires each time it falls to zero. The event filter turns wheel and
 * drag on any lane into one time range, which setTimeRange applies to every lane.
 */
#include "ui/CompareView.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "base/BaseError.h"
#include "dsp/LongTermSpectrum.h"
#include "framework/FileSpectrum.h"
#include "ui/Icons.h"
#include "ui/Services.h"
#include "ui/WaveformView.h"

namespace {

// Lower edge of the spectra's frequency axis; arrived() sets the axis only once some file's
// Nyquist frequency exceeds it.
constexpr double kLowestHz = 20.0;
// setTimeRange never narrows below this unless the longest file is itself shorter.
constexpr double kShortestStretch = 0.005;  // seconds: the deepest zoom

// The background analysis' progress: nothing shown, cancelled when the view goes.
class StopFlag final : public Progress {
 public:
  explicit StopFlag(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  // Polled by the running analysis; it turns true once the destructor stores the shared flag.
  bool checkCancel() override { return stop_->load(); }
  // Nothing is asked of the user from the background: every confirmation is accepted.
  bool confirm(const std::string&) override { return true; }

 private:
  std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace

CompareView::CompareView(QWidget* parent)
    : QWidget(parent, Qt::Window), stop_(std::make_shared<std::atomic<bool>>(false)) {
  setObjectName(QStringLiteral("Compare"));
  setWindowTitle(QString::fromLatin1(kCompareTitle));
  setWindowIcon(applicationIcon());
  // Closing does not delete the view; its threads are stopped only by the destructor.
  setAttribute(Qt::WA_DeleteOnClose, false);

  spectrum_ = new SpectrumView(this);
  spectrum_->setObjectName(QStringLiteral("Spectra"));
  spectrum_->setToolTip(tr("Long-term spectra: wheel to zoom, drag to pan, double-click to reset"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  status_->setWordWrap(true);

  timeLabel_ = new QLabel(this);
  timeLabel_->setObjectName(QStringLiteral("TimeRange"));
  auto* lanes = new QWidget(this);
  lanesLayout_ = new QVBoxLayout(lanes);
  lanesLayout_->setContentsMargins(0, 0, 0, 0);
  lanesLayout_->setSpacing(2);
  lanesLayout_->addWidget(timeLabel_);
  auto* plots = new QWidget(this);
  plotsLayout_ = new QVBoxLayout(plots);
  plotsLayout_->setContentsMargins(0, 0, 0, 0);
  // The overlaid spectra get stretch factor 2 against 1 for each plot added later by addPlot.
  plotsLayout_->addWidget(spectrum_, 2);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(lanes);
  splitter->addWidget(plots);
  // Lanes get a third of the splitter's height and the plots two thirds.
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 2);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(splitter, 1);
  layout->addWidget(status_);
  resize(820, 720);
  // Hides the status line while there is nothing to report.
  showStatus();
}

// The flag is stored first so every Work sees checkCancel and queues nothing. Then each thread is
// waited for before it is deleted; threads that already ended return from wait at once.
CompareView::~CompareView() {
  stop_->store(true);
  for (QThread* thread : threads_) {
    thread->wait();
    delete thread;
  }
}

void CompareView::analyse(const QString& path, Work work) {
  // Counted before the thread starts, so analysing() is true at once and the status shows the
  // analyzing line.
  ++pending_;
  showStatus();
  QPointer<CompareView> self(this);
  // The Work gets the native form of the path, while the QString is kept for the problem's line.
  const std::string native = nativePath(path);
  // The thread holds its own reference to the flag, so it can still read it after the view is
  // destroyed.
  auto stop = stop_;
  QThread* thread = QThread::create([self, native, stop, path, work = std::move(work)] {
    Apply apply;
    QString problem;
    // A Work that throws leaves apply empty and problem set. One that stops or finds nothing
    // leaves both empty, and arrived() still runs to count it done.
    try {
      StopFlag progress(stop);
      apply = work(native, progress);
    } catch (const BaseError& error) {
      // BaseError texts are read as UTF-8, other exceptions' texts in the local 8-bit encoding.
      problem = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
      problem = QString::fromLocal8Bit(error.what());
    }
    // Once the view is being destroyed nothing is queued, so arrived() never runs for this thread.
    if (stop->load()) return;
    // Queued onto the view's thread; dropped if the view has gone meanwhile.
    QMetaObject::invokeMethod(
        self.data(),
        [self, apply = std::move(apply), problem, path] {
          if (!self) return;
          if (apply) {
            apply(*self);
          } else if (!problem.isEmpty()) {
            self->problems_ << QString::fromLatin1(kCannotAnalyze).arg(path, problem);
          }
          self->arrived();
        },
        Qt::QueuedConnection);
  });
  // Kept so the destructor can wait for and delete it; finished threads stay in the list until
  // then.
  threads_.push_back(thread);
  thread->start(QThread::LowPriority);
}

// Wraps a delivery into a Work. The file is analysed in the thread, and the Apply raises
// highestHz_ to the file's Nyquist frequency (24000 Hz for a 48000 Hz file) before handing over
// the spectrum.
CompareView::Work CompareView::spectrumWork(
    std::function<void(CompareView&, const LongTermSpectrum&)> deliver) {
  return [deliver = std::move(deliver)](const std::string& path, Progress& progress) -> Apply {
    std::optional<LongTermSpectrum> result = fileSpectrum(path, progress);
    // A stopped analysis yields an empty Apply, which arrived() counts without a curve or a
    // problem.
    if (!result) return {};
    return [deliver, spectrum = std::move(*result)](CompareView& view) {
      view.highestHz_ = std::max(view.highestHz_, spectrum.sampleRate / 2.0);
      deliver(view, spectrum);
    };
  };
}

// Widens the spectra's full range to the highest Nyquist frequency seen so far and keeps the
// user's zoom. If the whole range was shown (within 1 Hz at the top), the new whole range is
// shown; otherwise the previous visible stretch is restored after setFullRange.
void CompareView::arrived() {
  --pending_;
  if (highestHz_ > kLowestHz) {
    const double low = spectrum_->visibleLow(), high = spectrum_->visibleHigh();
    const bool whole = low <= kLowestHz && high >= highestHz_ - 1.0;
    spectrum_->setFullRange(kLowestHz, highestHz_);
    if (!whole) spectrum_->setVisibleRange(low, high);
  }
  showStatus();
  // Fires each time the count returns to zero, so a later request fires it again.
  if (pending_ == 0) emit spectraReady();
}

// Problems stay listed for the life of the view. The analyzing line leads them while anything is
// pending, and the label hides when there is nothing to say.
void CompareView::showStatus() {
  QStringList lines = problems_;
  if (pending_ > 0) lines.prepend(QString::fromLatin1(kAnalyzingText));
  status_->setText(lines.join(u'\n'));
  status_->setVisible(!lines.isEmpty());
}

void CompareView::addSpectrum(const QString& name, const QString& path, bool dashed) {
  // The slot is reserved now, so the curve lands in request order even if a later file finishes
  // first.
  const size_t slot = newSlot();
  analyse(path,
          spectrumWork([slot, name, dashed](CompareView& view, const LongTermSpectrum& result) {
            SpectrumCurve curve;
            curve.name = name;
            curve.step = result.binHz();
            curve.db = result.mixedDb();
            curve.dashed = dashed;
            view.slots_[slot].push_back(std::move(curve));
            view.showCurves();
          }));
}

void CompareView::addChannelSpectra(const QStringList& names, const QString& path) {
  const size_t slot = newSlot();
  analyse(path, spectrumWork([slot, names](CompareView& view, const LongTermSpectrum& result) {
            // Stops at the shorter of the names and the file's channels: extra names are ignored,
            // and extra channels get no curve.
            for (qsizetype c = 0; c < names.size() && c < static_cast<qsizetype>(result.db.size());
                 ++c) {
              SpectrumCurve curve;
              curve.name = names[c];
              curve.step = result.binHz();
              curve.db = result.db[static_cast<size_t>(c)];
              view.slots_[slot].push_back(std::move(curve));
            }
            view.showCurves();
          }));
}

void CompareView::addCurve(SpectrumCurve curve) {
  // A ready curve still takes a slot, keeping its place among curves still being worked out.
  slots_[newSlot()].push_back(std::move(curve));
  showCurves();
}

void CompareView::addComputedCurve(const QString& what,
                                   std::function<std::optional<SpectrumCurve>(Progress&)> work) {
  const size_t slot = newSlot();
  // `what` is passed as the path only to name the problem's line; the work itself ignores it.
  analyse(what, [slot, work = std::move(work)](const std::string&, Progress& progress) -> Apply {
    std::optional<SpectrumCurve> curve = work(progress);
    if (!curve) return {};
    return [slot, curve = std::move(*curve)](CompareView& view) {
      view.slots_[slot].push_back(curve);
      view.showCurves();
    };
  });
}

size_t CompareView::newSlot() {
  slots_.emplace_back();
  return slots_.size() - 1;
}

// Rebuilds the whole overlay from every slot in order, so each arrival redraws all curves.
void CompareView::showCurves() {
  spectrum_->clearCurves();
  for (const std::vector<SpectrumCurve>& slot : slots_)
    for (const SpectrumCurve& curve : slot) spectrum_->addCurve(curve);
}

SpectrumView* CompareView::addPlot(const QString& title) {
  auto* label = new QLabel(title, this);
  auto* plot = new SpectrumView(this);
  plot->setObjectName(title);
  plotsLayout_->addWidget(label);
  plotsLayout_->addWidget(plot, 1);
  plots_.push_back(plot);
  return plot;
}

SpectrumView* CompareView::addEnvelope(const QString& title, const QString& name,
                                       const QString& path) {
  SpectrumView* plot = addPlot(title);
  plot->setAxis(SpectrumView::Axis::Time);
  // The plot may be gone by the time the result arrives. The Apply then does nothing, but
  // arrived() still counts it.
  QPointer<SpectrumView> target(plot);
  analyse(path, [target, name](const std::string& native, Progress& progress) -> Apply {
    std::optional<Envelope> envelope = fileEnvelope(native, progress);
    if (!envelope) return {};
    return [target, name, envelope = std::move(*envelope)](CompareView&) {
      if (!target) return;
      SpectrumCurve curve;
      curve.name = name;
      curve.step = envelope.stepSeconds;
      curve.db = envelope.db;
      // The time axis runs to the envelope's length, and at least one step, so an empty envelope
      // still gets a range of one step.
      target->setFullRange(0.0,
                           std::max(envelope.stepSeconds * static_cast<double>(envelope.db.size()),
                                    envelope.stepSeconds));
      target->addCurve(std::move(curve));
    };
  });
  return plot;
}

// Returns the first curve with that name among the spectra's current curves.
const SpectrumCurve* CompareView::curve(const QString& name) const {
  for (const SpectrumCurve& c : spectrum_->curves())
    if (c.name == name) return &c;
  return nullptr;
}

void CompareView::addLane(const QString& name, const QString& path) {
  auto* heading = new QLabel(name, this);
  auto* lane = new WaveformView(this);
  // Named by position: Lane0, Lane1 and so on.
  lane->setObjectName(QStringLiteral("Lane") + QString::number(lanes_.size()));
  lane->setToolTip(tr("Wheel to zoom, drag to pan: every lane follows"));
  // The view sees the lane's events first, for the shared zoom and pan.
  lane->installEventFilter(this);
  lanesLayout_->addWidget(heading);
  lanesLayout_->addWidget(lane, 1);
  lanes_.push_back(lane);
  connect(lane, &WaveformView::summaryReady, this, &CompareView::laneMeasured);
  lane->setFile(path);
  // Measured at once too, in case the duration is already known before summaryReady.
  laneMeasured();
}

// Takes the longest lane as the axis length. The range follows that length only while it still
// shows everything, so a zoom or pan is kept.
void CompareView::laneMeasured() {
  double longest = 0.0;
  for (const WaveformView* lane : lanes_) longest = std::max(longest, lane->duration());
  timeLength_ = longest;
  if (wholeTime_ && longest > 0.0) {
    setTimeRange(0.0, longest);
    wholeTime_ = true;
  }
}

// With a 2 s file, a request for 1.9 to 2.5 has a span of 0.6, and its start is clamped to 1.4, so
// 1.4 to 2.0 is shown.
void CompareView::setTimeRange(double start, double end) {
  // Before any length is known, the requested end serves as the length.
  const double length = timeLength_ > 0.0 ? timeLength_ : end;
  const double span = std::clamp(end - start, std::min(kShortestStretch, length), length);
  start = std::clamp(start, 0.0, std::max(length - span, 0.0));
  // With no positive span (nothing measured, or a NaN request) the range stays as it was.
  if (!(span > 0.0)) return;
  timeStart_ = start;
  timeEnd_ = start + span;
  wholeTime_ = timeStart_ <= 0.0 && timeEnd_ >= length;
  for (WaveformView* lane : lanes_) lane->setVisibleRange(timeStart_, timeEnd_);
  timeLabel_->setText(tr("%1 s to %2 s").arg(timeStart_, 0, 'f', 3).arg(timeEnd_, 0, 'f', 3));
}

bool CompareView::eventFilter(QObject* watched, QEvent* event) {
  auto* lane = qobject_cast<WaveformView*>(watched);
  // Until a range is set, lanes get their events untouched.
  if (!lane || timeEnd_ <= timeStart_) return QWidget::eventFilter(watched, event);
  const double width = std::max(lane->width(), 1);
  const double span = timeEnd_ - timeStart_;
  switch (event->type()) {
    case QEvent::Wheel: {
      auto* wheel = static_cast<QWheelEvent*>(event);
      // The zoom keeps the time under the pointer fixed. With 10 s shown and the pointer at
      // mid-width, one notch up (120) shows 8 s and one notch down shows 12.5 s, both still
      // centred on that time.
      const double unit = std::clamp(wheel->position().x() / width, 0.0, 1.0);
      const double pivot = timeStart_ + unit * span;
      const double newSpan = span * std::pow(0.8, wheel->angleDelta().y() / 120.0);
      setTimeRange(pivot - unit * newSpan, pivot - unit * newSpan + newSpan);
      return true;
    }
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() == Qt::LeftButton) {
        dragX_ = mouse->position().x();
        dragStart_ = timeStart_;
        panned_ = false;
      }
      return false;  // a plain click stays the lane's
    }
    case QEvent::MouseMove: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (!dragX_ || !(mouse->buttons() & Qt::LeftButton)) return false;
      const double dx = mouse->position().x() - *dragX_;
      // Movement under the system drag distance is swallowed but pans nothing, so a slightly shaky
      // click stays a click.
      if (!panned_ && std::abs(dx) < QApplication::startDragDistance()) return true;
      panned_ = true;
      // The stretch moves against the drag: with 10 s over 400 px, dragging 40 px right shows a
      // stretch 1 s earlier.
      setTimeRange(dragStart_ - dx / width * span, dragStart_ - dx / width * span + span);
      return true;
    }
    case QEvent::MouseButtonRelease: {
      const bool wasPan = panned_;
      dragX_.reset();
      panned_ = false;
      return wasPan;  // the end of a pan is no click
    }
    case QEvent::MouseButtonDblClick:
      // A double-click on any lane shows the whole longest file again.
      setTimeRange(0.0, timeLength_);
      return true;
    default:
      return QWidget::eventFilter(watched, event);
  }
}
