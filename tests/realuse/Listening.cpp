#include "Listening.h"

#include <signal.h>
#include <sys/prctl.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTest>

SinkRecorder::SinkRecorder(const QString& rawPath) {
  // The recorder goes with the test, even when the test is killed.
  parec_.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  parec_.setStandardOutputFile(rawPath);
  parec_.start(QStringLiteral("parec"), {"--device=null.monitor", "--raw", "--rate=44100",
                                         "--channels=1", "--format=s16le"});
  started_ = parec_.waitForStarted(10000);
  // parec connects after it has started; what plays before that is lost.
  if (started_) QTest::qWait(400);
}

SinkRecorder::~SinkRecorder() {
  if (parec_.state() != QProcess::NotRunning) {
    parec_.kill();
    parec_.waitForFinished(5000);
  }
}

void SinkRecorder::stop() {
  if (parec_.state() == QProcess::NotRunning) return;
  QTest::qWait(400);
  parec_.terminate();
  if (!parec_.waitForFinished(10000)) parec_.kill();
}

namespace {

// Trims silence (below 2 %) at both ends, then "stat".
const QStringList kTrimAndMeasure = {"silence", "1",     "0.005", "2%",      "reverse", "silence",
                                     "1",       "0.005", "2%",    "reverse", "stat"};

Heard measure(QStringList arguments) {
  arguments << kTrimAndMeasure;
  QProcess sox;
  sox.start(QStringLiteral("sox"), arguments);
  Heard heard;
  if (!sox.waitForFinished(60000)) return heard;
  heard.soxText = QString::fromLocal8Bit(sox.readAllStandardError());
  static const QRegularExpression line(QStringLiteral("^([A-Za-z ()]+):\\s+(-?[0-9.]+)\\s*$"),
                                       QRegularExpression::MultilineOption);
  bool hasLength = false, hasRms = false;
  for (auto it = line.globalMatch(heard.soxText); it.hasNext();) {
    const auto match = it.next();
    const QString name = match.captured(1).simplified();
    if (name == QLatin1String("Length (seconds)")) {
      heard.seconds = match.captured(2).toDouble();
      hasLength = true;
    } else if (name == QLatin1String("RMS amplitude")) {
      heard.rms = match.captured(2).toDouble();
      hasRms = true;
    }
  }
  heard.measured = sox.exitCode() == 0 && hasLength && hasRms;
  return heard;
}

}  // namespace

Heard measureRecording(const QString& rawPath) {
  return measure(
      {"-t", "raw", "-r", "44100", "-e", "signed", "-b", "16", "-c", "1", rawPath, "-n"});
}

Heard measureFile(const QString& wavPath) {
  // The null sink mixes a stereo stream to mono by averaging, as "remix -" does.
  return measure({wavPath, "-n", "remix", "-"});
}
