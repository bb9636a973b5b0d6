#pragma once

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
// the pass is shorter than 16 frames).
class ProgressReporter {
 public:
  ProgressReporter(Progress& progress, int64_t frames)
      : progress_(progress),
        factor_((1.0 / static_cast<double>(frames)) * 100.0),
        stride_(frames / 16) {}

  // Call after processing frame i (counting from 0). True when the user asked
  // to cancel and confirmed it: the caller leaves its loop and finishes normally.
  bool cancelledAfter(int64_t i) {
    if (next_ >= i) return false;
    next_ += stride_;
    progress_.setPos(static_cast<int>(static_cast<double>(i) * factor_));
    return progress_.checkCancel() && progress_.confirm(kConfirmCancel);
  }

 private:
  Progress& progress_;
  const double factor_;
  const int64_t stride_;
  int64_t next_ = 0;
};
