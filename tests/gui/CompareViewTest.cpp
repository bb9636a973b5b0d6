/*
 * Tests the comparison window: spectrum analysis of files into named curves, zoom and pan on the
 * spectrum plot and on the waveform lanes, curve colours taken from the palette, and how the
 * effect dialogs open the window after a run. Effect tests first write their file names into the
 * settings double with storeIn, run the dialog with a scripted progress, then use settledView to
 * wait until analysing() is false before reading any curve. Whether a run opens the window depends
 * on the shared preference that compareAfterRuns writes; the Compare button opens it either way
 * once the output exists. Peak checks allow a one-bin error of kBinHz.
 */
#include <QApplication>
#include <QCheckBox>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <memory>
#include <numbers>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "dsp/LongTermSpectrum.h"
#include "effects/convolve/ConvolveDialog.h"
#include "effects/convolve/ConvolveSchema.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/freqextractor/FreqExtractorSchema.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "ui/CompareView.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsStore.h"
#include "ui/SpectrumView.h"
#include "ui/WaveformView.h"

namespace {

// Width of one long-term spectrum bin for a 44.1 kHz file; peak checks allow this much error
// either way, since a tone can fall between two bins.
constexpr double kBinHz = 44100.0 / kLongTermFftSize;

// Passes the size explicitly because a string_view need not end in a null character.
QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

// Names come back in the view's own curve order, so comparing lists checks order as well as
// membership.
QStringList curveNames(const SpectrumView* view) {
  QStringList names;
  for (const SpectrumCurve& curve : view->curves()) names << curve.name;
  return names;
}

// QStringList::indexOf gives -1 when no curve has the name.
int curveIndex(const SpectrumView* view, const QString& name) {
  const QStringList names = curveNames(view);
  return static_cast<int>(names.indexOf(name));
}

// Builds a vertical wheel event whose angle delta is in eighths of a degree (120 is one notch),
// and sends it synchronously so the view has moved before the next check runs. Positive deltas
// zoom in, as the tests below show.
void wheel(QWidget* view, QPointF at, int delta) {
  QWheelEvent event(at, view->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(view, &event);
}

// The changed button is always the left one; callers pass the buttons still held, so a release
// passes NoButton. Positions are in the widget's coordinates, and the global point is derived from
// them.
void mouse(QWidget* view, QEvent::Type type, QPointF at, Qt::MouseButtons buttons) {
  QMouseEvent event(type, at, view->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
  QApplication::sendEvent(view, &event);
}

}  // namespace

class CompareViewTest : public DialogFixture {
  Q_OBJECT

 public:
  // No section and no file keys are given here, because each test writes its own sections through
  // storeIn; files live in the test's folder.
  CompareViewTest() : DialogFixture(QString(), {}, SystemTemp::InTestFolder) {}

 private:
  // Writes the short file name under the name key and the full path inside the test folder under
  // the path key; each dialog reads both from the given section.
  void storeIn(const char* section, const Parameter& name, const Parameter& path,
               const char* file) {
    const QString full = this->file(file);
    doubles_->settings.WriteProfileString(QString::fromLatin1(section), latin1(name.key),
                                          QString::fromLatin1(file));
    doubles_->settings.WriteProfileString(QString::fromLatin1(section), latin1(path.key), full);
  }
  // Writes the shared show-after-run preference as 1 or 0.
  void compareAfterRuns(bool on) {
    doubles_->settings.WriteProfileInt(QString::fromLatin1(kSharedSection),
                                       latin1(kSharedCompareAfterRun.key), on ? 1 : 0);
  }
  // Returns null both when the dialog has no comparison view and when the view exists but is
  // hidden.
  static CompareView* shownView(QWidget* dialog) {
    auto* view = dialog->findChild<CompareView*>();
    if (!view || !view->isVisible()) return nullptr;
    return view;
  }
  // The view the dialog shows, once every spectrum has come in; null when none is shown.
  static CompareView* settledView(QWidget* dialog) {
    CompareView* view = shownView(dialog);
    // After 20 s without the analysis finishing, this returns null so the caller's QVERIFY fails
    // instead of reading half-filled curves.
    if (view && !QTest::qWaitFor([view] { return !view->analysing(); }, 20000)) return nullptr;
    return view;
  }

 private slots:
  // Rows cover mono and stereo, and a low, a middle and a high tone.
  void theSpectrumOfAToneHasItsPeakAtTheTone_data() {
    QTest::addColumn<int>("channels");
    QTest::addColumn<double>("hz");
    QTest::newRow("mono 1 kHz") << 1 << 1000.0;
    QTest::newRow("stereo 60 Hz") << 2 << 60.0;
    QTest::newRow("mono 15 kHz") << 1 << 15000.0;
  }
  void theSpectrumOfAToneHasItsPeakAtTheTone() {
    QFETCH(int, channels);
    QFETCH(double, hz);
    // 44100 frames at 44.1 kHz is one second of tone at half scale.
    writeTone(dir_->file("tone.wav"), channels, 16, 44100, 0.5f, hz);
    CompareView view;
    QSignalSpy ready(&view, &CompareView::spectraReady);
    view.addSpectrum(QStringLiteral("Tone"), file("tone.wav"));
    // The analysis runs in the background, so the view reports that it is analysing right after
    // the request and emits spectraReady once it is done.
    QVERIFY(view.analysing());
    QTRY_COMPARE_WITH_TIMEOUT(ready.count(), 1, 20000);
    QVERIFY(!view.analysing());
    const SpectrumCurve* tone = view.curve(QStringLiteral("Tone"));
    QVERIFY(tone);
    // A file's curve has one point per FFT bin.
    QCOMPARE(tone->step, kBinHz);
    QVERIFY2(std::abs(view.spectrum()->peakOf(0) - hz) <= kBinHz,
             qPrintable(QString::number(view.spectrum()->peakOf(0))));
    // 20 Hz to half the file's rate.
    QCOMPARE(view.spectrum()->visibleLow(), 20.0);
    // The upper bound is 22050, half the file's 44.1 kHz rate.
    QCOMPARE(view.spectrum()->visibleHigh(), 22050.0);
    QVERIFY(view.problems().isEmpty());
  }

  // Analysed files and a directly added curve keep the order they were added in, even though the
  // files finish later, and a file that can't be read adds no curve but does add a problem.
  void curvesKeepTheirOrderAndAnUnreadableFileIsReported() {
    writeTone(dir_->file("long.wav"), 2, 16, 44100 * 4, 0.5f, 300.0);
    // 2000 frames is shorter than one long-term FFT block at 44.1 kHz, yet it still yields a
    // curve.
    writeTone(dir_->file("short.wav"), 1, 16, 2000, 0.5f, 3000.0);
    CompareView view;
    view.addSpectrum(QStringLiteral("Long"), file("long.wav"));
    view.addSpectrum(QStringLiteral("Missing"), file("missing.wav"));
    // A ready-made curve with 200 points, 100 Hz apart, all at -40 dB.
    view.addCurve({QStringLiteral("Flat"), QColor(), 100.0, std::vector<float>(200, -40.0f)});
    // The third argument asks for a dashed curve, which the check below finds at index 2 once
    // Missing is dropped.
    view.addSpectrum(QStringLiteral("Short"), file("short.wav"), true);
    QTRY_VERIFY_WITH_TIMEOUT(!view.analysing(), 20000);
    QCOMPARE(curveNames(view.spectrum()), (QStringList{"Long", "Flat", "Short"}));
    QVERIFY(view.spectrum()->curves()[2].dashed);
    QCOMPARE(view.problems().size(), 1);
    // The one problem names the full path of the file that failed.
    QVERIFY2(view.problems()[0].contains(file("missing.wav")), qPrintable(view.problems()[0]));
  }

  void closingTheViewStopsItsAnalysis() {
    // A minute of stereo noise, so the analysis is surely still running when the view is
    // destroyed.
    writeSound(dir_->file("noise.wav"), 2, 44100, 16, noise(44100 * 2 * 60, 5, 0.5f));
    auto view = std::make_unique<CompareView>();
    QSignalSpy ready(view.get(), &CompareView::spectraReady);
    view->addSpectrum(QStringLiteral("Noise"), file("noise.wav"));
    view.reset();  // waits for the thread, which stops at its next check
    // The thread stopped before it could finish, so no spectraReady arrived.
    QCOMPARE(ready.count(), 0);
  }

  void theWheelZoomsAroundThePointerAndADragPans() {
    SpectrumView view;
    view.resize(600, 300);
    view.setFullRange(20.0, 22050.0);
    // 2206 points at a 10 Hz step span 0 to 22050 Hz, covering the whole range.
    view.addCurve({QStringLiteral("Flat"), QColor(), 10.0, std::vector<float>(2206, -20.0f)});
    QSignalSpy moved(&view, &SpectrumView::visibleRangeChanged);
    const QPointF middle(view.width() / 2.0, view.height() / 2.0);
    const double beforeLow = view.visibleLow(), beforeHigh = view.visibleHigh();
    // Two notches in at the middle narrow the range on both sides.
    wheel(&view, middle, 240);
    QCOMPARE(moved.count(), 1);
    const double low = view.visibleLow(), high = view.visibleHigh();
    QVERIFY(low > beforeLow && high < beforeHigh);
    // The span is measured as a log ratio, because the frequency axis is logarithmic; two notches
    // must take away more than 30% of it.
    QVERIFY(std::log(high / low) < 0.7 * std::log(beforeHigh / beforeLow));
    // Zooming back out from the same place returns where it started.
    wheel(&view, middle, -240);
    // Relative tolerances, since the bounds differ by three decades.
    QVERIFY(std::abs(view.visibleLow() - beforeLow) < 1e-6 * beforeLow);
    QVERIFY(std::abs(view.visibleHigh() - beforeHigh) < 1e-6 * beforeHigh);

    // Four notches leave room inside the full range for the pan below.
    wheel(&view, middle, 480);
    const double zoomedLow = view.visibleLow(), zoomedHigh = view.visibleHigh();
    // Dragging right shows lower frequencies, keeping the span.
    mouse(&view, QEvent::MouseButtonPress, middle, Qt::LeftButton);
    mouse(&view, QEvent::MouseMove, middle + QPointF(60, 0), Qt::LeftButton);
    mouse(&view, QEvent::MouseButtonRelease, middle + QPointF(60, 0), Qt::NoButton);
    QVERIFY(view.visibleLow() < zoomedLow);
    // On a log axis a pan keeps the ratio high/low, which is the span in octaves.
    QVERIFY(std::abs(view.visibleHigh() / view.visibleLow() - zoomedHigh / zoomedLow) < 1e-6);
    // A drag never leaves the full range.
    mouse(&view, QEvent::MouseButtonPress, middle, Qt::LeftButton);
    // 5000 px right would go far below 20 Hz, so the low end stops at exactly 20.
    mouse(&view, QEvent::MouseMove, middle + QPointF(5000, 0), Qt::LeftButton);
    QCOMPARE(view.visibleLow(), 20.0);
    // A double click shows everything again.
    mouse(&view, QEvent::MouseButtonDblClick, middle, Qt::LeftButton);
    QCOMPARE(view.visibleLow(), 20.0);
    QCOMPARE(view.visibleHigh(), 22050.0);
  }

  // Three files of 4, 2 and 1 s in lanes share one time axis, so a gesture on any lane is passed
  // on to every lane.
  void theWheelAndADragOnAnyLaneMoveEveryLaneTogether() {
    writeTone(dir_->file("four.wav"), 1, 16, 44100 * 4, 0.5f, 200.0);
    writeTone(dir_->file("two.wav"), 2, 16, 44100 * 2, 0.5f, 300.0);
    writeTone(dir_->file("one.wav"), 1, 16, 44100, 0.5f, 400.0);
    CompareView view;
    view.resize(800, 700);
    view.addLane(QStringLiteral("Four"), file("four.wav"));
    view.addLane(QStringLiteral("Two"), file("two.wav"));
    view.addLane(QStringLiteral("One"), file("one.wav"));
    view.show();
    QCOMPARE(view.lanes().size(), size_t{3});
    // One spy per lane records every range each lane is told to show.
    std::vector<std::unique_ptr<QSignalSpy>> ranges;
    for (WaveformView* lane : view.lanes())
      ranges.push_back(std::make_unique<QSignalSpy>(lane, &WaveformView::visibleRangeChanged));
    // One axis for all: the longest file, shorter ones drawn against it.
    QTRY_COMPARE_WITH_TIMEOUT(view.timeLength(), 4.0, 20000);
    QCOMPARE(view.timeRange(), std::make_pair(0.0, 4.0));
    // What a lane was last told to show; nothing when it was told nothing.
    const auto lastRange = [](const QSignalSpy& spy) {
      if (spy.isEmpty()) return std::make_pair(-1.0, -1.0);
      const QList<QVariant> args = spy.last();
      return std::make_pair(args[0].toDouble(), args[1].toDouble());
    };

    // The wheel over the middle lane's centre zooms every lane around 2 s.
    WaveformView* middle = view.lanes()[1];
    const QPointF centre(middle->width() / 2.0, middle->height() / 2.0);
    // Three notches at the lane's centre; over the full 0 to 4 s range that centre is 2 s, so the
    // zoom keeps 2 s in the middle.
    wheel(middle, centre, 360);
    const auto [start, end] = view.timeRange();
    QVERIFY2(end - start < 4.0 * 0.6, qPrintable(QString::number(end - start)));
    QVERIFY(std::abs((start + end) / 2 - 2.0) < 0.01);
    // Every lane, the dragged one included, last received exactly the view's range.
    for (const auto& spy : ranges) QCOMPARE(lastRange(*spy), view.timeRange());

    // Dragging the last lane leftwards shows later time on all of them, same span.
    WaveformView* last = view.lanes()[2];
    mouse(last, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // 100 px to the left moves the window to later times.
    mouse(last, QEvent::MouseMove, centre - QPointF(100, 0), Qt::LeftButton);
    mouse(last, QEvent::MouseButtonRelease, centre - QPointF(100, 0), Qt::NoButton);
    const auto panned = view.timeRange();
    QVERIFY(panned.first > start);
    // Panning only shifts the window, so its length stays the same up to rounding.
    QVERIFY(std::abs((panned.second - panned.first) - (end - start)) < 1e-9);
    for (const auto& spy : ranges) QCOMPARE(lastRange(*spy), panned);
    // A pan is no click on the lane.
    QSignalSpy clicks(last, &WaveformView::clicked);
    mouse(last, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    mouse(last, QEvent::MouseMove, centre + QPointF(100, 0), Qt::LeftButton);
    mouse(last, QEvent::MouseButtonRelease, centre + QPointF(100, 0), Qt::NoButton);
    // A press, move and release counts as a pan, so no clicked signal is emitted.
    QCOMPARE(clicks.count(), 0);
    // The stretch never leaves the files: a long drag stops at the start.
    mouse(last, QEvent::MouseButtonPress, centre, Qt::LeftButton);
    // A drag far to the right would go before time zero, so the start stops at 0.
    mouse(last, QEvent::MouseMove, centre + QPointF(100000, 0), Qt::LeftButton);
    QCOMPARE(view.timeRange().first, 0.0);
    // A double click shows everything again.
    mouse(last, QEvent::MouseButtonDblClick, centre, Qt::LeftButton);
    QCOMPARE(view.timeRange(), std::make_pair(0.0, 4.0));
    view.close();
  }

  // Drawing uses the palette: a curve with no colour of its own gets a colour that depends on the
  // background, a curve with a colour keeps it, and the plot area and margin are filled from Base
  // and Window.
  void theColoursFollowThePalette() {
    SpectrumPlot plot;
    // QColor() is an invalid colour, which here means the curve has no colour of its own.
    plot.curves.push_back({QStringLiteral("A"), QColor(), 10.0, std::vector<float>(2206, -20.0f)});
    plot.curves.push_back(
        {QStringLiteral("B"), QColor(Qt::magenta), 10.0, std::vector<float>(2206, -30.0f)});
    plot.fitDb();
    QPalette light, dark;
    light.setColor(QPalette::Base, Qt::white);
    light.setColor(QPalette::Window, QColor(0xf0, 0xf0, 0xf0));
    dark.setColor(QPalette::Base, QColor(0x20, 0x20, 0x20));
    dark.setColor(QPalette::Window, QColor(0x30, 0x30, 0x30));
    // A curve without a colour of its own is lighter on a dark background.
    QVERIFY(plot.colourOf(0, dark).lightness() > plot.colourOf(0, light).lightness() + 40);
    // An explicit colour is kept on any palette.
    QCOMPARE(plot.colourOf(1, dark), QColor(Qt::magenta));
    // The plot's area is the palette's base.
    for (const QPalette* palette : {&light, &dark}) {
      QImage image(600, 300, QImage::Format_RGB32);
      QPainter painter(&image);
      plot.paint(painter, image.rect(), *palette);
      // plotRect is computed with the same font metrics the painter used, so it matches the area
      // that paint filled.
      const QRect area = SpectrumPlot::plotRect(image.rect(), painter.fontMetrics());
      // The painter is ended before the image's pixels are read.
      painter.end();
      // A point 5 px inside the bottom-left corner of the plot area shows the Base colour.
      QCOMPARE(image.pixelColor(area.left() + 5, area.bottom() - 5),
               palette->color(QPalette::Base));
      // Pixel (2, 2) lies outside the plot area, in the margin filled with Window.
      QCOMPARE(image.pixelColor(2, 2), palette->color(QPalette::Window));
    }
  }

  void compareIsEnabledOnceAnOutputExistsAndShowsEveryFile() {
    // 22050 frames at 44.1 kHz is half a second.
    writeTone(dir_->file("in1.wav"), 1, 16, 22050, 0.5f, 441.0);
    writeTone(dir_->file("in2.wav"), 1, 16, 22050, 0.5f, 100.0);
    storeIn(kRingModulateSection, kRingInput1Name, kRingInput1Path, "in1.wav");
    storeIn(kRingModulateSection, kRingInput2Name, kRingInput2Path, "in2.wav");
    storeIn(kRingModulateSection, kOutputName, kOutputPath, "out.wav");
    useProgress<ScriptedProgress>();
    RingModulateDialog dialog(doubles_->services);
    auto* compare = child<QPushButton>(&dialog, QStringLiteral("Compare"));
    QVERIFY(compare);
    QCOMPARE(compare->text(), QStringLiteral("Compare"));
    // No output file exists yet, so the button is disabled.
    QVERIFY(!compare->isEnabled());
    process(&dialog);
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    QVERIFY(compare->isEnabled());
    QVERIFY(!shownView(&dialog));  // Preferences did not ask for it
    // Opened again, the dialog finds the output on disk at once.
    QVERIFY(child<QPushButton>(std::make_unique<RingModulateDialog>(doubles_->services).get(),
                               QStringLiteral("Compare"))
                ->isEnabled());
    // Clicking opens the view whatever the preference says.
    compare->click();
    CompareView* view = settledView(&dialog);
    QVERIFY(view);
    // Curves are named by the role of each file in the run, not by the file's name.
    QCOMPARE(curveNames(view->spectrum()), (QStringList{"Input 1", "Input 2", "Output"}));
    QCOMPARE(view->lanes().size(), size_t{3});
    QCOMPARE(view->lanes()[2]->file(), file("out.wav"));
    // 441 Hz times 100 Hz: the output's power lies at 341 and 541 Hz, not at either input.
    const double out = view->spectrum()->peakOf(2);
    // Either sideband may hold the highest bin, so both are accepted, each within one bin.
    QVERIFY2(std::abs(out - 341.0) <= kBinHz || std::abs(out - 541.0) <= kBinHz,
             qPrintable(QString::number(out)));
    view->close();
  }

  void preferencesDecideWhetherARunShowsTheView_data() {
    QTest::addColumn<bool>("on");
    QTest::newRow("asked for") << true;
    QTest::newRow("not asked for") << false;
  }
  void preferencesDecideWhetherARunShowsTheView() {
    QFETCH(bool, on);
    compareAfterRuns(on);
    // 4410 frames is 0.1 s, enough for the run and the analysis.
    writeTone(dir_->file("in1.wav"), 1, 16, 4410, 0.5f, 441.0);
    writeTone(dir_->file("in2.wav"), 1, 16, 4410, 0.5f, 100.0);
    storeIn(kRingModulateSection, kRingInput1Name, kRingInput1Path, "in1.wav");
    storeIn(kRingModulateSection, kRingInput2Name, kRingInput2Path, "in2.wav");
    storeIn(kRingModulateSection, kOutputName, kOutputPath, "out.wav");
    // Oscillator mode uses only the first input file.
    doubles_->settings.WriteProfileInt(QString::fromLatin1(kRingModulateSection),
                                       latin1(kRingMode.key), kRingModeOscillator);
    useProgress<ScriptedProgress>();
    RingModulateDialog dialog(doubles_->services);
    QVERIFY(!shownView(&dialog));
    process(&dialog);
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    // The view is shown after the run exactly when the preference is on.
    QCOMPARE(shownView(&dialog) != nullptr, on);
    if (on) {
      // Input 2 is not used in oscillator mode: not compared.
      QCOMPARE(curveNames(settledView(&dialog)->spectrum()), (QStringList{"Input 1", "Output"}));
      shownView(&dialog)->close();
    }
  }

  void thePreferencesCheckboxIsStoredByOkOnly() {
    // The Cancel pass comes first, so the OK pass starts from a box that is still unchecked and
    // stored as false.
    for (const bool accept : {false, true}) {
      PreferencesDialog preferences(doubles_->services);
      auto* box = child<QCheckBox>(&preferences, QStringLiteral("CompareAfterRun"));
      QVERIFY(box);
      QVERIFY(!box->isChecked());
      box->setChecked(true);
      if (accept)
        click(&preferences, "OK");
      else
        click(&preferences, "Cancel");
      // After Cancel nothing is stored, so the stored value stays false; after OK it is true.
      QCOMPARE(storedCompareAfterRun(doubles_->settings), accept);
    }
    PreferencesDialog again(doubles_->services);
    // A new dialog shows the value that OK stored.
    QVERIFY(child<QCheckBox>(&again, QStringLiteral("CompareAfterRun"))->isChecked());
  }

  void theExtractorShowsItsFourParts() {
    compareAfterRuns(true);
    std::vector<float> samples;
    // Half a second of interleaved stereo: left is shared plus apart and right is shared minus
    // apart. So L+R holds only 500 Hz and L-R holds only 3 kHz.
    for (int i = 0; i < 22050; ++i) {
      const auto shared =
          0.4f * static_cast<float>(std::sin(2 * std::numbers::pi * 500.0 * i / 44100));
      const auto apart =
          0.2f * static_cast<float>(std::sin(2 * std::numbers::pi * 3000.0 * i / 44100));
      samples.push_back(shared + apart);
      samples.push_back(shared - apart);
    }
    writeSound(dir_->file("in.wav"), 2, 44100, 16, samples);
    writeTone(dir_->file("profile.wav"), 1, 16, 4410, 0.5f, 100.0);
    storeIn(kFreqExtractorSection, kInputName, kInputPath, "in.wav");
    storeIn(kFreqExtractorSection, kExtractorLRName, kExtractorLRPath, "lr.wav");
    storeIn(kFreqExtractorSection, kExtractorIOName, kExtractorIOPath, "io.wav");
    // A profile named but not used is no file of the run's.
    storeIn(kFreqExtractorSection, kExtractorInProfileName, kExtractorInProfilePath, "profile.wav");
    useProgress<ScriptedProgress>();
    FreqExtractorDialog dialog(doubles_->services);
    process(&dialog);
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    CompareView* view = settledView(&dialog);
    QVERIFY(view);
    const SpectrumView* spectra = view->spectrum();
    // The input comes first, then the four parts in a fixed order.
    QCOMPARE(curveNames(spectra),
             (QStringList{"Input", kLeftPart, kRightPart, kInPhasePart, kOutOfPhasePart}));
    // The shared 500 Hz is in-phase, the opposed 3 kHz out-of-phase.
    QVERIFY(std::abs(spectra->peakOf(curveIndex(spectra, kInPhasePart)) - 500.0) <= kBinHz);
    QVERIFY(std::abs(spectra->peakOf(curveIndex(spectra, kOutOfPhasePart)) - 3000.0) <= kBinHz);
    view->close();
  }

  void convolveShowsTheImpulsesSpectrumAndEnvelope() {
    compareAfterRuns(true);
    writeTone(dir_->file("in.wav"), 1, 16, 8820, 0.5f, 441.0);
    // 4410 samples is 0.1 s of a 2 kHz sine that shrinks by a factor of 0.999 every sample.
    std::vector<float> impulse(4410);
    for (size_t i = 0; i < impulse.size(); ++i)
      impulse[i] = 0.8f * std::pow(0.999f, static_cast<float>(i)) *
                   static_cast<float>(std::sin(2 * std::numbers::pi * 2000.0 * i / 44100));
    writeSound(dir_->file("imp.wav"), 1, 44100, 16, impulse);
    storeIn(kConvolveSection, kInputName, kInputPath, "in.wav");
    storeIn(kConvolveSection, kConvolveImpulseName, kConvolveImpulsePath, "imp.wav");
    storeIn(kConvolveSection, kOutputName, kOutputPath, "out.wav");
    useProgress<ScriptedProgress>();
    ConvolveDialog dialog(doubles_->services);
    process(&dialog);
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    CompareView* view = settledView(&dialog);
    QVERIFY(view);
    const SpectrumView* spectra = view->spectrum();
    QCOMPARE(curveNames(spectra), (QStringList{"Input", "Impulse", "Output"}));
    // The impulse curve is drawn dashed.
    QVERIFY(spectra->curves()[1].dashed);
    QVERIFY(std::abs(spectra->peakOf(1) - 2000.0) <= kBinHz);
    // Besides the spectrum there is one extra plot, the impulse's envelope over time.
    QCOMPARE(view->plots().size(), size_t{1});
    const SpectrumView* envelope = view->plots()[0];
    QCOMPARE(envelope->axis(), SpectrumView::Axis::Time);
    QCOMPARE(curveNames(envelope), QStringList{"Impulse"});
    // 0.999 a sample is -0.0087 dB a sample: about 38 dB down over the 0.1 s.
    const std::vector<float>& db = envelope->curves()[0].db;
    QCOMPARE(db.size(), size_t{20});
    // 19 steps of 221 samples span 4199 samples, which is 4410 * 19 / 20; at 0.0087 dB a sample
    // that is about 36.5 dB between the first point and the last, give or take 2 dB.
    QVERIFY2(std::abs((db.front() - db.back()) - 0.0087 * 4410 * 19 / 20) < 2.0,
             qPrintable(QString::number(db.front() - db.back())));
    // The whole impulse, in steps of 221 samples (5 ms).
    QCOMPARE(envelope->curves()[0].step, 221 / 44100.0);
    // Twenty steps of 221 samples end at about 0.1002 s, just past the impulse's 4410 samples.
    QCOMPARE(envelope->visibleHigh(), 20 * 221 / 44100.0);
    view->close();
  }

  void theEqMatcherShowsModelInputResultAndTheGainApplied() {
    compareAfterRuns(true);
    writeTone(dir_->file("model.wav"), 1, 16, 22050, 0.5f, 1000.0);
    // Half a second of noise as the input to be matched to the model's tone.
    writeSound(dir_->file("in.wav"), 1, 44100, 16, noise(22050, 9, 0.5f));
    storeIn(kEqMatcherSection, kEqModelName, kEqModelPath, "model.wav");
    storeIn(kEqMatcherSection, kInputName, kInputPath, "in.wav");
    storeIn(kEqMatcherSection, kOutputName, kOutputPath, "out.wav");
    useProgress<ScriptedProgress>();
    EqMatcherDialog dialog(doubles_->services);
    process(&dialog);
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    CompareView* view = settledView(&dialog);
    QVERIFY(view);
    const SpectrumView* spectra = view->spectrum();
    QCOMPARE(curveNames(spectra), (QStringList{"Model", "Input", "Output", kAppliedGainCurve}));
    // Noise matched to a tone: the result's power gathers at the tone, where
    // the gain applied is highest, far above where the model has nothing.
    QVERIFY2(std::abs(spectra->peakOf(2) - 1000.0) <= 100.0,
             qPrintable(QString::number(spectra->peakOf(2))));
    const SpectrumCurve& gain = spectra->curves()[3];
    QVERIFY(gain.dashed);
    QCOMPARE(gain.step, 44100.0 / 512);  // one point a band of the default 512
    QVERIFY2(std::abs(spectra->peakOf(3) - 1000.0) <= 100.0,
             qPrintable(QString::number(spectra->peakOf(3))));
    // Converts a frequency to the nearest band: 1000 Hz / 86.13 Hz is 11.6, which rounds to band
    // 12; 8000 Hz gives band 93.
    const auto at = [&](double hz) {
      return gain.db[static_cast<size_t>(std::lround(hz / gain.step))];
    };
    // The gain at the tone must beat the gain at 8 kHz by more than 20 dB.
    QVERIFY2(at(1000.0) > at(8000.0) + 20.0,
             qPrintable(QString("%1 %2").arg(at(1000.0)).arg(at(8000.0))));
    view->close();
  }
};

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(CompareViewTest)
#include "CompareViewTest.moc"
