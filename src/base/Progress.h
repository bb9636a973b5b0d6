#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <string>

// What a long pass needs from whoever shows it: a status line, a percentage, a
// cancel request and a Yes/No question. Engines take it by reference; the
// desktop shows a dialog, the command line a bar on stderr, tests a script.
class Progress {
 public:
  virtual ~Progress() = default;
  virtual void setStatus(const std::string& text) = 0;
  virtual void setPos(int percent) = 0;
  // True when cancel was asked for since the last call; the request is consumed.
  virtual bool checkCancel() = 0;
  // Asks a Yes/No question; true for Yes.
  virtual bool confirm(const std::string& question) = 0;
  // Something the user should know about the run (an input converted to
  // another rate, samples clipped): the terminal prints it on stderr, the
  // desktop shows it once the run is over.
  virtual void notice(const std::string& text) { (void)text; }
  // The factor a normalization or level target scaled the result by, once
  // known: a preview of the same settings plays at the full run's level.
  virtual void levelGain(double factor) { (void)factor; }
};

inline constexpr char kConfirmCancel[] = "Are you sure you want to Cancel?";

// A Progress that shows nothing and is never cancelled.
class SilentProgress final : public Progress {
 public:
  void setStatus(const std::string&) override {}
  void setPos(int) override {}
  bool checkCancel() override { return false; }
  bool confirm(const std::string&) override { return true; }
};

// The report-and-cancel protocol of every engine loop: about sixteen reports a
// pass, the first after frame 1, then every frames/16 frames (every frame when
// the pass is shorter than 16 frames). A sixteenth of a long pass can take
// minutes, so between reports cancel is also checked whenever kCheckInterval
// has passed. The clock is read only every so many calls, a number that adapts
// to keep the reads about kClockReadPeriod apart: cheap frames cost a counter,
// and a call that does a whole transform is followed by a check at once.
class ProgressReporter {
 public:
  // Microseconds on a monotonic clock; tests pass their own.
  using Clock = int64_t (*)();
  static constexpr int64_t kCheckInterval = 20000;
  static constexpr int64_t kClockReadPeriod = 1000;

  static int64_t steadyMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  ProgressReporter(Progress& progress, int64_t frames, Clock clock = steadyMicroseconds)
      : progress_(progress),
        factor_((1.0 / static_cast<double>(frames)) * 100.0),
        stride_(frames / 16),
        clock_(clock),
        lastRead_(clock()),
        lastCheck_(lastRead_) {}

  // Call after processing frame i (counting from 0). True when the user asked
  // to cancel and confirmed it: the caller leaves its loop and finishes normally.
  bool cancelledAfter(int64_t i) {
    if (next_ >= i) return --untilRead_ <= 0 && cancelledBetweenReports();
    next_ += stride_;
    progress_.setPos(static_cast<int>(static_cast<double>(i) * factor_));
    lastCheck_ = clock_();
    return cancelAsked();
  }

  // cancelledAfter(i) for each i from `first` to `last` in turn, done at once
  // for frames processed as a block: the same reports and checks. Returns the
  // frame after which the user cancelled, or -1.
  int64_t cancelledWithin(int64_t first, int64_t last) {
    for (int64_t i = first; i <= last; ++i) {
      if (next_ < i) {
        if (cancelledAfter(i)) return i;
        continue;
      }
      // Between reports: only the clock reads count, one per callsPerRead_ frames.
      const int64_t quiet = std::min(next_, last) - i + 1;
      if (untilRead_ > quiet) {
        untilRead_ -= quiet;
        i += quiet - 1;
        continue;
      }
      i += untilRead_ - 1;
      untilRead_ = 0;
      if (cancelledBetweenReports()) return i;
    }
    return -1;
  }

 private:
  bool cancelAsked() { return progress_.checkCancel() && progress_.confirm(kConfirmCancel); }

  bool cancelledBetweenReports() {
    const int64_t now = clock_();
    const int64_t sinceRead = now - lastRead_;
    lastRead_ = now;
    if (sinceRead < kClockReadPeriod / 2) {
      callsPerRead_ = std::min<int64_t>(callsPerRead_ * 2, kMostCallsPerRead);
    } else if (sinceRead > 2 * kClockReadPeriod) {
      callsPerRead_ = std::max<int64_t>(callsPerRead_ / 2, 1);
    }
    untilRead_ = callsPerRead_;
    if (now - lastCheck_ < kCheckInterval) return false;
    lastCheck_ = now;
    return cancelAsked();
  }

  static constexpr int64_t kMostCallsPerRead = int64_t{1} << 20;

  Progress& progress_;
  const double factor_;
  const int64_t stride_;
  const Clock clock_;
  int64_t next_ = 0;
  int64_t callsPerRead_ = 1;
  int64_t untilRead_ = 1;
  int64_t lastRead_;
  int64_t lastCheck_;
};
