// What every effect dialog does, tested once on the machinery they share
// (EffectDialog) through a small dialog of the test's own: the file rows and
// their choosers and play buttons, the order of the checks before a run, the
// one protected run region, saving, Play When Done, DONE; and what the
// spectral effects take from their three lists. Each effect's dialog test
// keeps only what is its own.

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <fstream>
#include <stdexcept>

#include "DialogFixture.h"
#include "ScriptedProgress.h"
#include "base/BaseError.h"
#include "ui/EffectDialog.h"
#include "ui/ProgressDialog.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

namespace {

// The section the probe reads and writes its settings under; the fixture is built with it, and the
// save test asserts every write lands in it.
constexpr char kProbeSection[] = "Probe";
// Amount is a real with default "1." and range 0 to 2, the bounds the "real above" row expects in
// its refusal; run writes its value into the output file.
constexpr Parameter kProbeAmount = {"Amount", ParamKind::Real, "1.", 0, 2};
// Level is an integer defaulting to 3 with range 1 to 5: the no-settings test expects "3", and the
// "integer below" row expects the 1 to 5 message.
constexpr Parameter kProbeLevel = {"Level", ParamKind::Int, "3", 1, 5};
// The table order is the save order: seven parameters give the seven keys Play, Input, InputFull,
// Output, OutputFull, Amount, Level that the save test expects, each file parameter adding its own
// key.
constexpr Parameter kProbeSchema[] = {kPlayWhenDone, kInputName,   kInputPath, kOutputName,
                                      kOutputPath,   kProbeAmount, kProbeLevel};
// A format with one %s; the Failed ending fills it with the input's full path, so the failure test
// expects "Failed to probe <full path of in.wav> ."
constexpr char kProbeFailure[] = "Failed to probe %s .";

// How a probe run ends.
enum class Ending {
  Finished,  // writes its output and returns
  Failed,    // throws a BaseError naming the input
  // Any non-BaseError ends in the catch-all text handed to the base constructor
  // (kAUnhandledError), which the "the catch-all text" row expects.
  Crashed,   // throws something else
};

// An effect dialog reduced to the machinery: two file rows, two numbers, Play
// When Done. Its run writes the output (or fails as told) and records what it
// saw while it ran.
class ProbeDialog final : public EffectDialog {
 public:
  // Rows are built, then each control is bound to its parameter, and initialise() comes only after
  // every binding; keepsSettings defaults to true, and only the no-settings test passes false.
  ProbeDialog(Services& services, Ending ending, bool keepsSettings = true)
      : EffectDialog(services, "Probe", kProbeSection, kProbeSchema, kAUnhandledError, nullptr),
        ending_(ending),
        keepsSettings_(keepsSettings) {
    auto* files = new QGridLayout;
    // The returned file fields are kept for requiredFiles; their chooser titles and kinds (Open
    // for input, Save for output) are what the chooser test checks.
    input_ = &addFileField(files, 0, QStringLiteral("&Input"), kInputName, kInputPath,
                           "Choose the Input", ChooserKind::Open);
    output_ = &addFileField(files, 1, QStringLiteral("&Output"), kOutputName, kOutputPath,
                            "Choose the Output", ChooserKind::Save);
    SpinEdit* amount = spin(6, this);
    SpinEdit* level = spin(3, this);
    QCheckBox* play = makePlayWhenDone();
    // Rows go top to bottom in this order: the file grid (input in row 0, output in row 1),
    // Amount, Level, then the actions row holding the Play check box.
    setRows({files, amount, level, actionsRow(play)});
    // These bindings carry values both ways: a typed Amount of 1.5 is what run later reads with
    // values_.real, and it is saved as "1.500000e+00".
    exchange_.number(kProbeAmount, amount);
    exchange_.number(kProbeLevel, level);
    exchange_.check(kPlayWhenDone, play);
    initialise();
  }

  // Public so the tests can read what the run saw; runs counts calls to run, so a refused PROCESS
  // leaves it at 0, and a failure followed by a second PROCESS gives 2.
  int runs = 0;
  // Starts true so the running test passes only if run really saw a disabled dialog;
  // visibleAfterEscape starts false for the same reason.
  bool enabledWhileRunning = true;
  bool visibleAfterEscape = false;

