#pragma once

#include <string>

#include "base/Progress.h"

// Progress on a terminal: a bar with the status text and the percentage on
// stderr when stderr is a terminal (and not quiet). Ctrl-C (SIGINT) asks to
// cancel and the confirmation is answered Yes; once the run is stopping,
// further SIGINTs are ignored so that the output is finished properly.
// One instance at a time: it owns the process's SIGINT handler while it lives.
class TerminalProgress final : public Progress {
 public:
  explicit TerminalProgress(bool quiet);
  ~TerminalProgress() override;
  TerminalProgress(const TerminalProgress&) = delete;
  TerminalProgress& operator=(const TerminalProgress&) = delete;

  void setStatus(const std::string& text) override;
  void setPos(int percent) override;
  bool checkCancel() override;
  bool confirm(const std::string& question) override;

  // True once a cancel was confirmed.
  bool cancelled() const { return cancelled_; }
  // Ends the bar's line so that a message can follow.
  void endLine();

 private:
  void draw();

  bool showBar_;
  bool cancelled_ = false;
  bool lineOpen_ = false;
  std::string status_;
  int percent_ = 0;
};
