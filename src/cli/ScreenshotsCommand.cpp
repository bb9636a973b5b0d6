/*
 * Renders the launcher and its dialogs to PNG files without a display. It parses DIR and forces
 * Qt's offscreen platform. It installs a handler that shows only critical and fatal Qt messages,
 * then builds a QApplication. Every file written is printed to standard output, even when an error
 * stops the run partway, and the error then goes to standard error with a failure status.
 */
#include <QApplication>
#include <cstdio>
#include <string>

#include "app/Screenshots.h"
#include "cli/Commands.h"
#include "commandline/CommandLine.h"
#include "ui/Services.h"

namespace {

int runScreenshots(int argc, char** argv);

// The offscreen platform's chatter is no news here; real errors still show.
void keepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int runScreenshots(int argc, char** argv) {
  CLI::App app(
      "Renders the launcher and every dialog it offers, with their first-run defaults,\n"
      "to PNG files in DIR (created if needed). Needs no display.",
      "kex screenshots");
  std::string directory;
  app.add_option("DIR", directory, "where the PNG files go")->required();
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  // Drawn off screen, whatever the session offers, so every run looks the same.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // The handler is installed before QApplication exists, so messages from platform start-up are
  // filtered too.
  qInstallMessageHandler(keepQtQuiet);
  // Qt sees only the program name, so kex's own arguments never reach Qt's parser. QApplication
  // keeps a reference to qtArgc, so it must outlive the application object.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  QString error;
  const QStringList written = writeScreenshots(pathFromNative(directory), &error);
  for (const QString& file : written) std::printf("%s\n", file.toLocal8Bit().constData());
  if (!error.isEmpty()) {
    std::fprintf(stderr, "%s\n", error.toLocal8Bit().constData());
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

const Command kScreenshotsCommand = {
    "screenshots", "render the desktop application's windows to PNG files", runScreenshots};
