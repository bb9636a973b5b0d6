/*
 * Shows a sound file's waveform while a background thread is still reading its summary. setFile
 * starts the thread and a 40 ms timer, and poll repaints as frames arrive and signals when reading
 * ends. The widget keeps a visible range, which follows the whole file until it is set, a
 * play-position line and a selection made by dragging. A plain click emits the time clicked. The
 * Job is shared between the two threads: its mutex guards the summary and the error, and its
 * atomics carry the stop request and the end of the read.
 */
#include "ui/WaveformView.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/BaseError.h"
#include "sound/WaveformSummary.h"
#include "ui/Services.h"

namespace {

// How often a view looks at the summary being read: a few pictures a second.
constexpr int kPollMilliseconds = 40;

}  // namespace

void paintWaveform(QPainter& painter, const QRect& area, const WaveformSummary& summary,
                   double startSeconds, double endSeconds, const QPalette& palette) {
  const int channels = summary.channels();
  if (channels < 1 || area.width() <= 0 || area.height() <= 0) return;
  const QColor wave = palette.color(QPalette::Highlight);
  const QColor centre = palette.color(QPalette::Mid);
  for (int c = 0; c < channels; ++c) {
    // Channels are stacked in equal bands, with integer division so that the bands tile the area
    // exactly.
    const int top = area.top() + area.height() * c / channels;
    const int bottom = area.top() + area.height() * (c + 1) / channels;
    const double half = (bottom - top) / 2.0;
    const double middle = top + half;
    painter.setPen(centre);
    painter.drawLine(area.left(), static_cast<int>(middle), area.right(), static_cast<int>(middle));
    const std::vector<SampleRange> columns =
        summary.columns(c, startSeconds, endSeconds, area.width());
    painter.setPen(wave);
    SampleRange previous;
    for (int x = 0; x < area.width(); ++x) {
      SampleRange r = columns[static_cast<size_t>(x)];
      if (r.empty()) {
        previous = r;
        continue;
      }
      // Reaching to the column before keeps the trace joined where columns
      // are narrower than a frame, or the sound jumps.
      const SampleRange own = r;
      if (!previous.empty()) {
        // For example, if the previous column spans -0.2 to 0.1 and this one spans 0.4 to 0.6,
        // this column's minimum becomes 0.1, so the two strokes touch. The unmodified range is
        // kept for the next column.
        if (r.min > previous.max) r.min = previous.max;
        if (r.max < previous.min) r.max = previous.min;
      }
      previous = own;
      const auto y = [&](float v) {
        const double clamped = std::clamp(static_cast<double>(v), -1.0, 1.0);
        // Full scale lands half a pixel inside the band, and the clamp keeps each stroke within
        // its own channel.
        return std::clamp(static_cast<int>(std::lround(middle - clamped * (half - 0.5))), top,
                          bottom - 1);
      };
      painter.drawLine(area.left() + x, y(r.max), area.left() + x, y(r.min));
    }
  }
}

struct WaveformView::Job {
  std::mutex mutex;
  std::shared_ptr<WaveformSummary> summary;  // once the header is read
  QString error;
  std::atomic<bool> stop{false};
  std::atomic<bool> finished{false};
  // The thread holds a raw pointer to this Job, so the Job must outlive it. stopJob joins the
  // thread before releasing the Job.
  std::thread thread;

  std::shared_ptr<WaveformSummary> current() {
    std::lock_guard lock(mutex);
    return summary;
  }
};

WaveformView::WaveformView(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::NoFocus);
  setAttribute(Qt::WA_OpaquePaintEvent);
  poll_.setInterval(kPollMilliseconds);
  connect(&poll_, &QTimer::timeout, this, &WaveformView::poll);
}

WaveformView::~WaveformView() {
  stopJob();
}

void WaveformView::stopJob() {
  poll_.stop();
  if (!job_) return;
  // The stop flag is read by the compute callback, which then returns false. The join waits for
  // the read to end.
  job_->stop = true;
  if (job_->thread.joinable()) job_->thread.join();
  job_.reset();
}

void WaveformView::setFile(const QString& path) {
  stopJob();
  path_ = path;
  // A value of -1 for framesShown_ marks a new file whose summary poll has not yet seen.
  framesShown_ = -1;
  wholeFile_ = true;
  start_ = end_ = 0;
  playPosition_ = -1;
  const bool hadSelection = selection_.has_value();
  selection_.reset();
  pressX_.reset();
  dragging_ = false;
  if (!path.isEmpty()) {
    job_ = std::make_shared<Job>();
    Job* job = job_.get();
    job->thread = std::thread([job, native = nativePath(path)] {
      try {
        // The summary is published before compute runs, so poll and paint can draw the part read
        // so far.
        auto summary = std::make_shared<WaveformSummary>(native);
        {
          std::lock_guard lock(job->mutex);
          job->summary = summary;
        }
        summary->compute([job](int64_t) { return !job->stop.load(); });
      } catch (const BaseError& error) {
        std::lock_guard lock(job->mutex);
        job->error = messageText(error.what());
      } catch (const std::exception& error) {
        std::lock_guard lock(job->mutex);
        job->error = QString::fromLocal8Bit(error.what());
      }
      // The flag is set on success, failure and cancellation alike, and it is set only after the
      // error has been stored.
      job->finished = true;
    });
    poll_.start();
  }
  if (hadSelection) emit selectionChanged();
  update();
}

