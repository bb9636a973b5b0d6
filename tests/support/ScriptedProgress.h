#pragma once

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/Progress.h"

// Progress double: records what an engine reports, presses Cancel at a chosen
// report (counting setPos calls from 1) and answers questions from a script.
class ScriptedProgress final : public Progress {
 public:
  // cancelAtReport 0 never presses Cancel; answerYes is the answer to every question.
  explicit ScriptedProgress(int cancelAtReport = 0, bool answerYes = true)
      : cancelAtReport_(cancelAtReport), answerYes_(answerYes) {}

  void setStatus(const std::string& text) override { statuses.push_back(text); }
  void setPos(int percent) override {
    positions.push_back(percent);
    if (static_cast<int>(positions.size()) == cancelAtReport_) pressed_ = true;
  }
  bool checkCancel() override {
    ++checks;
    const bool pressed = pressed_;
    pressed_ = false;
    return pressed;
  }
  bool confirm(const std::string& question) override {
    questions.push_back(question);
    return answerYes_;
  }

  std::vector<std::string> statuses;
  std::vector<int> positions;
  std::vector<std::string> questions;
  int checks = 0;

 private:
  int cancelAtReport_;
  bool answerYes_;
  bool pressed_ = false;
};

// Presses Cancel at the report-th report after the status `status` is shown,
// so a test can stop one chosen pass of a run; records every status.
class CancelDuring final : public Progress {
 public:
  explicit CancelDuring(std::string status, int report = 1)
      : status_(std::move(status)), report_(report) {}
  void setStatus(const std::string& text) override {
    statuses.push_back(text);
    countdown_ = text == status_ ? report_ : 0;
  }
  void setPos(int) override {
    if (countdown_ > 0) pressed_ = --countdown_ == 0;
  }
  bool checkCancel() override { return std::exchange(pressed_, false); }
  bool confirm(const std::string&) override { return true; }

  std::vector<std::string> statuses;

 private:
  std::string status_;
  int report_;
  int countdown_ = 0;
  bool pressed_ = false;
};

// Progress for runs that must not start: a status report means the engine ran.
class ThrowingProgress final : public Progress {
 public:
  void setStatus(const std::string&) override { throw std::logic_error("unexpected"); }
  void setPos(int) override {}
  bool checkCancel() override { return false; }
  bool confirm(const std::string&) override { return true; }
};
