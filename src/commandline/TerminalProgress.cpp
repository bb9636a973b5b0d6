#include "commandline/TerminalProgress.h"

#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <utility>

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
// ANSI "erase to the end of the line".
constexpr char kEraseToEnd[] = "\033[K";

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
  completePass();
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
      const bool drawn = lineOpen_;
      endLine();
      std::fputs("Cancelled: finishing the output with what was computed.\n", stderr);
      if (drawn) draw();
    }
  }
  return true;
}

void TerminalProgress::notice(const std::string& text) {
  if (quiet_) return;
  const bool drawn = lineOpen_;
  endLine();
  std::fprintf(stderr, "kex: %s\n", named(text).c_str());
  if (drawn) draw();
}

void TerminalProgress::draw() {
  if (!showBar_) return;
  const int filled = percent_ * kBarWidth / 100;
  char bar[kBarWidth + 1];
  for (int i = 0; i < kBarWidth; ++i) bar[i] = i < filled ? '#' : '.';
  bar[kBarWidth] = '\0';
  // The erase after the text removes what a longer status left on the line.
  std::fprintf(stderr, "\r%s [%s] %3d%%%s", status_.c_str(), bar, percent_, kEraseToEnd);
  std::fflush(stderr);
  lineOpen_ = true;
}

void TerminalProgress::completePass() {
  // A cancelled pass stopped where it was.
  if (lineOpen_ && percent_ < 100 && !cancelled_) {
    percent_ = 100;
    draw();
  }
}

void TerminalProgress::endLine() {
  if (!lineOpen_) return;
  std::fprintf(stderr, "\r%s", kEraseToEnd);
  std::fflush(stderr);
  lineOpen_ = false;
}

void TerminalProgress::finish() {
  completePass();
  endLine();
}

void TerminalProgress::callFile(std::string path, std::string name) {
  names_.emplace_back(std::move(path), std::move(name));
}

std::string TerminalProgress::named(std::string text) const {
  for (const auto& [path, name] : names_) {
    if (path.empty()) continue;
    for (size_t at = text.find(path); at != std::string::npos;
         at = text.find(path, at + name.size()))
      text.replace(at, path.size(), name);
  }
  return text;
}
