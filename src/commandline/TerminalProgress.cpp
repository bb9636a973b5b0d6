#include "commandline/TerminalProgress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

volatile std::sig_atomic_t gInterrupted = 0;
volatile std::sig_atomic_t gStopping = 0;
struct sigaction gPreviousHandler {};

extern "C" void onInterrupt(int) {
  if (!gStopping) gInterrupted = 1;
}

constexpr int kBarWidth = 30;

}  // namespace

TerminalProgress::TerminalProgress(bool quiet) : showBar_(!quiet && ::isatty(STDERR_FILENO)) {
  gInterrupted = 0;
  gStopping = 0;
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, &gPreviousHandler);
}

TerminalProgress::~TerminalProgress() {
  endLine();
  ::sigaction(SIGINT, &gPreviousHandler, nullptr);
}

void TerminalProgress::setStatus(const std::string& text) {
  endLine();
  status_ = text;
  percent_ = 0;
  draw();
}

void TerminalProgress::setPos(int percent) {
  // Engines that flush a tail past their nominal length may report past 100.
  percent_ = percent < 0 ? 0 : (percent > 100 ? 100 : percent);
  draw();
}

bool TerminalProgress::checkCancel() {
  const bool asked = gInterrupted != 0;
  gInterrupted = 0;
  return asked;
}

bool TerminalProgress::confirm(const std::string& question) {
  if (question == kConfirmCancel) {
    gStopping = 1;
    cancelled_ = true;
    if (showBar_) {
      endLine();
      std::fputs("Cancelled: finishing the output with what was computed.\n", stderr);
    }
  }
  return true;
}

void TerminalProgress::draw() {
  if (!showBar_) return;
  const int filled = percent_ * kBarWidth / 100;
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  std::fprintf(stderr, "\r%s [%s] %3d%%", status_.c_str(), bar, percent_);
  std::fflush(stderr);
  lineOpen_ = true;
}

void TerminalProgress::endLine() {
  if (!lineOpen_) return;
  std::fputc('\n', stderr);
  lineOpen_ = false;
}
