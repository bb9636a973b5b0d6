// `kex plot --spectrum`: the files' long-term spectra, each curve's peak where
// its tone is on the log-frequency axis, files sox wrote included, and the errors.

#include <QImage>
#include <QObject>
#include <QTest>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"

namespace {

std::string kex() {
  return shellQuote(KEX_BINARY) + " plot --spectrum ";
}

std::vector<float> tone(int rate, int64_t frames, double hz, float amplitude) {
  std::vector<float> out(static_cast<size_t>(frames));
  for (int64_t t = 0; t < frames; ++t)
    out[t] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t / rate));
  return out;
}

// The curves' colours on a light background: the first blue, the second red-orange.
bool firstCurve(const QColor& c) {
  return c.blue() > c.red() + 60 && c.blue() > c.green() + 30;
}
bool secondCurve(const QColor& c) {
  return c.red() > c.blue() + 60 && c.red() > c.green() + 40;
}

// The plot's white area along the middle row: its first and last column.
std::pair<int, int> plotColumns(const QImage& image) {
  const int y = image.height() / 2;
  int left = -1, right = -1;
  for (int x = 0; x < image.width(); ++x) {
    if (image.pixelColor(x, y) == QColor(Qt::white)) {
      if (left < 0) left = x;
      right = x;
    }
  }
  return {left, right};
}

// The frequency of the curve's highest pixel, left of the legend, on an axis
// from 20 Hz to `topHz` across the plot.
std::optional<double> peakHz(const QImage& image, bool (*isCurve)(const QColor&), double topHz) {
  const auto [left, right] = plotColumns(image);
  if (left < 0) return std::nullopt;
  const int legendFree = left + (right - left) * 3 / 4;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = left; x < legendFree; ++x) {
      if (isCurve(image.pixelColor(x, y))) {
        const double unit = static_cast<double>(x - left) / (right - left);
        return 20.0 * std::pow(topHz / 20.0, unit);
      }
    }
  }
  return std::nullopt;
}

bool near(std::optional<double> hz, double expected) {
  // A pixel of a 1000-pixel axis over ten octaves is under 1 % of frequency.
  return hz && std::abs(std::log2(*hz / expected)) < 0.03;
}

QString text(std::optional<double> hz) {
  return hz ? QString::number(*hz) : QStringLiteral("none");
}

}  // namespace

class PlotSpectrumTest : public QObject {
  Q_OBJECT

 private slots:
  void eachFilesPeakIsWhereItsToneIs() {
    TempDir dir;
    const std::string low = dir.file("low.wav");
    const std::string high = dir.file("high.flac");
    const std::string png = dir.file("out.png");
    writeSound(low, 2, 44100, 24, [] {
      std::vector<float> stereo;
      for (const float x : tone(44100, 44100, 300.0, 0.5f)) stereo.insert(stereo.end(), {x, x});
      return stereo;
    }());
    // sox's file at another rate: the axis reaches half the highest rate.
    QCOMPARE(runCommand("sox -n -r 48000 -b 16 " + shellQuote(high) +
                        " synth 2 sine 2000 gain -3 2>/dev/null"),
             0);
    std::string error;
    QCOMPARE(runCommand(kex() + shellQuote(low) + " " + shellQuote(high) + " --output " +
                            shellQuote(png) + " --width 1000 --height 400",
                        &error),
             0);
    QCOMPARE(QString::fromStdString(error), QString());
    const QImage image(QString::fromStdString(png));
    QCOMPARE(image.size(), QSize(1000, 400));
    const auto first = peakHz(image, firstCurve, 24000.0);
    const auto second = peakHz(image, secondCurve, 24000.0);
    QVERIFY2(near(first, 300.0), qPrintable(text(first)));
    QVERIFY2(near(second, 2000.0), qPrintable(text(second)));
  }

  void theDefaultPictureIsWideAndASoundShorterThanAFramePeaks() {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string png = dir.file("out.png");
    writeSound(in, 1, 22050, 16, tone(22050, 3000, 1000.0, 0.5f));  // shorter than a frame
    QCOMPARE(runCommand(kex() + shellQuote(in) + " --output " + shellQuote(png)), 0);
    const QImage image(QString::fromStdString(png));
    QCOMPARE(image.size(), QSize(1000, 500));
    const auto peak = peakHz(image, firstCurve, 11025.0);
    QVERIFY2(near(peak, 1000.0), qPrintable(text(peak)));
  }

  void anUnreadableFileFailsWithTheReadersText() {
    TempDir dir;
    const std::string png = dir.file("out.png");
    std::string error;
    QCOMPARE(
        runCommand(kex() + shellQuote(dir.file("missing.wav")) + " --output " + shellQuote(png),
                   &error),
        1);
    QVERIFY2(error.find("missing.wav") != std::string::npos, error.c_str());
    QVERIFY(!QImage(QString::fromStdString(png)).width());
  }
};

QTEST_GUILESS_MAIN(PlotSpectrumTest)
#include "PlotSpectrumTest.moc"
