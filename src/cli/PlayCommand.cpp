#include <QCoreApplication>
#include <cstdio>
#include <string>

#include "cli/Commands.h"
#include "commandline/CommandLine.h"
#include "ui/Services.h"
#include "ui/SinkPlayer.h"

namespace {

int runPlay(int argc, char** argv);

// The command speaks for itself: Qt's own warnings (an unreachable sound
// server, say) stay off stderr, which carries only the error's text.
void keepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int runPlay(int argc, char** argv) {
  CLI::App app(
      "Plays a WAV file that KEX can read (8, 16, 24 or 32 bits, mono or stereo) through\n"
      "the default audio output, and returns when it has been heard to the end.",
      "kex play");
  std::string path;
  app.add_option("FILE", path, "the sound to play")->required();
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  // No widget: a core application is all the audio output needs.
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  qInstallMessageHandler(keepQtQuiet);
  QCoreApplication application(qtArgc, qtArgv);
  SinkPlayer player;
  if (const std::optional<QString> error = player.start(pathFromNative(path))) {
    std::fprintf(stderr, "%s\n", error->toLocal8Bit().constData());
    return kExitFailed;
  }
  QObject::connect(&player, &AudioPlayer::finished, &application, &QCoreApplication::quit);
  application.exec();
  return kExitDone;
}

}  // namespace

const Command kPlayCommand = {"play", "play a sound file through the default audio output",
                              runPlay};
