#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/Progress.h"

// Progress on a terminal: a bar with the status text and the percentage on
// stderr when stderr is a terminal (and not quiet). Every pass redraws the same
// line; a pass that the next one (or the end of the run) follows is shown at
// 100 % first, and the finished run erases the line, so the terminal is left as
// it was. Messages and notices take lines of their own above the bar.
// SIGINT (Ctrl-C), SIGTERM and SIGHUP ask to cancel and the confirmation is
// answered Yes; once the run is stopping, further signals are ignored so that
// the output is finished properly. A signal that was ignored when it started
// (nohup, a script's background job) stays ignored.
// One instance at a time: it owns the process's handlers of these signals
// while it lives and puts the previous ones back when it goes.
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
  // "kex: TEXT" on its own line on stderr, unless quiet.
  void notice(const std::string& text) override;

  // True once a cancel was confirmed.
  bool cancelled() const { return cancelled_; }
  // The first stop signal received while this instance lived; 0 for none.
  int stopSignal() const;
  // Erases the bar's line so that a message can take it.
  void endLine();
  // The run is over: the last pass is shown at 100 %, then the bar is erased.
  void finish();

  // Notices (and named()) say `name` wherever they would say `path`: a file
  // the run reads under another name than the user gave (standard input).
  void callFile(std::string path, std::string name);
  std::string named(std::string text) const;

 private:
  void draw();
  void completePass();

  bool quiet_;
  bool showBar_;
  bool cancelled_ = false;
  bool lineOpen_ = false;
  std::string status_;
  int percent_ = 0;
  std::vector<std::pair<std::string, std::string>> names_;
};
