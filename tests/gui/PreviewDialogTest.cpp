// Preview and A/B in the effect dialogs: every effect's dialog previews its
// controls' values without touching its output; the shared machinery
// (EffectDialog) is probed through a dialog of the test's own whose preview
// job the test holds and releases, to see it run in the background, be
// cancelled, take a full run's level and switch between input and preview.

#include <QCheckBox>
#include <QFile>
#include <QGridLayout>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

#include "DialogFixture.h"
#include "SoundFixtures.h"
#include "effects/convolve/ConvolveDialog.h"
#include "effects/decimate/DecimateDialog.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/phasevocoder/PhaseVocoderDialog.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/spectralmicroscope/SpectralMicroscopeDialog.h"
#include "effects/vocoder/VocoderDialog.h"
#include "ui/EffectDialog.h"
#include "ui/SpinEdit.h"
#include "ui/WaveformView.h"

namespace {

constexpr char kProbeSection[] = "PreviewProbe";
constexpr Parameter kProbeAmount = {"Amount", ParamKind::Real, "1.", 0, 2};
constexpr Parameter kProbeSchema[] = {kPlayWhenDone, kInputName,  kInputPath,
                                      kOutputName,   kOutputPath, kProbeAmount};
constexpr int kProbeRate = 44100;

// What the probe's preview jobs saw; shared with the threads they run on.
struct JobLog {
  std::atomic<int> started{0};
  std::atomic<int> sawCancel{0};
  std::atomic<bool> release{false};
  std::vector<double> knownGains;  // written by the job, read once it has ended
  PreviewStretch stretch;          // the same
};

// Waits until `done` or ten seconds have passed, the events running.
bool waitFor(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    QTest::qWait(5);
  }
  return true;
}

// The machinery alone: an input and an output row, a number, Play When Done.
// Its preview job waits for the test's release (or a cancel) and then returns
// a file named after the job; its run reports the level factors it is given.
class ProbeDialog final : public EffectDialog {
 public:
  ProbeDialog(Services& services, std::shared_ptr<JobLog> log)
      : EffectDialog(services, "Probe", kProbeSection, kProbeSchema, kAUnhandledError, nullptr),
        log_(std::move(log)) {
    auto* files = new QGridLayout;
    input_ = &addFileField(files, 0, QStringLiteral("&Input"), kInputName, kInputPath,
                           "Choose the Input", ChooserKind::Open);
    output_ = &addFileField(files, 1, QStringLiteral("&Output"), kOutputName, kOutputPath,
                            "Choose the Output", ChooserKind::Save);
    SpinEdit* amount = spin(6, this);
    amount->setObjectName(QStringLiteral("Amount"));
    QCheckBox* play = makePlayWhenDone();
    play->setObjectName(QStringLiteral("Play"));
    setRows({files, amount, actionsRow(play)});
    exchange_.number(kProbeAmount, amount);
    exchange_.check(kPlayWhenDone, play);
    initialise();
  }

  int64_t delayFrames = 0;
  std::vector<double> runGains;  // what PROCESS reports
  bool cancelRun = false;

 private:
  void applyEnableRules() override {}
  std::vector<RequiredFile> requiredFiles() const override {
    return {{input_, kNoInputName}, {output_, kNoOutputName}};
  }
  void run() override {
    const std::unique_ptr<Progress> progress = makeProgress();
    for (const double gain : runGains) progress->levelGain(gain);
    if (cancelRun) progress->confirm(kConfirmCancel);
  }
  PreviewPlan previewPlan() const override {
    std::shared_ptr<JobLog> log = log_;
    return {
        pathOf(kInputPath), delayFrames, [log](const PreviewRequest& request, Progress& progress) {
          const int job = ++log->started;
          log->knownGains = request.knownGains;
          log->stretch = request.stretch;
          while (!log->release.load()) {
            if (progress.checkCancel()) {
              ++log->sawCancel;
              return Preview{nullptr, "", 1.0, true};
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
          }
          auto folder = std::make_shared<PreviewFolder>();
          return Preview{folder, folder->file("job" + std::to_string(job) + ".wav"), 1.0, false};
        }};
  }

  std::shared_ptr<JobLog> log_;
  const FileField* input_;
  const FileField* output_;
};

// An effect dialog and the files it reads, chosen through its choosers in
// this order; the last are the outputs.
struct EffectRow {
  std::function<std::unique_ptr<EffectDialog>(Services&)> open;
  QStringList keys;
  int inputs;  // how many of `keys` are read
};

template <typename D>
std::function<std::unique_ptr<EffectDialog>(Services&)> opener() {
  return [](Services& services) { return std::make_unique<D>(services); };
}

}  // namespace