 private:
  // The base asks this; returning false makes a dialog open on its table defaults (Level 3, empty
  // Input) even with values stored.
  bool keepsSettings() const override { return keepsSettings_; }
  // Empty because no control of the probe depends on another one.
  void applyEnableRules() override {}
  // The list order is the check order: with both names empty the input is refused first and focus
  // goes to ChooseInput; only with an input present is the output refused.
  std::vector<RequiredFile> requiredFiles() const override {
    return {{input_, kNoInputName}, {output_, kNoOutputName}};
  }
  void run() override {
    ++runs;
    // makeProgress goes through the services' progressFactory, which the running and focus tests
    // replace with a real ProgressDialog.
    const std::unique_ptr<Progress> progress = makeProgress();
    progress->setStatus("Probing");
    // Sampled in the middle of the run, after the progress exists, so it shows the dialog's state
    // during processing rather than before or after it.
    enabledWhileRunning = isEnabled();
    // Escape while the run pumps events must not close the dialog beneath it.
    QTest::keyClick(this, Qt::Key_Escape);
    visibleAfterEscape = isVisible();
    switch (ending_) {
      case Ending::Failed:
        throw BaseError(kProbeFailure, pathOf(kInputPath));
      case Ending::Crashed:
        throw std::runtime_error("not a BaseError");
      case Ending::Finished:
        // The output file holds the Amount value as text; the save test only checks that the file
        // now exists.
        std::ofstream(pathOf(kOutputPath)) << values_.real(kProbeAmount);
        break;
    }
  }

  const Ending ending_;
  const bool keepsSettings_;
  // Set once in the constructor and read only by requiredFiles.
  const FileField* input_;
  const FileField* output_;
};

}  // namespace

class EffectDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // The fixture gets the section and the object names of the two file rows.
  EffectDialogTest() : DialogFixture(kProbeSection, {"Input", "Output"}) {}

 private:
  // The dialog is shown before it is returned, so visibility, focus and key clicks act on a live
  // window.
  std::unique_ptr<ProbeDialog> open(Ending ending = Ending::Finished, bool keepsSettings = true) {
    auto dialog = std::make_unique<ProbeDialog>(doubles_->services, ending, keepsSettings);
    dialog->show();
    return dialog;
  }
  // Stores the full paths of in.wav and out.wav in the test folder as the two file rows.
  void storeBothFiles() { storeFiles(file("in.wav"), file("out.wav")); }

 private slots:
  void theSharedButtonsShowTheirTexts_data() {
    addButtonTextRows({{"Play", "&Play When Done"}, {"Process", "PROCESS"}, {"Done", "DONE"}});
  }
  void theSharedButtonsShowTheirTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  void aRunThatReturnsSavesTheWholeSectionInTableOrder() {
    storeBothFiles();
    const auto dialog = open();
    setText(dialog.get(), "Amount", QStringLiteral("1.5"));
    process(dialog.get());
    QCOMPARE(dialog->runs, 1);
    QVERIFY(doubles_->messages.boxes.empty());
    QStringList keys;
    for (const auto& write : doubles_->settings.writes) {
      // Every write must target the probe section, and the collected keys must equal the table's
      // order exactly, with no repeats.
      QCOMPARE(write.first, QString::fromLatin1(kProbeSection));
      keys << write.second;
    }
    QCOMPARE(keys, (QStringList{"Play", "Input", "InputFull", "Output", "OutputFull", "Amount",
                                "Level"}));
    // Reals are saved in exponent form with six decimals: the typed 1.5 becomes "1.500000e+00".
    QCOMPARE(doubles_->settings.value(kProbeSection, QStringLiteral("Amount")).toString(),
             QStringLiteral("1.500000e+00"));
    QCOMPARE(doubles_->settings.value(kProbeSection, QStringLiteral("OutputFull")).toString(),
             file("out.wav"));
    QVERIFY(exists("out.wav"));
  }

  void playWhenDonePlaysTheOutputAfterARun_data() {
    QTest::addColumn<bool>("play");
    QTest::newRow("ticked") << true;
    QTest::newRow("not ticked") << false;
  }

  void playWhenDonePlaysTheOutputAfterARun() {
    QFETCH(bool, play);
    storeBothFiles();
    // Play is stored as 1 or 0 before opening; the player must then receive exactly the output's
    // full path, or nothing at all.
    store("Play", play ? 1 : 0);
    const auto dialog = open();
    process(dialog.get());
    QCOMPARE(doubles_->player.started, play ? QStringList{file("out.wav")} : QStringList{});
  }

  void aFailedRunShowsOneMessageAndSavesNothing_data() {
    QTest::addColumn<Ending>("ending");
    QTest::addColumn<QString>("message");
    QTest::newRow("its own text") << Ending::Failed << QStringLiteral("Failed to probe %1 .");
    QTest::newRow("the catch-all text") << Ending::Crashed << QString::fromLatin1(kAUnhandledError);
  }

  void aFailedRunShowsOneMessageAndSavesNothing() {
    QFETCH(Ending, ending);
    QFETCH(QString, message);
    storeBothFiles();
    store("Play", 1);
    const auto dialog = open(ending);
    checkRunFails(dialog.get(),
                  message.contains(QStringLiteral("%1")) ? message.arg(file("in.wav")) : message);
    // Returns early so boxes[0] is never read when checkRunFails already failed, which could mean
    // there is no box.
    if (QTest::currentTestFailed()) return;
    QCOMPARE(doubles_->messages.boxes[0].caption, QStringLiteral("KEX"));
    // The failure ended the run: the next PROCESS runs again.
    process(dialog.get());
    QCOMPARE(dialog->runs, 2);
  }

  void missingFileNamesAreRefusedInOrder_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("neither") << QString() << QString() << QString::fromLatin1(kNoInputName)
                             << QStringLiteral("ChooseInput");
    QTest::newRow("no output") << QStringLiteral("in.wav") << QString()
                               << QString::fromLatin1(kNoOutputName)
                               << QStringLiteral("ChooseOutput");
  }

  void missingFileNamesAreRefusedInOrder() {
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // An empty input stays empty, while "in.wav" becomes its full path; the output is passed as
    // given, and it is empty in both rows.
    storeFiles(input.isEmpty() ? input : file("in.wav"), output);
    const auto dialog = open();
    checkRefused(dialog.get(), message, focus);
    QCOMPARE(dialog->runs, 0);
  }

  void aNumberOutOfRangeRunsNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("real above") << "Amount"
                                << "2.5"
                                << "Please enter a number between 0 and 2.";
    QTest::newRow("not a number") << "Amount"
                                  << "abc"
                                  << "Please enter a number.";
    QTest::newRow("integer below") << "Level"
                                   << "0"
                                   << "Please enter an integer between 1 and 5.";
  }

  void aNumberOutOfRangeRunsNothing() {
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // Checked before the file names: with none stored, the number is still what is refused.
    const auto dialog = open();
    // The text is typed into the control named by the row, which is also where the refusal must
    // put the focus.
    setText(dialog.get(), control, typed);
    checkRefused(dialog.get(), message, control);
    QCOMPARE(dialog->runs, 0);
  }

  void choosersFillTheFileRowsAndPlayButtonsPlayTheFullPath() {
    const auto dialog = open();
    checkChoosersAndPlayers(dialog.get(),
                            {{"Input", "Choose the Input", ChooserKind::Open, "/snd/a/in.wav"},
                             {"Output", "Choose the Output", ChooserKind::Save, "/snd/b/o.wav"}});
    if (QTest::currentTestFailed()) return;
    // A cancelled chooser keeps the file; the next one starts from its full path.
    doubles_->choosers.results = {QString()};
    click(dialog.get(), "ChooseInput");
    QCOMPARE(child<QLineEdit>(dialog.get(), QStringLiteral("Input"))->text(),
             QStringLiteral("in.wav"));
    // The next chooser starts from the full path the earlier chooser returned, not from the short
    // name shown in the row.
    QCOMPARE(doubles_->choosers.calls.back().startPath, QStringLiteral("/snd/a/in.wav"));
  }

  void theSavedValuesShowWhenTheDialogOpensAgain() {
    storeBothFiles();
    {
      const auto dialog = open();
      setText(dialog.get(), "Level", QStringLiteral("5"));
      child<QCheckBox>(dialog.get(), QStringLiteral("Play"))->setChecked(true);
      process(dialog.get());
    }
    doubles_->settings.writes.clear();
    const auto again = open();
    QVERIFY(doubles_->settings.writes.empty());  // opening saves nothing
    QCOMPARE(child<SpinEdit>(again.get(), QStringLiteral("Level"))->text(), QStringLiteral("5"));
    QVERIFY(child<QCheckBox>(again.get(), QStringLiteral("Play"))->isChecked());
    QCOMPARE(child<QLineEdit>(again.get(), QStringLiteral("Output"))->text(),
             QStringLiteral("out.wav"));
  }

  void aDialogThatKeepsNoSettingsStartsFromItsDefaultsAndSavesNothing() {
    storeBothFiles();
    store("Level", 5);
    const auto dialog = open(Ending::Finished, false);
    // Level was stored as 5 and both files were stored, yet the dialog shows the default 3 and an
    // empty Input.
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Level"))->text(), QStringLiteral("3"));
    QVERIFY(child<QLineEdit>(dialog.get(), QStringLiteral("Input"))->text().isEmpty());
  }

  void doneClosesWithoutSaving() {
    storeBothFiles();
    const auto dialog = open();
    setText(dialog.get(), "Level", QStringLiteral("4"));
    checkDoneSavesNothing(dialog.get());
  }

  void theDialogIsDisabledAndStaysOpenWhileItRuns() {
    storeBothFiles();
    // A real ProgressDialog replaces the fixture's progress, so the run records its state under
    // the dialog that is actually used.
    doubles_->services.progressFactory = [this](QWidget* owner) {
      return std::make_unique<ProgressDialog>(owner, doubles_->messages);
    };
    const auto dialog = open();
    process(dialog.get());
    QVERIFY(!dialog->enabledWhileRunning);
    QVERIFY(dialog->visibleAfterEscape);
    // Once run has returned, the dialog is enabled and visible again.
    QVERIFY(dialog->isEnabled());
    QVERIFY(dialog->isVisible());
  }

  void theControlThatHadTheFocusGetsItBackAfterARun() {
    storeBothFiles();
    doubles_->services.progressFactory = [this](QWidget* owner) {
      return std::make_unique<ProgressDialog>(owner, doubles_->messages);
    };
    const auto dialog = open();
    // Makes the dialog the active window so setFocus and the Return key reach the spin edit.
    QApplication::setActiveWindow(dialog.get());
    auto* level = child<SpinEdit>(dialog.get(), QStringLiteral("Level"));
    level->setFocus();
    QTest::keyClick(level, Qt::Key_Return);  // Enter presses PROCESS
    QCOMPARE(dialog->runs, 1);
    // Focus is compared by identity: it must be the same Level widget that held it before the run.
    QCOMPARE(dialog->focusWidget(), static_cast<QWidget*>(level));
  }

  // A list text that picks no entry never reaches an engine.
  void theSpectralListsRefuseTextsThatPickNoEntry_data() {
    // Texts as typed, then the expected refusal (empty when accepted) and the three fields the
    // choice must carry; the fields are not read in refused rows.
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("bands");
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("count");
    // Short texts pick by prefix: "10" picks the 1024 bands entry, and "3" is taken as an overlap
    // of 3.
    QTest::newRow("prefixes") << "von"
                              << "10"
                              << "3"
                              << "" << 22 << 1024 << 3;
    // The overlap text is trimmed and truncated, so " 7.9 " gives 7; the bands text "8" gives a
    // frame size of 8.
    QTest::newRow("typed overlap truncated") << "KAISER"
                                             << "8"
                                             << " 7.9 "
                                             << "" << 27 << 8 << 7;
    // "GAUSS" begins no window entry, so the window refusal comes back and there is no choice.
    QTest::newRow("no window") << "GAUSS"
                               << "512"
                               << "4" << kChooseWindow << 0 << 0 << 0;
    QTest::newRow("empty window") << ""
                                  << "512"
                                  << "4" << kChooseWindow << 0 << 0 << 0;
    QTest::newRow("no bands") << "HAMMING"
                              << "300"
                              << "4" << kChooseBands << 0 << 0 << 0;
    // The limit is the 256 passed to takeSpectralChoice; 257 is refused with a message naming both
    // the limit and Overlap.
    QTest::newRow("overlap above the list's limit")
        << "HAMMING"
        << "512"
        << "257"
        << "Please enter an integer between 1 and 256 for Overlap." << 0 << 0 << 0;
  }
  void theSpectralListsRefuseTextsThatPickNoEntry() {
    QFETCH(QString, window);
    QFETCH(QString, bands);
    QFETCH(QString, overlap);
    QFETCH(QString, refusal);
    QFETCH(int, code);
    QFETCH(int, size);
    QFETCH(int, count);
    // Bare combo boxes, filled by the same two fill functions, so the lists' own entries are
    // tested without opening any dialog.
    QComboBox windows, sizes;
    fillWindowList(&windows);
    fillBandsList(&sizes);
    QString why;
    const auto choice = takeSpectralChoice(&windows, window, &sizes, bands, overlap, 256, why);
    QCOMPARE(why, refusal);
    // A choice exists exactly when no refusal text was set.
    QCOMPARE(choice.has_value(), refusal.isEmpty());
    if (choice) {
      QCOMPARE(choice->windowCode, code);
      QCOMPARE(choice->frameSize, size);
      QCOMPARE(choice->overlap, count);
    }
  }
};

QTEST_MAIN(EffectDialogTest)
#include "EffectDialogTest.moc"
