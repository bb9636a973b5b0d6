// The waveforms of the dialogs' file rows: shown once a file is there, read in
// the background, a click plays from where it lands, the play position is
// followed, and a drag on an input selects a stretch. Also the view alone.

#include <QGridLayout>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "DialogFixture.h"
#include "SoundFixtures.h"
#include "ui/EffectDialog.h"
#include "ui/WaveformView.h"

namespace {

// The probe dialog and the fixture share this settings section.
constexpr char kProbeSection[] = "Probe";
// The four parameters behind the probe's two file rows: each row's short name and its full path.
constexpr Parameter kProbeSchema[] = {kInputName, kInputPath, kOutputName, kOutputPath};
// Every sound written here uses this rate; in stereo, one second is 2 · 8000 = 16000 interleaved
// samples.
constexpr int kRate = 8000;

// Two file rows and a run that writes a two-second sound to the output.
class ProbeDialog final : public EffectDialog {
 public:
  // Builds the input and output rows on a grid, adds the action row, and calls initialise last,
  // once both fields and all rows exist.
  explicit ProbeDialog(Services& services)
      : EffectDialog(services, "Probe", kProbeSection, kProbeSchema, kAUnhandledError, nullptr) {
    auto* files = new QGridLayout;
    // addFileField returns a reference to a field the dialog keeps; its address is stored for
    // requiredFiles.
    input_ = &addFileField(files, 0, QStringLiteral("&Input"), kInputName, kInputPath,
                           "Choose the Input", ChooserKind::Open);
    output_ = &addFileField(files, 1, QStringLiteral("&Output"), kOutputName, kOutputPath,
                            "Choose the Output", ChooserKind::Save);
    setRows({files, actionsRow(nullptr)});
    initialise();
  }

 private:
  // The probe has no controls whose enabling depends on others.
  void applyEnableRules() override {}
  // Both rows are required, each paired with its missing-name message.
  std::vector<RequiredFile> requiredFiles() const override {
    return {{input_, kNoInputName}, {output_, kNoOutputName}};
  }
  void run() override {
    // Ignores the input and writes 2 · 2 · 8000 = 32000 stereo samples, that is 16000 frames or
    // 2.0 s, the duration the chosen-output test expects.
    writeSound(pathOf(kOutputPath), 2, kRate, 16, noise(2 * 2 * kRate, 4, 0.5f));
  }

  // These point at fields the dialog itself owns, so they stay valid for the dialog's lifetime.
  const FileField* input_;
  const FileField* output_;
};

// A stereo 16-bit WAV of `seconds` whose data is a hole in the file: the
// reading takes a while, the writing none.
void writeLongSilence(const std::string& path, double seconds) {
  // For 20000 s: 20000 · 44100 = 882,000,000 frames, and · 4 gives 3,528,000,000 data bytes, which
  // still fits a uint32 below 4,294,967,295.
  const auto frames = static_cast<uint32_t>(seconds * 44100);
  // Four bytes per frame: two channels of two bytes each.
  const uint32_t dataBytes = frames * 4;
  std::ofstream out(path, std::ios::binary);
  // WAV fields are little-endian, so the low byte is written first.
  auto le32 = [&](uint32_t v) {
    for (int b = 0; b < 4; ++b) out.put(static_cast<char>(v >> (8 * b)));
  };
  auto le16 = [&](uint16_t v) {
    out.put(static_cast<char>(v));
    out.put(static_cast<char>(v >> 8));
  };
  out << "RIFF";
  // The RIFF size counts everything after this field: the remaining 36 header bytes plus the data.
  le32(36 + dataBytes);
  out << "WAVEfmt ";
  le32(16);
  // Format 1 (PCM), 2 channels, 44100 Hz, byte rate 44100 · 4, block align 4, 16 bits.
  le16(1);
  le16(2);
  le32(44100);
  le32(44100 * 4);
  le16(4);
  le16(16);
  out << "data";
  le32(dataBytes);
  // Closing flushes the 44 header bytes before the file is resized beneath the stream.
  out.close();
  // resize_file extends the file with zeros without writing them, so the data costs no write time.
  std::filesystem::resize_file(path, 44 + static_cast<uintmax_t>(dataBytes));
}

// Where a click lands to mean `seconds` of a view showing `duration`.
QPoint pointAt(const WaveformView* view, double seconds, double duration) {
  // Maps time to x by proportion: 3 s of a 4 s file on a 400-pixel view gives x = 300. Truncation
  // can land up to a pixel early, hence the two-pixel tolerances below.
  return {static_cast<int>(seconds / duration * view->width()), view->height() / 2};
}

}  // namespace

