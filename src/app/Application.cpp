/*
 * Builds the one application object and starts the desktop program. The Qt application is named
 * first, then the settings, message boxes, file choosers, player and a desktop URL opener are
 * bundled into the Services that every dialog receives. runDesktopApplication stops with status 1
 * when no display is set; otherwise it shows the launcher until it closes.
 */
#include "app/Application.h"

#include <QDesktopServices>
#include <cstdio>

#include "app/LauncherDialog.h"
#include "ui/Icons.h"

namespace {

// QApplication must be named before the settings are rooted.
int& named(int& argc) {
  QCoreApplication::setOrganizationName(QString::fromLatin1(kCompanyKey));
  QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
  return argc;
}

}  // namespace

// named(argc) runs inside app_'s initializer, so the names exist before QApplication and the later
// settings_ member are built.
Application::Application(int& argc, char** argv)
    : app_(named(argc), argv),
      services_{settings_,
                messages_,
                choosers_,
                player_,
                [](const QUrl& url) { return QDesktopServices::openUrl(url); },
                {}} {
  QApplication::setWindowIcon(applicationIcon());
}

int Application::run() {
  LauncherDialog launcher(services_);
  launcher.exec();
  return 0;
}

int runDesktopApplication(int argc, char** argv) {
  // Checked before any QApplication exists, so the message reaches stderr and the status is 1.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    std::fputs(kNoDisplay, stderr);
    return 1;
  }
  Application application(argc, argv);
  return application.run();
}
