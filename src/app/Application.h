#pragma once

#include <QApplication>

#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/Services.h"
#include "ui/SettingsStore.h"
#include "ui/SinkPlayer.h"

inline constexpr char kNoDisplay[] =
    "kex: no display to open the desktop application on (DISPLAY and WAYLAND_DISPLAY are "
    "unset).\nRun 'kex --help' for the commands, which need none.\n";

// The one application object: the Qt application named "KEX" of "Verrin
// Software", the settings rooted there, and the real platform services.
class Application {
 public:
  Application(int& argc, char** argv);
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  Services& services() { return services_; }
  // Shows the launcher as the main window and returns when it closes.
  int run();

 private:
  QApplication app_;
  QtSettingsStore settings_;
  QtMessageBoxes messages_;
  QtFileChoosers choosers_;
  SinkPlayer player_;
  Services services_;
};

// `kex` with no arguments. Returns the process's exit status.
int runDesktopApplication(int argc, char** argv);
