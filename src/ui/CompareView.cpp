#include "ui/CompareView.h"

#include <QLabel>
#include <QPointer>
#include <QSplitter>
#include <QThread>
#include <QVBoxLayout>
#include <algorithm>
#include <optional>
#include <utility>

#include "base/BaseError.h"
#include "dsp/LongTermSpectrum.h"
#include "framework/FileSpectrum.h"
#include "ui/Icons.h"
#include "ui/Services.h"

namespace {

constexpr double kLowestHz = 20.0;

// The background analysis' progress: nothing shown, cancelled when the view goes.
class StopFlag final : public Progress {
 public:
  explicit StopFlag(std::shared_ptr<std::atomic<bool>> stop) : stop_(std::move(stop)) {}
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  bool checkCancel() override { return stop_->load(); }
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
  setAttribute(Qt::WA_DeleteOnClose, false);

  spectrum_ = new SpectrumView(this);
  spectrum_->setObjectName(QStringLiteral("Spectra"));
  spectrum_->setToolTip(tr("Long-term spectra: wheel to zoom, drag to pan, double-click to reset"));
  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  status_->setWordWrap(true);

  auto* layout = new QVBoxLayout(this);
  plotsLayout_ = new QVBoxLayout;
  plotsLayout_->addWidget(spectrum_, 2);
  layout->addLayout(plotsLayout_, 1);
  layout->addWidget(status_);
  resize(820, 560);
  showStatus();
}

CompareView::~CompareView() {
  stop_->store(true);
  for (QThread* thread : threads_) {
    thread->wait();
    delete thread;
  }
}

void CompareView::analyse(const QString& path, Work work) {
  ++pending_;
  showStatus();
  QPointer<CompareView> self(this);
  const std::string native = nativePath(path);
  auto stop = stop_;
  QThread* thread = QThread::create([self, native, stop, path, work = std::move(work)] {
    Apply apply;
    QString problem;
    try {
      StopFlag progress(stop);
      apply = work(native, progress);
    } catch (const BaseError& error) {
      problem = QString::fromStdString(error.what());
    } catch (const std::exception& error) {
      problem = QString::fromLocal8Bit(error.what());
    }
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
  threads_.push_back(thread);
  thread->start(QThread::LowPriority);
}

CompareView::Work CompareView::spectrumWork(
    std::function<void(CompareView&, const LongTermSpectrum&)> deliver) {
  return [deliver = std::move(deliver)](const std::string& path, Progress& progress) -> Apply {
    std::optional<LongTermSpectrum> result = fileSpectrum(path, progress);
    if (!result) return {};
    return [deliver, spectrum = std::move(*result)](CompareView& view) {
      view.highestHz_ = std::max(view.highestHz_, spectrum.sampleRate / 2.0);
      deliver(view, spectrum);
    };
  };
}

void CompareView::arrived() {
  --pending_;
  if (highestHz_ > kLowestHz) {
    const double low = spectrum_->visibleLow(), high = spectrum_->visibleHigh();
    const bool whole = low <= kLowestHz && high >= highestHz_ - 1.0;
    spectrum_->setFullRange(kLowestHz, highestHz_);
    if (!whole) spectrum_->setVisibleRange(low, high);
  }
  showStatus();
  if (pending_ == 0) emit spectraReady();
}

void CompareView::showStatus() {
  QStringList lines = problems_;
  if (pending_ > 0) lines.prepend(QString::fromLatin1(kAnalyzingText));
  status_->setText(lines.join(u'\n'));
  status_->setVisible(!lines.isEmpty());
}

void CompareView::addSpectrum(const QString& name, const QString& path, bool dashed) {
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
  slots_[newSlot()].push_back(std::move(curve));
  showCurves();
}

size_t CompareView::newSlot() {
  slots_.emplace_back();
  return slots_.size() - 1;
}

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
      target->setFullRange(0.0,
                           std::max(envelope.stepSeconds * static_cast<double>(envelope.db.size()),
                                    envelope.stepSeconds));
      target->addCurve(std::move(curve));
    };
  });
  return plot;
}

const SpectrumCurve* CompareView::curve(const QString& name) const {
  for (const SpectrumCurve& c : spectrum_->curves())
    if (c.name == name) return &c;
  return nullptr;
}
