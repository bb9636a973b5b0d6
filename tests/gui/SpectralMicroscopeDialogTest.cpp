/*
 * Checks the spectral microscope dialog that the launcher's factory builds, against the test
 * doubles in `doubles_` (services, settings, message boxes, player) and the scratch directory
 * `dir_` supplied by `DialogFixture`. The tests cover the dialog's defaults, which values a run
 * writes to settings and reads back on the next opening, the order in which invalid entries are
 * refused, and overlap refusal. A run is checked by writing the expected file with
 * `SpectralMicroscopeEngine` directly and comparing the two outputs. Each test opens its own
 * dialog, so state passes between dialogs only through the settings double.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "WavBuilder.h"
#include "app/LauncherDialog.h"
#include "effects/spectralmicroscope/SpectralMicroscopeDialog.h"
#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "effects/spectralmicroscope/SpectralMicroscopeSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {"Play",   "Input", "InputFull", "Output",  "OutputFull",
                                "Window", "Bands", "Overlap",   "Smearing"};

// Every settings read and write in these tests goes to this section.
const QString kSection = QStringLiteral("SpectralMicroscope");
// None of these appear in `kSavedKeys`. The tests expect each of them to open at 0, even after a
// run that set them.
const QStringList kUnstored = {"Lower", "Upper", "Odds", "Variance"};

}  // namespace

class SpectralMicroscopeDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // The fixture gets the settings section and the two file keys the dialog uses.
  SpectralMicroscopeDialogTest() : DialogFixture(kSection, {"Input", "Output"}) {}

 private:
  // Through the launcher's hidden button's factory.
  std::unique_ptr<QDialog> open() {
    // The factory can be empty, and then `open` returns null. Only the launcher test checks for
    // null; the other tests dereference the result directly.
    const DialogFactory make = launcherFactory("SpectralMicroscope");
    return make ? make(doubles_->services, nullptr) : nullptr;
  }
  // Fixed arguments, so every run of every test reads the same input.
  void writeInput() { writeTone(dir_->file("in.wav"), 2, 16, 3000, 0.5f, 440.0); }

 private slots:
  // The button is looked up by object name, so it must exist even though it is hidden.
  void theLauncherButtonStaysHiddenButItsDialogExists() {
    LauncherDialog launcher(doubles_->services);
    launcher.show();
    auto* button = child<QPushButton>(&launcher, QStringLiteral("SpectralMicroscope"));
    QVERIFY(!button->isVisible() && !button->isEnabled());
    const auto dialog = open();
    QVERIFY(dialog);
    QVERIFY(qobject_cast<SpectralMicroscopeDialog*>(dialog.get()));
  }

  // With empty settings, each control shows its built-in default.
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Spectral Microscope"));
    auto* bands = child<QComboBox>(dialog.get(), QStringLiteral("Bands"));
    auto* window = child<QComboBox>(dialog.get(), QStringLiteral("Window"));
    auto* overlap = child<QComboBox>(dialog.get(), QStringLiteral("Overlap"));
    QCOMPARE(entries(window), QStringList({"RECTANGLE", "TRIANGLE", "HAMMING", "VON_HANN",
                                           "BLACKMAN", "BLACKMAN_HARRIS", "KAISER"}));
    // The engine is given `itemData`, not the visible text, so this pins the value behind the last
    // window entry and the last band entry.
    QCOMPARE(window->itemData(6).toInt(), 27);
    QCOMPARE(bands->count(), 12);
    QCOMPARE(bands->itemData(11).toInt(), 16384);
    QCOMPARE(entries(overlap), QStringList({"1", "2", "4", "8", "16", "32", "64", "128", "256"}));
    // Only overlap is editable, which is what lets a typed value such as "3", not in the list,
    // reach the run.
    QVERIFY(overlap->isEditable() && !bands->isEditable() && !window->isEditable());
    QCOMPARE(bands->currentText(), QStringLiteral("512"));
    QCOMPARE(window->currentText(), QStringLiteral("HAMMING"));
    QCOMPARE(overlap->currentText(), QStringLiteral("4"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Smearing"))->text(),
             QStringLiteral("0"));
    for (const QString& name : kUnstored)
      QCOMPARE(child<SpinEdit>(dialog.get(), name)->text(), QStringLiteral("0"));
    QVERIFY(!child<QCheckBox>(dialog.get(), QStringLiteral("Play"))->isChecked());
    // -1 means no method button is checked on opening.
    QCOMPARE(child<QButtonGroup>(dialog.get(), QStringLiteral("Method"))->checkedId(), -1);
    QCOMPARE(child<QAbstractButton>(dialog.get(), QStringLiteral("ChooseInput"))->text(),
             QStringLiteral("&Input"));
    QCOMPARE(child<QAbstractButton>(dialog.get(), QStringLiteral("ChooseOutput"))->text(),
             QStringLiteral("&Output"));
    QCOMPARE(child<QAbstractButton>(dialog.get(), QStringLiteral("Play"))->text(),
             QStringLiteral("&Play When Done"));
    QStringList methods;
    for (const char* name : {"MethodPointalistic", "MethodFill", "MethodSmear", "MethodRandomize"})
      methods << child<QAbstractButton>(dialog.get(), QString::fromLatin1(name))->text();
    QCOMPARE(methods, QStringList({"POINTALISTIC", "FILL", "SMEAR", "RANDOMIZE"}));
    // Opening the dialog must not raise any message box.
    QVERIFY(doubles_->messages.boxes.empty());
  }

  void theBandAndRandomizingValuesAreNeverStored() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    {
      const auto dialog = open();
      setText(dialog.get(), "Lower", "100");
      setText(dialog.get(), "Upper", "8000");
      setText(dialog.get(), "Odds", "50");
      setText(dialog.get(), "Variance", "-3");
      setText(dialog.get(), "Smearing", "37");
      click(dialog.get(), QStringLiteral("MethodSmear"));
      click(dialog.get(), QStringLiteral("Process"));
      // On failure, the joined message texts become the failure detail.
      QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    }
    checkSaved(kSavedKeys);
    // Smearing is stored in the profile's real-number format, not as the text that was typed.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Smearing")).toString(),
             formatProfileReal(37.0));
    const auto again = open();
    QCOMPARE(child<SpinEdit>(again.get(), QStringLiteral("Smearing"))->text(),
             QStringLiteral("37"));
    for (const QString& name : kUnstored)
      QCOMPARE(child<SpinEdit>(again.get(), name)->text(), QStringLiteral("0"));
    // The method chosen before the run is not restored either.
    QCOMPARE(child<QButtonGroup>(again.get(), QStringLiteral("Method"))->checkedId(), -1);
  }

  // "3.79e+01" is 37.9. It reads back as "37", not "38", so the display truncates to a whole
  // number instead of rounding.
  void aStoredSmearingReadsBackAsAWholePercentage() {
    doubles_->settings.WriteProfileString(kSection, QStringLiteral("Smearing"),
                                          QStringLiteral("3.79e+01"));
    const auto dialog = open();
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Smearing"))->text(),
             QStringLiteral("37"));
  }

  // Each row sets several invalid values at once; only the first check in order may fire. The
  // order shown is Lower, Upper, Odds, Variance, Smearing, Input, Output.
  void checksComeInOrder_data() {
    QTest::addColumn<QStringList>("edits");  // "name=text"
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString band = QStringLiteral("Please enter a number between 0 and 48000.");
    const QString percent = QStringLiteral("Please enter a number between 0 and 100.");
    // Lower, Upper and Smearing are all out of range here, yet both the message and the focus go
    // to Lower.
    QTest::newRow("lower first") << QStringList{"Lower=-1", "Upper=50000", "Smearing=101"} << ""
                                 << "" << band << "Lower";
    // 48000.5 is just past the inclusive upper bound of 48000.
    QTest::newRow("upper") << QStringList{"Upper=48000.5", "Odds=101"} << ""
                           << "" << band << "Upper";
    QTest::newRow("odds before smearing") << QStringList{"Odds=101", "Smearing=101"} << ""
                                          << "" << percent << "Odds";
    // Variance has no range check, only a numeric one: the next row's -1000 passes.
    QTest::newRow("variance must be a number") << QStringList{"Variance=loud"} << ""
                                               << ""
                                               << "Please enter a number."
                                               << "Variance";
    QTest::newRow("smearing") << QStringList{"Variance=-1000", "Smearing=-1"} << ""
                              << "" << percent << "Smearing";
    // Upper=48000 is accepted because the bound is inclusive. The check then reaches the empty
    // input name.
    QTest::newRow("input") << QStringList{"Upper=48000"} << ""
                           << ""
                           << "Please enter a filename for Input."
                           << "ChooseInput";
    // With an input name given and no edits, the output name is the first thing refused.
    QTest::newRow("output") << QStringList{} << "in.wav"
                            << ""
                            << "Please enter a filename for Output."
                            << "ChooseOutput";
  }
  void checksComeInOrder() {
    QFETCH(QStringList, edits);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Most rows store empty names, so the file checks are reached only after every value check
    // passes.
    storeShortNames({input, output});
    checkRefusedBeforeRun([this] { return open(); },
                          [&](QWidget* dialog) {
                            for (const QString& e : edits)
                              setText(dialog, e.section('=', 0, 0), e.section('=', 1));
                          },
                          message, focus);
  }

  void overlapsBelowOneAreRefusedBeforeTheRun_data() {
    QTest::addColumn<QString>("overlap");
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-1";
    QTest::newRow("text") << "x";
  }
  void overlapsBelowOneAreRefusedBeforeTheRun() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    // The upper bound is the largest `int`; zero, negatives and non-numbers all get this same
    // message.
    checkOverlapRefused(
        dialog.get(),
        QStringLiteral("Please enter an integer between 1 and 2147483647 for Overlap."));
  }

  // The dialog hands the engine what it shows; the band reaches it too.
  void aRunGivesTheEngineTheDialogsValues_data() {
    QTest::addColumn<QString>("bands");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<bool>("play");
    QTest::newRow("defaults") << "512"
                              << "HAMMING"
                              << "4" << false;
    // "3" is not a list entry. It can only come from typing into the editable overlap list.
    QTest::newRow("typed overlap, played") << "256"
                                           << "KAISER"
                                           << "3" << true;
    QTest::newRow("overlap 1") << "64"
                               << "RECTANGLE"
                               << "1" << false;
  }
  // The dialog's run and a direct engine call with the same values must write the same output.
  void aRunGivesTheEngineTheDialogsValues() {
    QFETCH(QString, bands);
    QFETCH(QString, window);
    QFETCH(QString, overlap);
    QFETCH(bool, play);
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    auto* bandsList = child<QComboBox>(dialog.get(), QStringLiteral("Bands"));
    // The row texts must be list entries; `findText` returns -1 for a missing one, which would
    // clear the selection.
    bandsList->setCurrentIndex(bandsList->findText(bands));
    auto* windowList = child<QComboBox>(dialog.get(), QStringLiteral("Window"));
    windowList->setCurrentIndex(windowList->findText(window));
    child<QComboBox>(dialog.get(), QStringLiteral("Overlap"))->setEditText(overlap);
    setText(dialog.get(), "Lower", "20");
    setText(dialog.get(), "Upper", "2000");
    if (play) click(dialog.get(), QStringLiteral("Play"));
    click(dialog.get(), QStringLiteral("Process"));
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    ScriptedProgress progress;
    // Upper (2000) comes before lower (20) here, matching the values typed into the dialog. The
    // constructor performs the run.
    SpectralMicroscopeEngine(dir_->file("in.wav"), dir_->file("expected.wav"), overlap.toInt(),
                             bands.toInt(), windowList->currentData().toInt(), 2000.0f, 20.0f,
                             progress);
    // Outputs are compared through `recordlessBytes`, not as raw files.
    QCOMPARE(recordlessBytes(dir_->file("out.wav")), recordlessBytes(dir_->file("expected.wav")));
    // Overlap is stored as the typed text, for example "3".
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Overlap")).toString(), overlap);
    // The player starts only when Play was checked, and then only with the output file.
    QCOMPARE(doubles_->player.started, play ? QStringList{file("out.wav")} : QStringList{});
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced a unhandled error."));
  }

  void anOutputThatIsTheInputIsRefused() {
    writeInput();
    // "./in.wav" differs from "in.wav" as text but names the same file, so it must still be
    // refused.
    storeFiles(file("in.wav"), file("./in.wav"));
    const auto dialog = open();
    checkOverwriteRefused(dialog.get());
  }

  void filesAreChosenAndPlayed() {
    const auto dialog = open();
    // Each entry gives a file key, the chooser title, whether the chooser opens or saves, and the
    // path it returns.
    checkChoosersAndPlayers(
        dialog.get(), {{"Input", "Choose File for Input", ChooserKind::Open, "/snd/in/x.wav"},
                       {"Output", "Choose an Output File", ChooserKind::Save, "/snd/out/y.wav"}});
  }
};

QTEST_MAIN(SpectralMicroscopeDialogTest)
#include "SpectralMicroscopeDialogTest.moc"
