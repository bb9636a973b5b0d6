/*
 * Tests for the Decimate dialog, built on DialogFixture with the "Decimate" settings section and
 * the Input and Output file keys. Each test opens a fresh dialog through open() on the fixture's
 * doubles. It drives controls by object name with click, child and widget, then reads back the
 * doubles' message boxes, settings writes and player starts, or the files on disk. The run tests
 * build the same parameters by hand, run DecimateEngine directly and compare the two outputs.
 * Slots ending in _data give QTest the rows for the slot of the same name.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "WavBuilder.h"
#include "effects/decimate/DecimateDialog.h"
#include "effects/decimate/DecimateEngine.h"
#include "effects/decimate/DecimateSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {"Play",          "BitReduction", "nBits",    "Justify",
                                "JustifyMode",   "Downsample",   "Filter1",  "FilterMode1",
                                "Filter2",       "FilterMode2",  "Input",    "InputFull",
                                "Output",        "OutputFull",   "TargetSR", "FilterCutoff1",
                                "FilterCutoff2", "Gain1",        "Gain2"};

// The section the fixture is given and the one every settings read-back below uses; a typed value
// saved here is what aTypedRateShowsAsTypedWhenTheDialogOpensAgain plants before opening.
const QString kSection = QStringLiteral("Decimate");
// The five checkable buttons that gate the other controls; all start unchecked, and each one
// enables only its own controls (see eachToggleEnablesItsControls_data).
const QStringList kToggles = {"BitReduction", "Justify", "Filter1", "Downsample", "Filter2"};

}  // namespace

// The two keys passed to the fixture are in the same Input, Output order that storeFiles and
// storeShortNames take their arguments in below.
class DecimateDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // Only the section name and the two file keys are set here; each slot sets up its own files and
  // settings before opening.
  DecimateDialogTest() : DialogFixture(kSection, {"Input", "Output"}) {}

 private:
  // A new dialog on each call, so anything staged on the doubles before the call (settings,
  // chooser results, progress) is what that dialog sees.
  std::unique_ptr<DecimateDialog> open() {
    return std::make_unique<DecimateDialog>(doubles_->services);
  }
  // 8820 is the length that aCancelledRunSavesAndPlaysWhenAsked checks its cut-short output
  // against.
  void writeInput() { writeTone(dir_->file("in.wav"), 2, 16, 8820, 0.6f, 330.0); }

 private slots:
  // With no saved settings: toggles off, their ten controls disabled, the gains, file buttons,
  // Process and Done enabled, and the listed defaults shown.
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Decimate"));
    for (const QString& name : kToggles) {
      auto* toggle = child<QPushButton>(dialog.get(), name);
      QVERIFY2(toggle && toggle->isCheckable() && !toggle->isChecked(), qPrintable(name));
    }
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("nBits"))->text(), QStringLiteral("32"));
    QCOMPARE(child<QButtonGroup>(dialog.get(), QStringLiteral("JustifyMode"))->checkedId(), 0);
    QVERIFY(child<QPushButton>(dialog.get(), QStringLiteral("JustifyPositive"))->isChecked());
    QVERIFY(child<QPushButton>(dialog.get(), QStringLiteral("FilterMode1LPF"))->isChecked());
    QVERIFY(child<QPushButton>(dialog.get(), QStringLiteral("FilterMode2LPF"))->isChecked());
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("TargetSR"))->currentText(),
             QStringLiteral("44100"));
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("FilterCutoff1"))->currentText(),
             QStringLiteral("22050"));
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("FilterCutoff2"))->currentText(),
             QStringLiteral("22050"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Gain1"))->text(), QStringLiteral("0"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Gain2"))->text(), QStringLiteral("0"));
    QVERIFY(!child<QCheckBox>(dialog.get(), QStringLiteral("Play"))->isChecked());
    // These ten controls belong to the five toggles, so with every toggle off none of them takes
    // input.
    for (const char* name :
         {"nBits", "JustifyPositive", "JustifyNegative", "FilterMode1HPF", "FilterMode1LPF",
          "FilterCutoff1", "FilterMode2HPF", "FilterMode2LPF", "FilterCutoff2", "TargetSR"})
      QVERIFY2(!widget(dialog.get(), QString::fromLatin1(name))->isEnabled(), name);
    // The gains belong to no toggle and stay enabled in every state these tests reach.
    for (const char* name : {"Gain1", "Gain2", "ChooseInput", "ChooseOutput", "Process", "Done"})
      QVERIFY2(widget(dialog.get(), QString::fromLatin1(name))->isEnabled(), name);

    QStringList cutoffs, targets;
    auto* cutoff = child<QComboBox>(dialog.get(), QStringLiteral("FilterCutoff1"));
    for (int i = 0; i < cutoff->count(); ++i) cutoffs << cutoff->itemText(i);
    auto* target = child<QComboBox>(dialog.get(), QStringLiteral("TargetSR"));
    for (int i = 0; i < target->count(); ++i) targets << target->itemText(i);
    // The cutoff lists hold these twelve rates, and the target list holds the same twelve after
    // 44100. Both lists are editable, so a rate not in the list can be typed (see the "typed rate"
    // row).
    const QStringList twelve = {"32075", "32000", "22050", "16000", "11025", "8000",
                                "6000",  "4000",  "3000",  "2000",  "1000",  "500"};
    QCOMPARE(cutoffs, twelve);
    QCOMPARE(targets, QStringList{"44100"} + twelve);
    QVERIFY(cutoff->isEditable() && target->isEditable());
    auto* bits = child<SpinEdit>(dialog.get(), QStringLiteral("nBits"));
    // The bit count is limited to 1..32 and the gains to -120..120; checksComeInOrder_data tests
    // the same bounds through its messages.
    QCOMPARE(bits->spinMinimum(), 1);
    QCOMPARE(bits->spinMaximum(), 32);
    auto* gain = child<SpinEdit>(dialog.get(), QStringLiteral("Gain2"));
    QCOMPARE(gain->spinMinimum(), -120);
    QCOMPARE(gain->spinMaximum(), 120);
    QVERIFY(doubles_->messages.boxes.empty());
  }

  // A "&" in a button's text marks its keyboard mnemonic, so "P&re-Filter" uses Alt+R.
  void controlTexts_data() {
    addButtonTextRows({{"ChooseInput", "&Input"},
                       {"ChooseOutput", "&Output"},
                       {"BitReduction", "&Bit Reduction"},
                       {"Justify", "&Justify"},
                       {"Filter1", "P&re-Filter"},
                       {"Downsample", "&Downsample"},
                       {"Filter2", "Po&st-Filter"},
                       {"JustifyPositive", "Positive"},
                       {"JustifyNegative", "Negative"},
                       {"FilterMode1HPF", "HPF"},
                       {"FilterMode2LPF", "LPF"},
                       {"Play", "&Play When Done"}});
  }
  void controlTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  // Each row names one toggle and the only controls it may enable; pre- and post-filter each
  // enable two radio buttons and a cutoff.
  void eachToggleEnablesItsControls_data() {
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<QStringList>("controls");
    QTest::newRow("bit reduction") << "BitReduction" << QStringList{"nBits"};
    QTest::newRow("justify") << "Justify" << QStringList{"JustifyPositive", "JustifyNegative"};
    QTest::newRow("pre-filter") << "Filter1"
                                << QStringList{"FilterMode1HPF", "FilterMode1LPF", "FilterCutoff1"};
    QTest::newRow("downsample") << "Downsample" << QStringList{"TargetSR"};
    QTest::newRow("post-filter") << "Filter2"
                                 << QStringList{"FilterMode2HPF", "FilterMode2LPF",
                                                "FilterCutoff2"};
  }
  // One click enables exactly the row's controls and leaves the other toggles' controls disabled;
  // a second click disables them all again, and the gains stay enabled throughout.
  void eachToggleEnablesItsControls() {
    QFETCH(QString, toggle);
    QFETCH(QStringList, controls);
    const QStringList all = {
        "nBits",         "JustifyPositive", "JustifyNegative", "FilterMode1HPF", "FilterMode1LPF",
        "FilterCutoff1", "FilterMode2HPF",  "FilterMode2LPF",  "FilterCutoff2",  "TargetSR"};
    const auto dialog = open();
    click(dialog.get(), toggle);
    for (const QString& name : all)
      QCOMPARE(widget(dialog.get(), name)->isEnabled(), controls.contains(name));
    click(dialog.get(), toggle);
    for (const QString& name : all) QVERIFY(!widget(dialog.get(), name)->isEnabled());
    for (const char* name : {"Gain1", "Gain2"}) QVERIFY(widget(dialog.get(), name)->isEnabled());
  }

  // A bad value in an enabled edit stops the next toggle from acting. With 40 bits (above the
  // maximum of 32), clicking Justify shows the range message, leaves Justify's radios disabled and
  // puts the focus back on nBits.
  void aBadBitCountStopsTheEnableRules() {
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("BitReduction"));
    child<SpinEdit>(dialog.get(), QStringLiteral("nBits"))->setText(QStringLiteral("40"));
    click(dialog.get(), QStringLiteral("Justify"));
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Please enter an integer between 1 and 32.")});
    QVERIFY(!widget(dialog.get(), QStringLiteral("JustifyPositive"))->isEnabled());
    QVERIFY(widget(dialog.get(), QStringLiteral("nBits"))->isEnabled());
    QCOMPARE(dialog->focusWidget(), widget(dialog.get(), QStringLiteral("nBits")));
  }

  // The rows show the order of the checks: bits, then Gain1, then Gain2, then Input, then Output.
  // Each row breaks its own field and every later one, so only the first failure is reported.
  void checksComeInOrder_data() {
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("gain1");
    QTest::addColumn<QString>("gain2");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    const QString gains = QStringLiteral("Please enter a number between -120 and 120.");
    QTest::newRow("bits first") << "0"
                                << "121"
                                << "-121"
                                << ""
                                << ""
                                << "Please enter an integer between 1 and 32."
                                << "nBits";
    QTest::newRow("bits not a number") << "many"
                                       << "0"
                                       << "0"
                                       << ""
                                       << ""
                                       << "Please enter an integer."
                                       << "nBits";
    // Both gains are out of range here, but Gain1 is checked first, so the focus goes to Gain1.
    QTest::newRow("gain 1") << "8"
                            << "121"
                            << "-121"
                            << ""
                            << "" << gains << "Gain1";
    // Gain1 at -120 passes, which shows the bound is inclusive; Gain2 at -121 is then the first
    // failure.
    QTest::newRow("gain 2") << "8"
                            << "-120"
                            << "-121"
                            << ""
                            << "" << gains << "Gain2";
    // All values are valid and no input file is named, so the file checks are reached.
    QTest::newRow("input") << "8"
                           << "0"
                           << "0"
                           << ""
                           << ""
                           << "Please enter a filename for Input."
                           << "ChooseInput";
    QTest::newRow("output") << "8"
                            << "0"
                            << "0"
                            << "in.wav"
                            << ""
                            << "Please enter a filename for Output."
                            << "ChooseOutput";
  }
  void checksComeInOrder() {
    QFETCH(QString, bits);
    QFETCH(QString, gain1);
    QFETCH(QString, gain2);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // An empty string leaves that file unnamed, which is what the last two rows rely on.
    storeShortNames({input, output});
    checkRefusedBeforeRun(
        [this] { return open(); },
        [&](QWidget* dialog) {
          click(dialog, QStringLiteral("BitReduction"));  // a disabled edit takes no focus
          child<SpinEdit>(dialog, QStringLiteral("nBits"))->setText(bits);
          child<SpinEdit>(dialog, QStringLiteral("Gain1"))->setText(gain1);
          child<SpinEdit>(dialog, QStringLiteral("Gain2"))->setText(gain2);
        },
        message, focus);
  }

  // The dialog hands the engine what it shows: its output is the engine's own
  // output for the same values.
  void aRunGivesTheEngineTheDialogsValues_data() {
    QTest::addColumn<QStringList>("toggles");
    QTest::addColumn<QStringList>("radios");
    QTest::addColumn<QString>("bits");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("cutoff1");
    QTest::addColumn<QString>("cutoff2");
    QTest::addColumn<QString>("gain1");
    QTest::addColumn<QString>("gain2");
    // Every toggle is off, so the run must still succeed with the default values in each field.
    QTest::newRow("all off") << QStringList{} << QStringList{} << "32"
                             << "44100"
                             << "22050"
                             << "22050"
                             << "0"
                             << "0";
    // The fractional gain 2.5 checks that the gains pass through as real numbers and not as
    // integers.
    QTest::newRow("crushed and held")
        << QStringList{"BitReduction", "Downsample"} << QStringList{} << "4"
        << "8000"
        << "22050"
        << "22050"
        << "-3"
        << "2.5";
    QTest::newRow("justified and filtered")
        << QStringList{"Justify", "Filter1", "Filter2"}
        << QStringList{"JustifyNegative", "FilterMode1HPF"} << "32"
        << "44100"
        << "200"
        << "3000"
        << "0"
        << "0";
    // "7777.5" is in neither list and "1234 Hz" has unit text. The expected values go through
    // textToNumber on the same strings, so the dialog must read them the same way for the outputs
    // to match.
    QTest::newRow("typed rate") << QStringList{"Downsample", "Filter2"} << QStringList{} << "32"
                                << "7777.5"
                                << "22050"
                                << "1234 Hz"
                                << "0"
                                << "0";
  }
  void aRunGivesTheEngineTheDialogsValues() {
    QFETCH(QStringList, toggles);
    QFETCH(QStringList, radios);
    QFETCH(QString, bits);
    QFETCH(QString, target);
    QFETCH(QString, cutoff1);
    QFETCH(QString, cutoff2);
    QFETCH(QString, gain1);
    QFETCH(QString, gain2);
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    for (const QString& name : toggles) click(dialog.get(), name);
    for (const QString& name : radios) click(dialog.get(), name);
    child<SpinEdit>(dialog.get(), QStringLiteral("nBits"))->setText(bits);
    child<QComboBox>(dialog.get(), QStringLiteral("TargetSR"))->setEditText(target);
    child<QComboBox>(dialog.get(), QStringLiteral("FilterCutoff1"))->setEditText(cutoff1);
    child<QComboBox>(dialog.get(), QStringLiteral("FilterCutoff2"))->setEditText(cutoff2);
    child<SpinEdit>(dialog.get(), QStringLiteral("Gain1"))->setText(gain1);
    child<SpinEdit>(dialog.get(), QStringLiteral("Gain2"))->setText(gain2);
    click(dialog.get(), QStringLiteral("Process"));
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));

    // The expected output goes to expected.wav next to the dialog's out.wav, from parameters taken
    // only from the row's values.
    DecimateParams params;
    params.input = dir_->file("in.wav");
    params.output = dir_->file("expected.wav");
    params.bitReduction = toggles.contains("BitReduction");
    params.nBits = bits.toInt();
    params.justify = toggles.contains("Justify");
    // With no radio named, the dialog's default, Positive, is expected.
    params.justifyMode = radios.contains("JustifyNegative") ? kJustifyNegative : kJustifyPositive;
    params.downsample = toggles.contains("Downsample");
    params.targetSR = static_cast<float>(textToNumber(target.toStdString()));
    params.filter1 = toggles.contains("Filter1");
    // 0 stands for HPF and 1 for LPF. Filter mode 2 is always 1 because no row clicks
    // FilterMode2HPF, so the default LPF stays checked.
    params.filterMode1 = radios.contains("FilterMode1HPF") ? 0 : 1;
    params.filterCutoff1 = static_cast<float>(textToNumber(cutoff1.toStdString()));
    params.filter2 = toggles.contains("Filter2");
    params.filterMode2 = 1;
    params.filterCutoff2 = static_cast<float>(textToNumber(cutoff2.toStdString()));
    params.gain1 = gain1.toFloat();
    params.gain2 = gain2.toFloat();
    ScriptedProgress progress;
    DecimateEngine(params, progress);
    // The two files come from separate runs, so they are compared through recordlessBytes and not
    // byte for byte.
    QCOMPARE(recordlessBytes(dir_->file("out.wav")), recordlessBytes(dir_->file("expected.wav")));

    // Saved in table order; the combo boxes keep exactly what was typed.
    checkSaved(kSavedKeys);
    // The combo boxes save the raw typed text ("1234 Hz" stays "1234 Hz"). Gain1 is saved as
    // formatProfileReal of its number, so "-3" is compared in that format.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("TargetSR")).toString(), target);
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("FilterCutoff2")).toString(),
             cutoff2);
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Gain1")).toString(),
             formatProfileReal(gain1.toDouble()));
  }

  void aTypedRateShowsAsTypedWhenTheDialogOpensAgain() {
    // The setting is planted before open(), so the new dialog shows it without any run happening
    // first.
    doubles_->settings.WriteProfileString(kSection, QStringLiteral("TargetSR"),
                                          QStringLiteral("8"));
    const auto dialog = open();
    // "8" is the beginning of "8000", but what was typed is what shows.
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("TargetSR"))->currentText(),
             QStringLiteral("8"));
  }

  // A rate that textToNumber cannot read fails before anything is written: one message, no output
  // file and no settings writes.
  void aRateThatIsNotANumberFailsTheRun() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("Downsample"));
    child<QComboBox>(dialog.get(), QStringLiteral("TargetSR"))->setEditText(QStringLiteral("fast"));
    click(dialog.get(), QStringLiteral("Process"));
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("The downsample rate must be a number above 0.")});
    QVERIFY(!std::filesystem::exists(dir_->file("out.wav")));
    QVERIFY(doubles_->settings.writes.empty());
  }

  // The catch-all text is checked through the fixture's helper, on a dialog whose input and output
  // are both valid.
  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    const auto dialog = open();
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced an unhandled error."));
  }

  // A cancelled run still counts as done. There is no message, the output is shorter than the
  // 8820-long input, the settings are saved in full, and because Play was checked the player is
  // started on the output.
  void aCancelledRunSavesAndPlaysWhenAsked() {
    writeInput();
    storeFiles(file("in.wav"), file("out.wav"));
    useProgress<ScriptedProgress>(3, true);
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("Play"));
    click(dialog.get(), QStringLiteral("Process"));
    QVERIFY(doubles_->messages.boxes.empty());
    QVERIFY(readSound(dir_->file("out.wav")).frames() < 8820);
    checkSaved(kSavedKeys);
    QCOMPARE(doubles_->player.started, QStringList{file("out.wav")});
  }

  void anOutputThatIsTheInputIsRefused() {
    writeInput();
    // "./in.wav" names the input file by a different text. The refusal must see through the
    // spelling, and its message gives the output as typed first and the input second.
    storeFiles(file("in.wav"), file("./in.wav"));
    const auto dialog = open();
    checkOverwriteRefused(dialog.get());
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Refusing to write %1: it is the same file as %2.")
                             .arg(file("./in.wav"), file("in.wav"))});
  }

  // Input opens a chooser of kind Open and Output one of kind Save, each with its own title.
  void filesAreChosenAndPlayed() {
    const auto dialog = open();
    checkChoosersAndPlayers(
        dialog.get(), {{"Input", "Choose File for Input", ChooserKind::Open, "/snd/in/x.wav"},
                       {"Output", "Choose File for Output", ChooserKind::Save, "/snd/out/y.wav"}});
  }
};

QTEST_MAIN(DecimateDialogTest)
#include "DecimateDialogTest.moc"
