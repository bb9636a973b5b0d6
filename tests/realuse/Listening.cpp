#include "Listening.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/Fft.h"

namespace {

// Whether the server lists a recording stream: parec connects some time after
// it has started, and what plays before that is lost.
bool serverRecords() {
  QProcess pactl;
  pactl.start(QStringLiteral("pactl"), {"list", "short", "source-outputs"});
  return pactl.waitForFinished(10000) && pactl.exitCode() == 0 &&
         !pactl.readAllStandardOutput().trimmed().isEmpty();
}

}  // namespace

SinkRecorder::SinkRecorder(const QString& rawPath) {
  // The session asks for the recorder to run above the load it puts on the
  // machine, as it does for the audio server: both are the instrument.
  bool niceOk = false;
  const int niceness = qEnvironmentVariableIntValue("KEX_REALUSE_AUDIO_NICE", &niceOk);
  // The recorder goes with the test, even when the test is killed.
  parec_.setChildProcessModifier([niceOk, niceness] {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (niceOk) ::setpriority(PRIO_PROCESS, 0, niceness);
  });
  parec_.setStandardOutputFile(rawPath);
  parec_.start(QStringLiteral("parec"), {"--device=null.monitor", "--raw", "--rate=44100",
                                         "--channels=1", "--format=s16le"});
  if (!parec_.waitForStarted(10000)) return;
  QElapsedTimer waited;
  waited.start();
  while (!serverRecords()) {
    if (waited.hasExpired(15000) || parec_.state() == QProcess::NotRunning) return;
    QTest::qWait(50);
  }
  started_ = true;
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

namespace {

constexpr int kRecordingRate = 44100;

// The file as the null sink plays it into its mono monitor, read by sox.
bool readFileMono(const QString& wavPath, std::vector<float>& out, QString& problem) {
  QProcess sox;
  sox.start(QStringLiteral("sox"), {wavPath, "-t", "raw", "-r", QString::number(kRecordingRate),
                                    "-e", "floating-point", "-b", "32", "-", "remix", "-"});
  if (!sox.waitForFinished(60000) || sox.exitCode() != 0) {
    problem =
        "sox could not read " + wavPath + ": " + QString::fromLocal8Bit(sox.readAllStandardError());
    return false;
  }
  const QByteArray bytes = sox.readAllStandardOutput();
  out.resize(static_cast<size_t>(bytes.size()) / sizeof(float));
  std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
  return true;
}

bool readRecording(const QString& rawPath, std::vector<float>& out, QString& problem) {
  QFile file(rawPath);
  if (!file.open(QIODevice::ReadOnly)) {
    problem = "cannot read " + rawPath;
    return false;
  }
  const QByteArray bytes = file.readAll();
  out.resize(static_cast<size_t>(bytes.size()) / sizeof(int16_t));
  for (size_t i = 0; i < out.size(); ++i) {
    int16_t value;
    std::memcpy(&value, bytes.constData() + i * sizeof value, sizeof value);
    out[i] = static_cast<float>(value) / 32768.0f;
  }
  return true;
}

// The lag (0 or later) at which `file` best matches `heard`: the peak of their
// cross-correlation, through one real FFT of each.
size_t bestLag(const std::vector<float>& heard, const std::vector<float>& file) {
  size_t points = 4;
  while (points < heard.size() + file.size()) points *= 2;
  std::vector<float> a(points, 0.0f), b(points, 0.0f);
  std::copy(heard.begin(), heard.end(), a.begin());
  std::copy(file.begin(), file.end(), b.begin());
  const int n = static_cast<int>(points / 2);
  realFft(a.data(), n, 1);
  realFft(b.data(), n, 1);
  // heard's spectrum times the conjugate of file's, in the packed layout.
  a[0] *= b[0];
  a[1] *= b[1];
  for (size_t k = 1; k < points / 2; ++k) {
    const float ar = a[2 * k], ai = a[2 * k + 1], br = b[2 * k], bi = b[2 * k + 1];
    a[2 * k] = ar * br + ai * bi;
    a[2 * k + 1] = ai * br - ar * bi;
  }
  realFft(a.data(), n, 0);
  // Lags below heard's length; the negative ones wrap to the top.
  return static_cast<size_t>(std::max_element(a.begin(), a.begin() + heard.size()) - a.begin());
}

}  // namespace

Alignment alignRecording(const QString& rawPath, const QString& wavPath) {
  Alignment result;
  std::vector<float> heard, file;
  if (!readRecording(rawPath, heard, result.problem) ||
      !readFileMono(wavPath, file, result.problem))
    return result;
  if (heard.empty() || file.empty()) {
    result.problem =
        QStringLiteral("%1 samples heard, %2 in the file").arg(heard.size()).arg(file.size());
    return result;
  }
  const size_t lag = bestLag(heard, file);
  // What was heard where the file's sample t belongs; nothing past the recording's end.
  const auto at = [&](size_t t) { return lag + t < heard.size() ? heard[lag + t] : 0.0f; };
  double cross = 0, power = 0;
  for (size_t t = 0; t < file.size(); ++t) {
    cross += double(at(t)) * file[t];
    power += double(file[t]) * file[t];
  }
  if (power <= 0) {
    result.problem = wavPath + " is silent";
    return result;
  }
  result.gain = cross / power;
  result.offsetSeconds = double(lag) / kRecordingRate;
  result.afterSeconds = (double(heard.size()) - double(lag + file.size())) / kRecordingRate;
  const double fileRms = std::sqrt(power / file.size());
  constexpr size_t kWindow = kRecordingRate / 20;
  double worst = 0;
  for (size_t start = 0; start < file.size(); start += kWindow) {
    const size_t end = std::min(file.size(), start + kWindow);
    double residual = 0;
    for (size_t t = start; t < end; ++t) {
      const double difference = at(t) - result.gain * file[t];
      residual += difference * difference;
    }
    const double rms = std::sqrt(residual / (end - start));
    if (rms >= worst) {
      worst = rms;
      result.worstAtSeconds = double(start) / kRecordingRate;
    }
  }
  result.worstResidualDb = 20 * std::log10(std::max(worst, 1e-12) / fileRms);
  result.aligned = true;
  return result;
}