class WaveformRowsTest : public DialogFixture {
  Q_OBJECT

 public:
  WaveformRowsTest() : DialogFixture(kProbeSection, {"Input", "Output"}) {}

 private:
  // The dialog is shown, so the visibility checks mean something and the views have a real width
  // for pointAt.
  std::unique_ptr<ProbeDialog> open() {
    auto dialog = std::make_unique<ProbeDialog>(doubles_->services);
    dialog->show();
    return dialog;
  }
  // Each row's waveform is named "Wave" plus its key, for example WaveInput.
  static WaveformView* wave(QWidget* dialog, const char* key) {
    return dialog->findChild<WaveformView*>(QStringLiteral("Wave") + QLatin1String(key));
  }
  // 2 · seconds · kRate interleaved stereo samples make a file exactly `seconds` long.
  void writeInput(double seconds = 2.0) {
    writeSound(file("in.wav").toStdString(), 2, kRate, 16,
               noise(static_cast<int64_t>(2 * seconds * kRate), 8, 0.7f));
  }

 private slots:
  void aRememberedFileShowsItsWaveformAndAMissingOneNone() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    WaveformView* output = wave(dialog.get(), "Output");
    QVERIFY(input && output);
    QVERIFY(input->isVisible());
    // out.wav does not exist yet, so the output row shows no waveform.
    QVERIFY(!output->isVisible());
    // The summary is read in the background, so readiness is polled, not checked once.
    QTRY_VERIFY(input->isReady());
    QCOMPARE(input->duration(), 2.0);
    // NoFocus keeps the waveform out of the dialog's tab chain.
    QCOMPARE(input->focusPolicy(), Qt::NoFocus);
  }

  void aChosenFileAndAWrittenOutputAreShown() {
    writeInput();
    // The chooser double returns these in order: the first Choose click gets in.wav, the second
    // gets out.wav.
    doubles_->choosers.results = {file("in.wav"), file("out.wav")};
    const auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    WaveformView* output = wave(dialog.get(), "Output");
    QVERIFY(!input->isVisible());
    QTest::mouseClick(widget(dialog.get(), "ChooseInput"), Qt::LeftButton);
    QVERIFY(input->isVisible());
    QCOMPARE(input->file(), file("in.wav"));
    QTest::mouseClick(widget(dialog.get(), "ChooseOutput"), Qt::LeftButton);
    QVERIFY2(!output->isVisible(), "not written yet");
    // Only after PROCESS writes the output does its row show a waveform.
    QTest::mouseClick(widget(dialog.get(), "Process"), Qt::LeftButton);
    QVERIFY(output->isVisible());
    QTRY_VERIFY(output->isReady());
    QCOMPARE(output->duration(), 2.0);
  }

  void aClickOnTheWaveformPlaysFromThatSecondAndTheLineFollows() {
    writeInput(4.0);
    storeFiles(file("in.wav"), file("out.wav"));
    // With finishAtOnce off, the player double keeps playing until finish(), so position tracking
    // can be observed.
    doubles_->player.finishAtOnce = false;
    const auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    QTRY_VERIFY(input->isReady());
    QTest::mouseClick(input, Qt::LeftButton, {}, pointAt(input, 3.0, 4.0));
    QCOMPARE(doubles_->player.started, QStringList{file("in.wav")});
    QCOMPARE(doubles_->player.startSeconds.size(), size_t{1});
    // The tolerance is two pixels' worth of seconds, 4.0 / width · 2, covering the truncation in
    // pointAt.
    QVERIFY2(std::abs(doubles_->player.startSeconds[0] - 3.0) < 4.0 / input->width() * 2,
             qPrintable(QString::number(doubles_->player.startSeconds[0])));
    doubles_->player.position = 3.25;
    // The view follows the player's position as it changes; QTRY waits for the view to poll it.
    QTRY_COMPARE(input->playPosition(), 3.25);
    doubles_->player.position = 3.5;
    QTRY_COMPARE(input->playPosition(), 3.5);
    doubles_->player.finish();
    // -1 is the view's value for no play position once playback ends.
    QTRY_COMPARE(input->playPosition(), -1.0);
  }

  void closingTheDialogStopsTheSoundAWaveformStarted() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    doubles_->player.finishAtOnce = false;
    auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    QTRY_VERIFY(input->isReady());
    QTest::mouseClick(input, Qt::LeftButton, {}, pointAt(input, 1.0, 2.0));
    QVERIFY(doubles_->player.playing);
    // Destroying the dialog must stop the sound its waveform started.
    dialog.reset();
    QVERIFY(!doubles_->player.playing);
  }

  void aRefusedStartShowsThePlayersText() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    // The player refuses to start with this text, which must reach the message box unchanged.
    doubles_->player.failWith = QStringLiteral("no audio output");
    const auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    QTRY_VERIFY(input->isReady());
    QTest::mouseClick(input, Qt::LeftButton, {}, pointAt(input, 1.0, 2.0));
    QCOMPARE(doubles_->messages.texts(), QStringList{"no audio output"});
    QCOMPARE(input->playPosition(), -1.0);
  }

  void aDragOnTheInputSelectsAStretchAndAClickForgetsIt() {
    writeInput(4.0);
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    QTRY_VERIFY(input->isReady());
    // A drag must emit selectionChanged once on release, not once per mouse move.
    QSignalSpy changed(input, &WaveformView::selectionChanged);
    QTest::mousePress(input, Qt::LeftButton, {}, pointAt(input, 3.0, 4.0));
    QTest::mouseMove(input, pointAt(input, 2.0, 4.0));
    QTest::mouseMove(input, pointAt(input, 1.0, 4.0));
    QTest::mouseRelease(input, Qt::LeftButton, {}, pointAt(input, 1.0, 4.0));
    QCOMPARE(changed.count(), 1);
    const auto selected = dialog->inputSelection();
    QVERIFY(selected.has_value());
    const double pixel = 4.0 / input->width();
    // The drag ran from 3 s back to 1 s, yet the selection comes out as (1, 3), start before end.
    QVERIFY2(
        std::abs(selected->first - 1.0) < 2 * pixel && std::abs(selected->second - 3.0) < 2 * pixel,
        qPrintable(QStringLiteral("%1 %2").arg(selected->first).arg(selected->second)));
    QVERIFY2(doubles_->player.started.isEmpty(), "a drag plays nothing");
    // A plain click clears the selection and emits the signal a second time.
    QTest::mouseClick(input, Qt::LeftButton, {}, pointAt(input, 2.0, 4.0));
    QVERIFY(!dialog->inputSelection().has_value());
    QCOMPARE(changed.count(), 2);
  }

  void theOutputTakesNoSelection() {
    writeInput();
    // The paths are swapped: the input row gets the missing out.wav and the output row the
    // existing in.wav.
    storeFiles(file("out.wav"), file("in.wav"));  // the output row shows a file
    const auto dialog = open();
    WaveformView* output = wave(dialog.get(), "Output");
    QTRY_VERIFY(output->isReady());
    QTest::mousePress(output, Qt::LeftButton, {}, pointAt(output, 0.5, 2.0));
    QTest::mouseMove(output, pointAt(output, 1.5, 2.0));
    QTest::mouseRelease(output, Qt::LeftButton, {}, pointAt(output, 1.5, 2.0));
    QVERIFY(!output->selection().has_value());
  }

  // Five and a half hours of sound (3.5 GB, most of a WAV's limit): the dialog
  // answers at once, long before the summary is complete, and closing it stops
  // the reading.
  void theDialogAnswersWhileALongFileIsRead() {
    // 20000 s is about 5.5 hours and 3.5 GB of data.
    writeLongSilence(file("long.wav").toStdString(), 20000);
    storeFiles(file("long.wav"), file("out.wav"));
    doubles_->player.finishAtOnce = false;
    const auto dialog = open();
    WaveformView* input = wave(dialog.get(), "Input");
    // A positive duration means the header has been read while the summary is still being built.
    QTRY_VERIFY(input->duration() > 0);
    QVERIFY(!input->isReady());
    QTest::mouseClick(input, Qt::LeftButton, {}, pointAt(input, 10000, 20000));
    QCOMPARE(doubles_->player.startSeconds.size(), size_t{1});
    QVERIFY(std::abs(doubles_->player.startSeconds[0] - 10000) < 20000.0 / input->width() * 2);
    // The click got its answer before the summary finished, so reading does not block the
    // interface.
    QVERIFY2(!input->isReady(), "the click was answered while the file was read");
  }

  void anUnreadableFileSaysWhyAndNeverBecomesReady() {
    std::ofstream(file("bad.wav").toStdString()) << "not a sound";
    WaveformView view;
    QSignalSpy ready(&view, &WaveformView::summaryReady);
    view.setFile(file("bad.wav"));
    QTRY_VERIFY(!view.errorText().isEmpty());
    QVERIFY(view.errorText().contains(QStringLiteral("bad.wav")));
    QCOMPARE(view.duration(), 0.0);
    // Waiting 100 ms gives a late summaryReady time to arrive, and none may.
    QTest::qWait(100);
    QCOMPARE(ready.count(), 0);
  }

  // Silent for a second, loud for the next: drawn so over the whole file, and
  // zoomed in closer than the summary's buckets too.
  void theViewDrawsWhereTheSoundIsLoudAtAnyZoom() {
    std::vector<float> samples = noise(2 * kRate, 12, 0.9f);
    // Mono 2 s is 16000 samples; zeroing the first 8000 silences the first second.
    std::fill(samples.begin(), samples.begin() + kRate, 0.0f);
    writeSound(file("half.wav").toStdString(), 1, kRate, 16, samples);
    WaveformView view;
    view.resize(200, 80);
    view.setFile(file("half.wav"));
    QTRY_VERIFY(view.isReady());
    // Wave pixels are those painted in the palette's Highlight colour.
    const QColor wave = view.palette().color(QPalette::Highlight);
    const auto wavePixels = [&](const QImage& image, int x) {
      int count = 0;
      for (int y = 0; y < image.height(); ++y) count += image.pixelColor(x, y) == wave;
      return count;
    };
    struct Zoom {
      double start, end;
      bool loud;
    };
    // The two full-file passes look at the silent and loud halves; the two 0.01 s zooms span 80
    // samples over 200 columns, one inside each half.
    for (const Zoom zoom : {Zoom{0.0, 2.0, false}, Zoom{0.0, 2.0, true}, Zoom{0.2, 0.21, false},
                            Zoom{1.5, 1.51, true}}) {
      view.setVisibleRange(zoom.start, zoom.end);
      const QImage image = view.grab().toImage();
      // The whole file's silent and loud halves, or every column of a zoom.
      const int from = zoom.end - zoom.start > 1 ? (zoom.loud ? 150 : 20) : 5;
      const int to = zoom.end - zoom.start > 1 ? (zoom.loud ? 180 : 80) : 195;
      int busiest = 0, total = 0;
      for (int x = from; x < to; ++x) {
        busiest = std::max(busiest, wavePixels(image, x));
        total += wavePixels(image, x);
      }
      const QString where = QStringLiteral("%1-%2").arg(zoom.start).arg(zoom.end);
      if (zoom.loud) {
        // Loud means at least one column taller than 20 pixels and an average above 5 wave pixels
        // per column.
        QVERIFY2(busiest > 20, qPrintable(where));
        QVERIFY2(total > 5 * (to - from), qPrintable(where));
      } else {
        // Silence allows at most one wave pixel per column, which is enough room for a flat line.
        QVERIFY2(busiest <= 1, qPrintable(where));
      }
    }
  }

  void theViewAloneReportsItsRangeAndClears() {
    writeInput(3.0);
    WaveformView view;
    view.resize(300, 60);
    QSignalSpy ready(&view, &WaveformView::summaryReady);
    QSignalSpy range(&view, &WaveformView::visibleRangeChanged);
    view.setFile(file("in.wav"));
    QVERIFY(ready.wait(5000));
    // Loading the file emits visibleRangeChanged once, with the whole file as range; argument 1 is
    // its end, 3.0 s.
    QCOMPARE(range.count(), 1);
    QCOMPARE(range.at(0).at(1).toDouble(), 3.0);
    view.setVisibleRange(1.0, 2.0);
    // Setting the range emits once more, and argument 0 carries the new start.
    QCOMPARE(range.count(), 2);
    QCOMPARE(range.at(1).at(0).toDouble(), 1.0);
    // An empty path clears the view back to no duration and not ready.
    view.setFile(QString());
    QCOMPARE(view.duration(), 0.0);
    QVERIFY(!view.isReady());
  }
};

// QTEST_MAIN supplies main(), and the .moc include builds the Q_OBJECT class declared in this
// file.
QTEST_MAIN(WaveformRowsTest)
#include "WaveformRowsTest.moc"