void WaveformView::poll() {
  if (!job_) return;
  const std::shared_ptr<WaveformSummary> summary = job_->current();
  if (summary) {
    // The whole-file range is announced the first time the summary appears, but only if no range
    // has been set since.
    if (framesShown_ < 0 && wholeFile_) emit visibleRangeChanged(0.0, summary->duration());
    const int64_t done = summary->framesDone();
    if (done != framesShown_) {
      framesShown_ = done;
      update();
    }
  }
  if (job_->finished) {
    poll_.stop();
    update();
    // A read that failed or was stopped ends without emitting summaryReady.
    if (summary && summary->complete()) emit summaryReady();
  }
}

void WaveformView::setVisibleRange(double startSeconds, double endSeconds) {
  // An empty or reversed range is ignored and keeps the current one.
  if (!(endSeconds > startSeconds)) return;
  wholeFile_ = false;
  start_ = startSeconds;
  end_ = endSeconds;
  emit visibleRangeChanged(start_, end_);
  update();
}

double WaveformView::duration() const {
  if (!job_) return 0;
  const std::shared_ptr<WaveformSummary> summary = job_->current();
  return summary ? summary->duration() : 0;
}

std::pair<double, double> WaveformView::range() const {
  // In whole-file mode the range grows along with the duration once the summary is known.
  if (wholeFile_) return {0.0, duration()};
  return {start_, end_};
}

void WaveformView::setPlayPosition(double seconds) {
  if (seconds == playPosition_) return;
  playPosition_ = seconds;
  update();
}

void WaveformView::setSelectionEnabled(bool enabled) {
  selectionEnabled_ = enabled;
  if (!enabled && selection_) {
    selection_.reset();
    update();
    emit selectionChanged();
  }
}

bool WaveformView::isReady() const {
  if (!job_ || !job_->finished) return false;
  const std::shared_ptr<WaveformSummary> summary = job_->current();
  return summary && summary->complete();
}

QString WaveformView::errorText() const {
  if (!job_) return {};
  std::lock_guard lock(job_->mutex);
  return job_->error;
}

QSize WaveformView::sizeHint() const {
  return {fontMetrics().averageCharWidth() * 26, fontMetrics().height() * 3};
}

QSize WaveformView::minimumSizeHint() const {
  return {fontMetrics().averageCharWidth() * 10, fontMetrics().height() * 2};
}

double WaveformView::secondsAt(double x) const {
  const auto [start, end] = range();
  if (width() <= 0) return start;
  const double seconds = start + (x / width()) * (end - start);
  // For example, with a width of 400 px and a range of 0 to 8 s, x = 100 gives 2 s. The result
  // never falls outside the file.
  return std::clamp(seconds, 0.0, std::max(duration(), 0.0));
}

void WaveformView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colours = palette();
  painter.fillRect(rect(), colours.color(QPalette::Base));
  const auto [start, end] = range();
  const std::shared_ptr<WaveformSummary> summary = job_ ? job_->current() : nullptr;
  if (summary && end > start) {
    const double scale = width() / (end - start);
    if (selection_) {
      QColor shade = colours.color(QPalette::Highlight);
      shade.setAlpha(70);
      const double a = (selection_->first - start) * scale;
      const double b = (selection_->second - start) * scale;
      // A selection is shaded at least 1 px wide, so that a very short one still shows.
      painter.fillRect(QRectF(a, 0, std::max(b - a, 1.0), height()), shade);
    }
    try {
      paintWaveform(painter, rect(), *summary, start, end, colours);
    } catch (const BaseError&) {
      // A file changed or gone since it was summarised: the blank says so.
    }
    // A negative play position means that no play line is drawn.
    if (playPosition_ >= 0) {
      const auto x = static_cast<int>(std::lround((playPosition_ - start) * scale));
      painter.setPen(QPen(colours.color(QPalette::Text), 1));
      painter.drawLine(x, 0, x, height() - 1);
    }
  } else {
    const QString error = errorText();
    if (!error.isEmpty()) {
      painter.setPen(colours.color(QPalette::PlaceholderText));
      painter.drawText(rect().adjusted(4, 0, -4, 0), Qt::AlignVCenter | Qt::AlignLeft,
                       fontMetrics().elidedText(error, Qt::ElideRight, width() - 8));
    }
  }
  painter.setPen(colours.color(QPalette::Mid));
  painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

void WaveformView::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  pressX_ = event->position().x();
  dragging_ = false;
}

void WaveformView::mouseMoveEvent(QMouseEvent* event) {
  if (!pressX_ || !selectionEnabled_ || duration() <= 0) return;
  const double x = event->position().x();
  // Movement under the platform's drag distance still counts as a click.
  if (!dragging_ && std::abs(x - *pressX_) < QApplication::startDragDistance()) return;
  dragging_ = true;
  // The ends are ordered, so the selection always runs from the earlier to the later time,
  // whichever way the drag went.
  const double a = secondsAt(std::min(x, *pressX_));
  const double b = secondsAt(std::max(x, *pressX_));
  selection_ = std::make_pair(a, b);
  update();
}

void WaveformView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || !pressX_) return QWidget::mouseReleaseEvent(event);
  const double pressed = *pressX_;
  pressX_.reset();
  if (dragging_) {
    dragging_ = false;
    // A selection that ends no later than it starts is dropped. Every drag still ends with
    // selectionChanged.
    if (selection_ && selection_->second <= selection_->first) selection_.reset();
    emit selectionChanged();
    return;
  }
  if (duration() <= 0) return;
  // A plain click: play from there, and forget a stretch chosen before.
  if (selection_) {
    selection_.reset();
    update();
    emit selectionChanged();
  }
  // The time is taken at the press point, not at the point of release.
  emit clicked(secondsAt(pressed));
}
