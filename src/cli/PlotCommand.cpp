/*
 * Implements kex plot, which draws sound files into a PNG picture. runPlot parses the options and
 * settles the height, then reads every file before any Qt object exists. Without --spectrum it
 * computes one WaveformSummary per file; with --spectrum it builds one SpectrumPlot of long-term
 * spectra. It then picks an offscreen platform when no display is set, starts a QGuiApplication,
 * and paints into a QImage through drawWaveforms or SpectrumPlot::paint before saving the result.
 * A read error or a failed save exits with status 1.
 */
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/BaseError.h"
#include "cli/Commands.h"
#include "commandline/CommandLine.h"
#include "framework/FileSpectrum.h"
#include "sound/WaveformSummary.h"
#include "ui/Services.h"
#include "ui/SpectrumView.h"
#include "ui/WaveformView.h"

namespace {

constexpr int kDefaultWidth = 1000;
constexpr int kDefaultHeightPerFile = 160;
constexpr int kDefaultSpectrumHeight = 500;
constexpr int kSmallestSide = 64;
// --width and --height are both checked against 64 to 16384, and the default height is capped at
// the largest side.
constexpr int kLargestSide = 16384;
constexpr char kFailedToWritePicture[] = "Failed to write %s .";

// One file of the picture: its name as given and its outline.
struct PlotFile {
  std::string name;
  std::unique_ptr<WaveformSummary> summary;
};

// Fixed colours, so that the picture is the same on every desktop.
QPalette plotPalette() {
  QPalette palette;
  palette.setColor(QPalette::Base, QColor(0xff, 0xff, 0xff));
  palette.setColor(QPalette::Window, QColor(0xf4, 0xf4, 0xf4));
  palette.setColor(QPalette::Highlight, QColor(0x1f, 0x5f, 0xa8));
  palette.setColor(QPalette::Mid, QColor(0xa0, 0xa0, 0xa0));
  palette.setColor(QPalette::Text, QColor(0x20, 0x20, 0x20));
  palette.setColor(QPalette::WindowText, QColor(0x20, 0x20, 0x20));
  return palette;
}

// A tick spacing of 1, 2 or 5 times a power of ten seconds, at least `least` seconds.
double tickStep(double least) {
  // Starts at the power of ten at or below least. For least 0.37 the power is 0.1, the candidates
  // 0.1 and 0.2 are too small, and 0.5 is returned.
  double power = std::pow(10.0, std::floor(std::log10(least)));
  for (;;) {
    for (const double m : {1.0, 2.0, 5.0}) {
      if (m * power >= least) return m * power;
    }
    // When five times the power still falls short, the next decade is tried; least 7 gives 10.
    power *= 10.0;
  }
}

QString tickLabel(double seconds, double step) {
  // Steps of a minute or more are labelled as minutes and seconds, so 125 s reads 2:05.
  if (step >= 60.0) {
    const auto whole = static_cast<long long>(std::llround(seconds));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
  }
  // Gives just enough decimals to show the step: 0.5 needs 1 and 0.05 needs 2. The tiny epsilon
  // keeps 0.1, whose -log10 is 1, from rounding up to 2.
  const int decimals = step >= 1.0 ? 0 : static_cast<int>(std::ceil(-std::log10(step) - 1e-9));
  return QString::number(seconds, 'f', decimals) + QStringLiteral(" s");
}

// The picture: each file's waveform in a strip of its own under its name,
// stacked top to bottom over one time axis (the longest file's length), and
// the axis's ticks along the bottom.
void drawWaveforms(QPainter& painter, const QSize& size, const std::vector<PlotFile>& files) {
  const QPalette palette = plotPalette();
  painter.fillRect(QRect(QPoint(0, 0), size), palette.color(QPalette::Window));
  const QFontMetrics metrics = painter.fontMetrics();
  const int margin = 8;
  const int line = metrics.height();
  const int axis = line + 8;
  double duration = 0;
  for (const PlotFile& file : files) duration = std::max(duration, file.summary->duration());
  // A zero duration is raised to one second so the tick positions below never divide by zero.
  if (duration <= 0) duration = 1;

  const int left = margin;
  const int right = size.width() - margin;
  const int width = std::max(right - left, 1);
  // The height left for the strips once the top margin and the axis band at the bottom are taken
  // off.
  const int stripsHeight = size.height() - margin - axis;
  const int count = static_cast<int>(files.size());
  for (int i = 0; i < count; ++i) {
    // Strip edges come from integer division of the shared height, so no gap opens between strips.
    // With 3 files and 460 pixels, the strips start at 8, 161 and 314.
    const int top = margin + stripsHeight * i / count;
    // Four pixels are left free below each strip to separate it from the next.
    const int bottom = margin + stripsHeight * (i + 1) / count - 4;
    painter.setPen(palette.color(QPalette::Text));
    painter.drawText(QRect(left, top, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                     metrics.elidedText(QFileInfo(QString::fromStdString(files[i].name)).fileName(),
                                        Qt::ElideMiddle, width));
    // The waveform area starts two pixels below the name line and stays at least 2 pixels tall
    // however small the strip.
    const QRect area(left, top + line + 2, width, std::max(bottom - (top + line + 2), 2));
    painter.fillRect(area, palette.color(QPalette::Base));
    // Every file is drawn over 0 to the longest duration, so times line up across strips and
    // shorter files end early.
    paintWaveform(painter, area, *files[i].summary, 0.0, duration, palette);
    painter.setPen(palette.color(QPalette::Mid));
    painter.drawRect(area.adjusted(0, 0, -1, -1));
  }

  // Ticks at least a label's width apart.
  const double step =
      tickStep(duration * (metrics.horizontalAdvance(QStringLiteral("00:00 s")) + 16) / width);
  const int axisTop = size.height() - axis;
  painter.setPen(palette.color(QPalette::Text));
  // The small allowance lets the tick at the full duration be drawn despite rounding in the summed
  // steps.
  for (double t = 0; t <= duration + step * 1e-6; t += step) {
    const int x = left + static_cast<int>(std::lround(t / duration * (width - 1)));
    painter.drawLine(x, axisTop, x, axisTop + 4);
    const QString label = tickLabel(t, step);
    const int labelWidth = metrics.horizontalAdvance(label);
    // Each label is centred on its tick but held inside the picture at both edges.
    const int at = std::clamp(x - labelWidth / 2, 0, size.width() - labelWidth);
    painter.drawText(QRect(at, axisTop + 5, labelWidth, line), Qt::AlignCenter, label);
  }
}

// The files' long-term spectra overlaid, as the compare view draws them: one
// curve per file (its channels' powers averaged), 20 Hz to half the highest rate.
SpectrumPlot spectrumPlot(const std::vector<std::string>& paths) {
  SpectrumPlot plot;
  double highest = 0.0;
  SilentProgress progress;
  for (const std::string& path : paths) {
    const std::optional<LongTermSpectrum> spectrum = fileSpectrum(path, progress);
    // A file for which fileSpectrum returns nothing is left out of the plot.
    if (!spectrum) continue;
    highest = std::max(highest, spectrum->sampleRate / 2.0);
    plot.curves.push_back({QFileInfo(QString::fromStdString(path)).fileName(), QColor(),
                           spectrum->binHz(), spectrum->mixedDb(), false});
  }
  // The upper edge is half the highest sample rate among the files, but at least one hertz above
  // the lower edge, so a plot with no curves still has a range.
  plot.fullHigh = plot.high = std::max(highest, plot.fullLow + 1.0);
  plot.fitDb();
  return plot;
}

// Text drawn without a display needs a platform all the same.
void chooseOffscreenWithoutDisplay() {
  // A platform the user chose is kept.
  if (std::getenv("QT_QPA_PLATFORM")) return;
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((display && *display) || (wayland && *wayland)) return;
  // Set only when neither an X11 nor a Wayland display is named. It must be in place before the
  // QGuiApplication is created for it to apply.
  qputenv("QT_QPA_PLATFORM", "offscreen");
}

// The command speaks for itself: Qt's own warnings stay off stderr.
void keepQtQuiet(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
}

int runPlot(int argc, char** argv) {
  CLI::App app(
      "Draws the waveform of each sound file (the lowest to highest sample of every\n"
      "pixel column, one lane per channel), stacked over one time axis, into a PNG picture.\n"
      "With --spectrum, draws their long-term spectra overlaid instead.",
      "kex plot");
  std::vector<std::string> paths;
  std::string output;
  int width = kDefaultWidth;
  int height = 0;
  bool spectrum = false;
  app.add_option("FILE", paths, "the sounds to draw")->required();
  app.add_option("--output", output, "the PNG picture to write")->required();
  app.add_option("--width", width, "the picture's width in pixels (default 1000)")
      ->check(CLI::Range(kSmallestSide, kLargestSide));
  app.add_option("--height", height, "the picture's height in pixels (default 160 per file)")
      ->check(CLI::Range(kSmallestSide, kLargestSide));
  app.add_flag(
      "--spectrum", spectrum,
      "the files' long-term spectra overlaid on a log-frequency axis (default height 500)");
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;
  // --spectrum draws one shared plot, so its default height does not grow with the number of
  // files.
  if (height == 0 && spectrum) height = kDefaultSpectrumHeight;
  if (height == 0) {
    // The default waveform height is 160 per file plus 32, so 3 files give 512; the sum is capped
    // at 16384.
    height = std::min(kDefaultHeightPerFile * static_cast<int>(paths.size()) + 32, kLargestSide);
  }

  std::vector<PlotFile> files;
  SpectrumPlot spectra;
  try {
    if (spectrum) {
      spectra = spectrumPlot(paths);
    } else {
      for (const std::string& path : paths) {
        // Each summary is computed inside the try, so a BaseError it raises ends the command with
        // status 1 before Qt starts.
        PlotFile file{path, std::make_unique<WaveformSummary>(path)};
        file.summary->compute();
        files.push_back(std::move(file));
      }
    }
  } catch (const BaseError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return kExitFailed;
  }

  chooseOffscreenWithoutDisplay();
  int qtArgc = 1;
  // Qt gets only the program name, so the command's own options never reach Qt's argument
  // handling.
  char* qtArgv[] = {argv[0], nullptr};
  qInstallMessageHandler(keepQtQuiet);
  QGuiApplication application(qtArgc, qtArgv);
  QImage picture(width, height, QImage::Format_RGB32);
  {
    // The painter is scoped so that it finishes with the image before the image is saved.
    QPainter painter(&picture);
    if (spectrum)
      spectra.paint(painter, picture.rect(), plotPalette());
    else
      drawWaveforms(painter, picture.size(), files);
  }
  if (!picture.save(pathFromNative(output), "PNG")) {
    std::fprintf(stderr, kFailedToWritePicture, output.c_str());
    std::fputc('\n', stderr);
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

// The command's name, its listing text and the function run for it; it is listed only with the
// desktop build.
const Command kPlotCommand = {
    "plot", "draw the waveforms or spectra of sound files into a PNG picture", runPlot};
