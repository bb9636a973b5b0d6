#include "commandline/TerminalProgress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>

namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int kStopSignalCount = sizeof kStopSignals / sizeof kStopSignals[0];

volatile std::sig_atomic_t gAsked = 0;     // a stop signal came since the last check
volatile std::sig_atomic_t gFirst = 0;     // the first stop signal, 0 before any
volatile std::sig_atomic_t gStopping = 0;  // the cancel was confirmed
struct sigaction gPrevious[kStopSignalCount] {};
bool gHandled[kStopSignalCount] = {};

extern "C" void onStopSignal(int signal) {
  if (gStopping) return;
  if (gFirst == 0) gFirst = signal;
  gAsked = 1;
}

constexpr int kBarWidth = 30;

}  // namespace

TerminalProgress::TerminalProgress(bool quiet)
    : quiet_(quiet), showBar_(!quiet && ::isatty(STDERR_FILENO)) {
  gAsked = 0;
  gFirst = 0;
  gStopping = 0;
  struct sigaction action {};
  action.sa_handler = onStopSignal;
  sigemptyset(&action.sa_mask);
  // Interrupted reads and writes go on: the run stops at its next check.
  action.sa_flags = SA_RESTART;
  for (int k = 0; k < kStopSignalCount; ++k) {
    ::sigaction(kStopSignals[k], nullptr, &gPrevious[k]);
    gHandled[k] = gPrevious[k].sa_handler != SIG_IGN;
    if (gHandled[k]) ::sigaction(kStopSignals[k], &action, nullptr);
  }
}

TerminalProgress::~TerminalProgress() {
  endLine();
  for (int k = 0; k < kStopSignalCount; ++k) {
    if (gHandled[k]) ::sigaction(kStopSignals[k], &gPrevious[k], nullptr);
  }
}

int TerminalProgress::stopSignal() const {
  return gFirst;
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
  const bool asked = gAsked != 0;
  gAsked = 0;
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

void TerminalProgress::notice(const std::string& text) {
  if (quiet_) return;
  endLine();
  std::fprintf(stderr, "kex: %s\n", text.c_str());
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
