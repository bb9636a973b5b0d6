// `kex plot`: the picture's size, the waveform drawn where the sound is loud
// and not where it is silent, and the errors.

#include <QImage>
#include <QObject>
#include <QTest>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"

namespace {

// Durations below are multiples of this rate: 4 * kRate frames is four seconds.
constexpr int kRate = 8000;

std::string kex() {
  // The trailing space lets each test append its arguments directly.
  return shellQuote(KEX_BINARY) + " plot ";
}

// Pixels of column `x` where blue clearly outweighs red: the waveform's colour.
int wavePixels(const QImage& image, int x, int top, int bottom) {
  int count = 0;
  for (int y = top; y < bottom; ++y) {
    const QColor c = image.pixelColor(x, y);
    // The margin of 60 counts only distinctly blue pixels: grey axes, where blue equals red, never
    // count.
    if (c.blue() > c.red() + 60) ++count;
  }
  return count;
}

// Silence for the first half, loud noise for the second.
std::vector<float> halfLoud(int channels, int64_t frames) {
  std::vector<float> samples = noise(frames * channels, 6, 0.9f);
  // frames / 2 * channels zeroes whole frames: mono with 32000 frames silences samples 0 to 15999.
  std::fill(samples.begin(), samples.begin() + frames / 2 * channels, 0.0f);
  return samples;
}

}  // namespace

class PlotCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void thePictureHasTheSizeAskedAndTheWaveWhereTheSoundIsLoud() {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string png = dir.file("out.png");
    // Four seconds of mono 16-bit, so the loud half starts at two seconds, the picture's middle
    // column.
    writeSound(in, 1, kRate, 16, halfLoud(1, 4 * kRate));
    std::string error;
    QCOMPARE(runCommand(kex() + shellQuote(in) + " --output " + shellQuote(png) +
                            " --width 400 --height 200",
                        &error),
             0);
    // A successful run writes nothing at all to standard error.
    QCOMPARE(QString::fromStdString(error), QString());
    const QImage image(QString::fromStdString(png));
    QCOMPARE(image.size(), QSize(400, 200));
    // A quarter and three quarters of the way along.
    const int silent = wavePixels(image, 100, 0, 200);
    const int loud = wavePixels(image, 300, 0, 200);
    // At most one stray pixel in the silent column; the loud one needs more than 60 of its 200
    // rows.
    QVERIFY2(silent <= 1, qPrintable(QString::number(silent)));
    QVERIFY2(loud > 60, qPrintable(QString::number(loud)));
  }

  // Two files stacked: the short loud one ends half-way along the common axis.
  void filesAreStackedOnOneTimeAxis() {
    TempDir dir;
    const std::string longer = dir.file("long.wav");
    const std::string shorter = dir.file("short.wav");
    const std::string png = dir.file("out.png");
    // The long file is stereo and four seconds (2 * 4 * kRate interleaved samples); the short one
    // is mono, 24-bit and two seconds, half the shared axis.
    writeSound(longer, 2, kRate, 16, noise(2 * 4 * kRate, 1, 0.9f));
    writeSound(shorter, 1, kRate, 24, noise(2 * kRate, 2, 0.9f));
    QCOMPARE(runCommand(kex() + shellQuote(longer) + " " + shellQuote(shorter) + " --output " +
                        shellQuote(png) + " --width 400 --height 400"),
             0);
    const QImage image(QString::fromStdString(png));
    QCOMPARE(image.size(), QSize(400, 400));
    // The upper half is the first file, the lower the second.
    QVERIFY(wavePixels(image, 100, 0, 180) > 60);
    QVERIFY(wavePixels(image, 300, 0, 180) > 60);
    QVERIFY(wavePixels(image, 100, 200, 380) > 60);
    // Column 300 is at three seconds, past the short file's end, so its plot is empty there.
    QVERIFY(wavePixels(image, 300, 200, 380) <= 1);
  }

  void theDefaultSizeGrowsWithTheFiles() {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string png = dir.file("out.png");
    writeSound(in, 1, kRate, 8, noise(kRate, 3, 0.5f));
    // The same file given twice makes two stacked plots; the second command, with one file,
    // overwrites the same picture.
    QCOMPARE(
        runCommand(kex() + shellQuote(in) + " " + shellQuote(in) + " --output " + shellQuote(png)),
        0);
    const QImage two(QString::fromStdString(png));
    QCOMPARE(runCommand(kex() + shellQuote(in) + " --output " + shellQuote(png)), 0);
    const QImage one(QString::fromStdString(png));
    // Without --width the width stays fixed and only the height grows with the number of files.
    QCOMPARE(one.width(), two.width());
    QVERIFY(two.height() > one.height());
  }

  void badSizesAndMissingArgumentsAreUsageErrors_data() {
    QTest::addColumn<QString>("arguments");
    // IN and OUT are placeholders, replaced with the quoted paths in the test body.
    QTest::newRow("width too small") << "IN --output OUT --width 10";
    QTest::newRow("height too large") << "IN --output OUT --height 100000";
    QTest::newRow("width not a number") << "IN --output OUT --width wide";
    QTest::newRow("no output") << "IN";
    QTest::newRow("no file") << "--output OUT";
  }
  void badSizesAndMissingArgumentsAreUsageErrors() {
    QFETCH(QString, arguments);
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string png = dir.file("out.png");
    writeSound(in, 1, kRate, 16, noise(kRate, 3, 0.5f));
    // A row lacking a placeholder keeps its text, which is how the no-output and no-file rows drop
    // an argument.
    arguments.replace(QStringLiteral("IN"), QString::fromStdString(shellQuote(in)));
    arguments.replace(QStringLiteral("OUT"), QString::fromStdString(shellQuote(png)));
    std::string error;
    // Exit status 2 marks a usage error, distinct from the status 1 of the failed runs below.
    QCOMPARE(runCommand(kex() + arguments.toStdString(), &error), 2);
    QVERIFY(!error.empty());
    // A rejected command line must leave no picture behind.
    QVERIFY(!QFile::exists(QString::fromStdString(png)));
  }

  void anUnreadableFileFailsWithTheReadersText() {
    TempDir dir;
    const std::string good = dir.file("good.wav");
    const std::string missing = dir.file("missing.wav");
    const std::string png = dir.file("out.png");
    writeSound(good, 1, kRate, 16, noise(kRate, 3, 0.5f));
    std::string error;
    // The first file reads fine; the second one's failure still fails the whole command with
    // status 1.
    QCOMPARE(runCommand(kex() + shellQuote(good) + " " + shellQuote(missing) + " --output " +
                            shellQuote(png),
                        &error),
             1);
    // Standard error holds exactly the reader's message and a newline, nothing else.
    QCOMPARE(QString::fromStdString(error),
             QStringLiteral("Failed to open %1 . (No such file or directory)\n")
                 .arg(QString::fromStdString(missing)));
    // No partial picture is written even though one file was readable.
    QVERIFY(!QFile::exists(QString::fromStdString(png)));
  }

  void anUnwritablePictureFails() {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    // The folders don't exist, so only the picture write can fail; its message names the png's
    // path.
    const std::string png = dir.file("no/such/folder/out.png");
    writeSound(in, 1, kRate, 16, noise(kRate, 3, 0.5f));
    std::string error;
    QCOMPARE(runCommand(kex() + shellQuote(in) + " --output " + shellQuote(png), &error), 1);
    QCOMPARE(QString::fromStdString(error),
             QStringLiteral("Failed to write %1 .\n").arg(QString::fromStdString(png)));
  }

  // No display at all: the command picks the offscreen platform itself.
  void itDrawsWithoutADisplay() {
    TempDir dir;
    const std::string in = dir.file("in.wav");
    const std::string png = dir.file("out.png");
    writeSound(in, 2, kRate, 16, noise(2 * kRate, 3, 0.5f));
    // env -u removes all three variables, so neither an X nor a Wayland display nor a chosen
    // platform is inherited.
    QCOMPARE(runCommand("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + kex() +
                        shellQuote(in) + " --output " + shellQuote(png) + " --width 300"),
             0);
    QCOMPARE(QImage(QString::fromStdString(png)).width(), 300);
  }

  // What sox wrote reads as KEX's own writing.
  void aFileSoxWroteIsDrawn() {
    TempDir dir;
    const std::string flac = dir.file("tone.flac");
    const std::string png = dir.file("out.png");
    // sox synthesises two seconds of a 440 Hz sine at 8 kHz into FLAC; sox must be on the path.
    QCOMPARE(
        runCommand("sox -n -r 8000 -c 1 -b 16 " + shellQuote(flac) + " synth 2 sine 440 vol 0.8"),
        0);
    QCOMPARE(runCommand(kex() + shellQuote(flac) + " --output " + shellQuote(png) +
                        " --width 200 --height 120"),
             0);
    const QImage image(QString::fromStdString(png));
    // In a 200 by 120 picture, column 100 is at the middle, and more than 30 of its 120 rows must
    // be wave-coloured.
    QVERIFY(wavePixels(image, 100, 0, 120) > 30);
  }
};

QTEST_MAIN(PlotCommandTest)
#include "PlotCommandTest.moc"