Q_DECLARE_METATYPE(EffectRow)

class PreviewDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  PreviewDialogTest()
      : DialogFixture(kProbeSection, {"Input", "Output"}, SystemTemp::InTestFolder) {}

 private:
  std::unique_ptr<ProbeDialog> openProbe() {
    log_ = std::make_shared<JobLog>();
    storeFiles(file("in.wav"), file("out.wav"));
    writeTone(dir_->file("in.wav"), 1, 16, 44100, 0.5f, 440.0);
    auto dialog = std::make_unique<ProbeDialog>(doubles_->services, log_);
    dialog->show();
    return dialog;
  }
  // Clicks Preview, lets the job end and waits for the dialog to play it.
  void previewAndRelease(QWidget* dialog) {
    QSignalSpy ended(dialog, SIGNAL(previewEnded()));
    log_->release = true;
    click(dialog, "Preview");
    QVERIFY(ended.wait(10000));
  }

  std::shared_ptr<JobLog> log_;

 private slots:
  void everyEffectPreviewsWithoutWritingItsOutput_data() {
    QTest::addColumn<EffectRow>("effect");
    QTest::newRow("ringmod") << EffectRow{
        opener<RingModulateDialog>(), {"Input1", "Input2", "Output"}, 2};
    QTest::newRow("convolve") << EffectRow{
        opener<ConvolveDialog>(), {"Input", "Impulse", "Output"}, 2};
    QTest::newRow("decimate") << EffectRow{opener<DecimateDialog>(), {"Input", "Output"}, 1};
    QTest::newRow("eqmatcher") << EffectRow{
        opener<EqMatcherDialog>(), {"Model", "Input", "Output"}, 2};
    QTest::newRow("freqextractor")
        << EffectRow{opener<FreqExtractorDialog>(), {"Input", "LR", "IO"}, 1};
    QTest::newRow("microscope") << EffectRow{
        opener<SpectralMicroscopeDialog>(), {"Input", "Output"}, 1};
    QTest::newRow("phasevocoder") << EffectRow{
        opener<PhaseVocoderDialog>(), {"Input", "Output"}, 1};
    QTest::newRow("vocoder") << EffectRow{
        opener<VocoderDialog>(), {"Carrier", "Modulator", "Output"}, 2};
  }
  void everyEffectPreviewsWithoutWritingItsOutput() {
    QFETCH(EffectRow, effect);
    const auto dialog = effect.open(doubles_->services);
    dialog->show();
    QStringList outputs;
    for (int i = 0; i < effect.keys.size(); ++i) {
      const QString path = file(qPrintable(QStringLiteral("f%1.wav").arg(i)));
      if (i < effect.inputs)
        writeTone(path.toStdString(), 2, 16, 66150, 0.3f + 0.1f * i, 300.0 * (i + 1));
      else
        outputs << path;
      doubles_->choosers.results.push_back(path);
      click(dialog.get(), QStringLiteral("Choose") + effect.keys[i]);
    }
    QSignalSpy ended(dialog.get(), SIGNAL(previewEnded()));
    click(dialog.get(), "Preview");
    QVERIFY(ended.wait(30000));
    QVERIFY2(doubles_->messages.texts().isEmpty(),
             qPrintable(doubles_->messages.texts().join("|")));
    QCOMPARE(doubles_->player.started.size(), 1);
    QCOMPARE(doubles_->player.startSeconds.back(), 0.0);
    const std::string played = doubles_->player.started.back().toStdString();
    QVERIFY(QString::fromStdString(played).startsWith(dir_->path().c_str()));
    // The stretch is the whole 1.5 s input: a result at least that long.
    QVERIFY(readSound(played).frames() >= 66150 - 2048);
    for (const QString& output : outputs) QVERIFY2(!QFile::exists(output), qPrintable(output));
    auto* ab = child<QPushButton>(dialog.get(), QStringLiteral("AB"));
    QVERIFY(ab->isEnabled());
    QVERIFY(ab->isChecked());
    dialog->close();
  }

  void previewNeedsOnlyTheFilesItReads() {
    log_ = std::make_shared<JobLog>();
    storeFiles(file("in.wav"), QString());
    writeTone(dir_->file("in.wav"), 1, 16, 44100, 0.5f, 440.0);
    const auto dialog = std::make_unique<ProbeDialog>(doubles_->services, log_);
    previewAndRelease(dialog.get());
    QCOMPARE(log_->started.load(), 1);
    QCOMPARE(doubles_->player.started.size(), 1);
    QVERIFY(doubles_->messages.texts().isEmpty());

    storeFiles(QString(), file("out.wav"));
    const auto unnamed = std::make_unique<ProbeDialog>(doubles_->services, log_);
    click(unnamed.get(), "Preview");
    QCOMPARE(doubles_->messages.texts(), QStringList{QString::fromLatin1(kNoInputName)});
    QCOMPARE(log_->started.load(), 1);
  }

  void theDialogAnswersClicksWhileAPreviewIsComputed() {
    const auto dialog = openProbe();
    click(dialog.get(), "Preview");
    QVERIFY(waitFor([&] { return log_->started.load() == 1; }));
    auto* play = child<QCheckBox>(dialog.get(), QStringLiteral("Play"));
    const bool before = play->isChecked();
    QTest::mouseClick(play, Qt::LeftButton);
    QCOMPARE(play->isChecked(), !before);
    QVERIFY(dialog->previewRunning());
    QVERIFY(doubles_->player.started.isEmpty());
    QSignalSpy ended(dialog.get(), SIGNAL(previewEnded()));
    log_->release = true;
    QVERIFY(ended.wait(10000));
    QCOMPARE(doubles_->player.started.size(), 1);
    QVERIFY(doubles_->player.started.back().endsWith(QStringLiteral("job1.wav")));
  }

  void aNewPreviewCancelsTheOneUnderWay() {
    const auto dialog = openProbe();
    click(dialog.get(), "Preview");
    QVERIFY(waitFor([&] { return log_->started.load() == 1; }));
    click(dialog.get(), "Preview");
    QVERIFY(waitFor([&] { return log_->sawCancel.load() == 1; }));
    QVERIFY(dialog->previewRunning());
    QSignalSpy ended(dialog.get(), SIGNAL(previewEnded()));
    log_->release = true;
    QVERIFY(ended.wait(10000));
    // Only the second preview plays; the first one's end was dropped.
    QCOMPARE(doubles_->player.started.size(), 1);
    QVERIFY(doubles_->player.started.back().endsWith(QStringLiteral("job2.wav")));
    QCOMPARE(log_->sawCancel.load(), 1);
  }

  void closingTheDialogCancelsAPreviewUnderWay() {
    auto dialog = openProbe();
    click(dialog.get(), "Preview");
    QVERIFY(waitFor([&] { return log_->started.load() == 1; }));
    click(dialog.get(), "Done");
    QVERIFY(waitFor([&] { return log_->sawCancel.load() == 1; }));
    dialog.reset();
    QTest::qWait(20);
    QVERIFY(doubles_->player.started.isEmpty());
  }

  void aFullRunsLevelIsUsedForThePreviewOfTheSameSettingsOnly() {
    const auto dialog = openProbe();
    dialog->runGains = {0.25, 2.0};
    process(dialog.get());
    previewAndRelease(dialog.get());
    QCOMPARE(log_->knownGains, (std::vector<double>{0.25, 2.0}));
    // Another value: another run, whose level is not known.
    setText(dialog.get(), "Amount", QStringLiteral("1.5"));
    previewAndRelease(dialog.get());
    QVERIFY(log_->knownGains.empty());
    // Back to the first: known again.
    setText(dialog.get(), "Amount", QStringLiteral("1"));
    previewAndRelease(dialog.get());
    QCOMPARE(log_->knownGains, (std::vector<double>{0.25, 2.0}));
    // The input changed since: not known.
    writeTone(dir_->file("in.wav"), 1, 16, 22050, 0.5f, 440.0);
    previewAndRelease(dialog.get());
    QVERIFY(log_->knownGains.empty());
  }

  void aCancelledRunsLevelIsNotUsed() {
    const auto dialog = openProbe();
    dialog->runGains = {0.25};
    dialog->cancelRun = true;
    process(dialog.get());
    previewAndRelease(dialog.get());
    QVERIFY(log_->knownGains.empty());
  }

  void abSwitchesBetweenInputAndPreviewAtTheSamePlace_data() {
    QTest::addColumn<qint64>("delayFrames");
    QTest::addColumn<double>("heard");    // seconds into the preview when A is pressed
    QTest::addColumn<double>("inputAt");  // where the input starts
    QTest::newRow("no delay") << qint64{0} << 1.5 << 1.5;
    QTest::newRow("a delay") << qint64{4410} << 1.5 << 1.4;
    QTest::newRow("within the delay") << qint64{4410} << 0.05 << 0.0;
  }
  void abSwitchesBetweenInputAndPreviewAtTheSamePlace() {
    QFETCH(qint64, delayFrames);
    QFETCH(double, heard);
    QFETCH(double, inputAt);
    doubles_->player.finishAtOnce = false;
    const auto dialog = openProbe();
    dialog->delayFrames = delayFrames;
    dialog->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    previewAndRelease(dialog.get());
    auto* ab = child<QPushButton>(dialog.get(), QStringLiteral("AB"));
    QVERIFY(ab->isChecked());
    const QString preview = doubles_->player.started.back();

    doubles_->player.position = heard;
    click(dialog.get(), "AB");
    QVERIFY(!ab->isChecked());
    QCOMPARE(doubles_->player.started.back(), file("in.wav"));
    QVERIFY(std::abs(doubles_->player.startSeconds.back() - inputAt) < 1e-9);

    // The key flips back: input 1.2 s is preview 1.2 s plus the delay.
    doubles_->player.position = 1.2;
    QTest::keyClick(dialog.get(), Qt::Key_B);
    QTRY_VERIFY(ab->isChecked());  // a shortcut clicks when its animation ends
    QCOMPARE(doubles_->player.started.back(), preview);
    QVERIFY(std::abs(doubles_->player.startSeconds.back() -
                     (1.2 + static_cast<double>(delayFrames) / kProbeRate)) < 1e-9);
  }

  // Without a selection the first seconds are previewed; a stretch dragged on
  // the input's waveform is previewed instead, and A/B maps positions from it.
  void aSelectedStretchIsWhatIsPreviewed() {
    doubles_->player.finishAtOnce = false;
    const auto dialog = openProbe();
    previewAndRelease(dialog.get());
    QCOMPARE(log_->stretch.start, 0.0);
    QCOMPARE(log_->stretch.seconds, kPreviewSeconds);

    auto* input = child<WaveformView>(dialog.get(), QStringLiteral("WaveInput"));
    QTRY_VERIFY(input->isReady());
    const double duration = input->duration();
    const auto at = [&](double seconds) {
      return QPoint(static_cast<int>(seconds / duration * input->width()), input->height() / 2);
    };
    QTest::mousePress(input, Qt::LeftButton, {}, at(0.25));
    QTest::mouseMove(input, at(0.5));
    QTest::mouseRelease(input, Qt::LeftButton, {}, at(0.75));
    const auto selected = input->selection();
    QVERIFY(selected.has_value());
    previewAndRelease(dialog.get());
    QVERIFY(std::abs(log_->stretch.start - selected->first) < 1e-9);
    QVERIFY(std::abs(log_->stretch.seconds - (selected->second - selected->first)) < 1e-9);

    // 0.1 s into the preview is 0.1 s after the stretch's start in the input.
    doubles_->player.position = 0.1;
    click(dialog.get(), "AB");
    QCOMPARE(doubles_->player.started.back(), file("in.wav"));
    QVERIFY(std::abs(doubles_->player.startSeconds.back() - (selected->first + 0.1)) < 1e-9);
  }

  void abIsOffUntilAPreviewExists() {
    const auto dialog = openProbe();
    auto* ab = child<QPushButton>(dialog.get(), QStringLiteral("AB"));
    QVERIFY(!ab->isEnabled());
    QVERIFY(ab->isCheckable());
    QVERIFY(ab->toolTip().contains(QStringLiteral("key: B")));
  }
};

QTEST_MAIN(PreviewDialogTest)
#include "PreviewDialogTest.moc"
