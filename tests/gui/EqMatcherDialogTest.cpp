/*
 * Tests drive the EQ Matcher dialog through DialogFixture: each one stores settings and file
 * names, opens a fresh dialog on the test doubles' services, works its controls by object name,
 * and then reads the recorded messages, settings writes, chooser calls and player starts, as well
 * as the sound files in the test folder. Real runs work on two short tones written by writeInputs,
 * and the frame counts of their outputs show how the bands and overlap were taken. Save Curve is
 * compared byte for byte with the output of the kex command line given the same values. The last
 * test walks the tab order with and without normalizing.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>
#include <string>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "WavBuilder.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {"Play",      "Smear",   "ModelGate",  "SourceGate",
                                "Norm",      "Input",   "InputFull",  "Model",
                                "ModelFull", "Output",  "OutputFull", "Window",
                                "Bands",     "Overlap", "Strength",   "StrengthAmount"};

// The settings section; the fixture stores into it, and the tests read saved values back from it.
const QString kSection = QStringLiteral("EQMatcher");

}  // namespace

class EqMatcherDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // The three file row names go to the fixture in Model, Input, Output order, and the system
  // temporary folder is placed in the test folder, where the temp-file checks look.
  EqMatcherDialogTest()
      : DialogFixture(kSection, {"Model", "Input", "Output"}, SystemTemp::InTestFolder) {}

 private:
  // Not shown, unlike the probe's opener; each call builds a new dialog from the stored settings.
  std::unique_ptr<EqMatcherDialog> open() {
    return std::make_unique<EqMatcherDialog>(doubles_->services);
  }
  void writeInputs() {
    // Both tones run 4410 frames, the length the frame-count tests build on: the next multiple of
    // 512 above it is 4608.
    writeTone(dir_->file("model.wav"), 1, 16, 4410, 0.5f, 1000.0);
    writeTone(dir_->file("in.wav"), 1, 16, 4410, 0.25f, 441.0);
  }
  static void setOverlap(QWidget* dialog, const QString& text) {
    // Types into the editable combo instead of picking an entry, so texts like "3 frames" or
    // "many" reach the checks as typed.
    child<QComboBox>(dialog, QStringLiteral("Overlap"))->setEditText(text);
  }

 private slots:
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("EQ Matcher"));
    const std::pair<const char*, const char*> numbers[] = {{"Smear", "80"},
                                                           {"ModelGate", "-120"},
                                                           {"SourceGate", "-120"},
                                                           {"Strength", "0"},
                                                           {"StrengthAmount", "100"}};
    // Defaults as shown text: Smear 80, both gates -120, Strength 0, StrengthAmount 100.
    for (const auto& [name, text] : numbers)
      QCOMPARE(child<SpinEdit>(dialog.get(), QString::fromLatin1(name))->text(),
               QString::fromLatin1(text));
    const std::tuple<const char*, int, int> spins[] = {{"Smear", 0, 100},
                                                       {"ModelGate", -120, 0},
                                                       {"SourceGate", -120, 0},
                                                       {"Strength", -120, 120},
                                                       {"StrengthAmount", 0, 100}};
    // Spin bounds per control; they match the ranges in the refusal messages, e.g. Strength -120
    // to 120.
    for (const auto& [name, low, high] : spins) {
      auto* edit = child<SpinEdit>(dialog.get(), QString::fromLatin1(name));
      QCOMPARE(edit->spinMinimum(), low);
      QCOMPARE(edit->spinMaximum(), high);
    }
    // 32-bit Normalize is a checkable push button that starts checked, which is also why
    // Preferences starts enabled.
    QVERIFY(child<QPushButton>(dialog.get(), QStringLiteral("Norm"))->isChecked());
    QVERIFY(!child<QCheckBox>(dialog.get(), QStringLiteral("Play"))->isChecked());
    QVERIFY(child<QToolButton>(dialog.get(), QStringLiteral("Preferences"))->isEnabled());

    checkAnalysisLists(dialog.get());
    // Opening for the first time shows no message and writes no setting.
    QVERIFY(doubles_->messages.boxes.empty());
    QVERIFY(doubles_->settings.writes.empty());
  }

  void controlTexts_data() {
    addButtonTextRows({{"ChooseModel", "&Model"},
                       {"ChooseInput", "&Input"},
                       {"ChooseOutput", "&Output"},
                       {"Norm", "32-bit Normalize"},
                       {"Play", "&Play When Done"},
                       {"Process", "PROCESS"},
                       {"Done", "DONE"}});
  }
  void controlTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  void thePreferencesButtonFollowsNormalize() {
    const auto dialog = open();
    auto* preferences = child<QToolButton>(dialog.get(), QStringLiteral("Preferences"));
    // Preferences follows Norm: one click disables it, and a second click enables it again.
    click(dialog.get(), "Norm");
    QVERIFY(!preferences->isEnabled());
    click(dialog.get(), "Norm");
    QVERIFY(preferences->isEnabled());
  }

  void storedListTextsArePrefixes() {
    store("Window", QStringLiteral("black"));
    store("Bands", QStringLiteral("10"));
    store("Overlap", QStringLiteral("3"));
    const auto dialog = open();
    // A stored text picks the first entry it begins, ignoring case: "black" shows BLACKMAN and
    // "10" shows 1024.
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("Window"))->currentText(),
             QStringLiteral("BLACKMAN"));
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("Bands"))->currentText(),
             QStringLiteral("1024"));
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("Overlap"))->currentText(),
             QStringLiteral("3"));
    // A text that begins no entry shows the default.
    store("Window", QStringLiteral("GAUSS"));
    const auto again = open();
    QCOMPARE(child<QComboBox>(again.get(), QStringLiteral("Window"))->currentText(),
             QStringLiteral("HAMMING"));
  }

  void checksBeforeTheRunComeInOrder_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Each row fills every earlier field, so only the next check can fail: Model, then Input, then
    // Output, then Overlap.
    QTest::newRow("model first") << ""
                                 << ""
                                 << ""
                                 << "0"
                                 << "Please enter a filename for Model."
                                 << "ChooseModel";
    QTest::newRow("input") << "m.wav"
                           << ""
                           << ""
                           << "0"
                           << "Please enter a filename for Input."
                           << "ChooseInput";
    QTest::newRow("output") << "m.wav"
                            << "i.wav"
                            << ""
                            << "0"
                            << "Please enter a filename for Output."
                            << "ChooseOutput";
    // Four overlap texts share one refusal: zero, a negative number, a text with no leading
    // number, and an empty text.
    for (const char* overlap : {"0", "-4", "many", ""})
      QTest::newRow(qPrintable(QStringLiteral("overlap '%1'").arg(overlap)))
          << "m.wav"
          << "i.wav"
          << "o.wav" << overlap << "The overlap must be at least 1."
          << "Overlap";
  }
  void checksBeforeTheRunComeInOrder() {
    QFETCH(QString, model);
    QFETCH(QString, input);
    QFETCH(QString, output);
    QFETCH(QString, overlap);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    storeShortNames({model, input, output});
    // The helper gets an opener and a step that types the row's overlap before PROCESS is pressed.
    checkRefusedBeforeRun([this] { return open(); },
                          [&](QWidget* dialog) { setOverlap(dialog, overlap); }, message, focus);
  }

  void aRangeFailureRunsNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("smear") << "Smear"
                           << "101"
                           << "Please enter an integer between 0 and 100.";
    // Integer controls refuse a fraction with a message that gives no range; real controls such as
    // Strength state their range instead.
    QTest::newRow("smear not whole") << "Smear"
                                     << "50.5"
                                     << "Please enter an integer.";
    QTest::newRow("model gate") << "ModelGate"
                                << "1"
                                << "Please enter an integer between -120 and 0.";
    QTest::newRow("input gate") << "SourceGate"
                                << "-121"
                                << "Please enter an integer between -120 and 0.";
    QTest::newRow("gain") << "Strength"
                          << "120.5"
                          << "Please enter a number between -120 and 120.";
    QTest::newRow("strength") << "StrengthAmount"
                              << "100.5"
                              << "Please enter a number between 0 and 100.";
    QTest::newRow("strength negative") << "StrengthAmount"
                                       << "-1"
                                       << "Please enter a number between 0 and 100.";
  }
  void aRangeFailureRunsNothing() {
    // Real inputs and all three paths are present, so the refusal comes from the typed number
    // alone.
    writeInputs();
    storeFiles(file("model.wav"), file("in.wav"), file("out.wav"));
    checkRangeRefused([this] { return open(); });
  }

  void theFirstBadRangeIsNamed() {
    const auto dialog = open();
    // Two values are out of range, yet only one message shows, and it is the SourceGate one.
    setText(dialog.get(), "StrengthAmount", QStringLiteral("200"));
    setText(dialog.get(), "SourceGate", QStringLiteral("5"));
    process(dialog.get());
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Please enter an integer between -120 and 0.")});
  }

  // T = 4608 (the multiple of 512 above 4410); the output holds T + 2N - 2 (N / overlap).
  void theOverlapIsTheTextsLeadingNumber_data() {
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<int>("frames");
    // With bands 512 by default, an overlap of 3 gives 512 / 3 = 170, so 4608 + 1024 - 340 = 5292
    // frames; an overlap of 8 gives 64, so 4608 + 1024 - 128 = 5504.
    QTest::newRow("typed 3") << "3" << 4608 + 1024 - 2 * 170;
    QTest::newRow("typed 3 with words") << "3 frames" << 4608 + 1024 - 2 * 170;
    QTest::newRow("listed 8") << "8" << 4608 + 1024 - 2 * 64;
  }
  void theOverlapIsTheTextsLeadingNumber() {
    QFETCH(QString, overlap);
    QFETCH(int, frames);
    writeInputs();
    // Normalize off writes at 16 bits, so the only messages allowed are clip counts.
    store("Norm", 0);
    storeFiles(file("model.wav"), file("in.wav"), file("out.wav"));
    const auto dialog = open();
    setOverlap(dialog.get(), overlap);
    process(dialog.get());
    // A run that clamps samples at 16 bits says how many; nothing else may show.
    for (const QString& text : doubles_->messages.texts())
      QVERIFY2(
          QRegularExpression(QStringLiteral("^[0-9]+ samples? clipped$")).match(text).hasMatch(),
          qPrintable(text));
    QCOMPARE(static_cast<int>(readSound(dir_->file("out.wav")).frames()), frames);
    // The overlap is saved exactly as typed, so "3 frames" is stored with its words.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Overlap")).toString(), overlap);
  }

  // `Strength` is the gain in dB: 3 dB is a factor 10^0.3 on the same result.
  // `StrengthAmount` 0 leaves the input's balance alone, so both runs compare.
  void strengthHoldsTheGainAndStrengthAmountThePercentage() {
    writeInputs();
    store("Norm", 0);
    // StrengthAmount "0." shows as "0", and Strength stored in saved form "3.000000e+00" shows as
    // "3".
    store("StrengthAmount", QStringLiteral("0."));
    storeFiles(file("model.wav"), file("in.wav"), file("plain.wav"));
    {
      const auto dialog = open();
      process(dialog.get());
    }
    storeFiles(file("model.wav"), file("in.wav"), file("louder.wav"));
    store("Strength", QStringLiteral("3.000000e+00"));
    {
      const auto dialog = open();
      QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Strength"))->text(),
               QStringLiteral("3"));
      QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("StrengthAmount"))->text(),
               QStringLiteral("0"));
      process(dialog.get());
    }
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const float plain = largestMagnitude(readSound(dir_->file("plain.wav")));
    const float louder = largestMagnitude(readSound(dir_->file("louder.wav")));
    // The bounds keep both peaks away from silence and from full scale, so the ratio reflects the
    // gain rather than clipping.
    QVERIFY(plain > 0.01f && louder < 0.99f);
    // 3 dB is a factor of 10^0.3, about 1.995; the peak ratio must fall within 0.01 of it.
    QVERIFY2(std::abs(louder / plain - std::pow(10.0f, 0.3f)) < 0.01f,
             qPrintable(QString::number(louder / plain)));
  }

  void aNormalizedRunWritesTheOutputAndSavesTheSectionInOrder() {
    writeInputs();
    storeFiles(file("model.wav"), file("in.wav"), file("out.wav"));
    const auto dialog = open();
    setText(dialog.get(), "Strength", QStringLiteral("-6.5"));
    setText(dialog.get(), "StrengthAmount", QStringLiteral("50"));
    auto* bands = child<QComboBox>(dialog.get(), QStringLiteral("Bands"));
    bands->setCurrentIndex(bands->findText(QStringLiteral("256")));
    leaveATempFileBehind();
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const Sound out = readSound(dir_->file("out.wav"));
    QCOMPARE(out.bits, 16);
    // T = 4608 (18 × 256), then 2N - 2 (N / 4).
    QCOMPARE(static_cast<int>(out.frames()), 4608 + 512 - 128);
    // Normalizing brings the peak to within 2e-3 of full scale.
    QVERIFY(std::abs(largestMagnitude(out) - 1.0f) < 2e-3f);
    checkTheLeftTempFileIsKept();

    checkSaved(kSavedKeys);
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Strength")).toString(),
             QStringLiteral("-6.500000e+00"));
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("StrengthAmount")).toString(),
             QStringLiteral("5.000000e+01"));
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Bands")).toString(),
             QStringLiteral("256"));
    // Play was never stored as ticked, so nothing plays.
    QVERIFY(doubles_->player.started.isEmpty());
  }

  void aFailedNormalizingRunLeavesNoTempFile_data() { addRunFailureRows(); }
  void aFailedNormalizingRunLeavesNoTempFile() {
    writeInputs();
    // The output lies in a folder that does not exist, so the run fails only when it comes to
    // write.
    storeFiles(file("model.wav"), file("in.wav"), file("missing/out.wav"));
    const auto dialog = open();
    checkFailedRunLeavesNoTemp(dialog.get());
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInputs();
    storeFiles(file("model.wav"), file("in.wav"), file("out.wav"));
    const auto dialog = open();
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced a unhandled error."));
  }

  void aCancelDuringTheAnalysisWritesNothingYetSavesAndPlays() {
    writeInputs();
    store("Play", 1);
    storeFiles(file("model.wav"), file("in.wav"), file("out.wav"));
    // The scripted progress ends the run during analysis; no output and no temp file may exist,
    // yet the section is saved and the output path is still handed to the player.
    useProgress<ScriptedProgress>(1, true);
    const auto dialog = open();
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    QVERIFY(!exists("out.wav"));
    QVERIFY(!exists("kex-temp.wav"));
    checkSaved(kSavedKeys);
    QCOMPARE(doubles_->player.started, QStringList{file("out.wav")});
  }

  void choosersAndPlayButtonsUseTheirFiles() {
    const auto dialog = open();
    checkChoosersAndPlayers(dialog.get(),
                            {{"Model", "Choose File for Model", ChooserKind::Open, "/snd/m.wav"},
                             {"Input", "Choose File for Input", ChooserKind::Open, "/snd/i.wav"},
                             {"Output", "Choose an Output File", ChooserKind::Save, "/snd/o.wav"}});
  }
  // Save Curve… writes what `kex eqmatch --curve-out` writes with the same
  // values; the output file is not needed, and nothing is saved or played.
  void saveCurveWritesTheCommandsCurve() {
    writeInputs();
    store("Play", 1);
    storeFiles(file("model.wav"), file("in.wav"), QString());
    int runs = 0;
    countRuns(runs);
    // The chooser is scripted to return curve.wav; its start path is the input's name with
    // "-curve" added, here in-curve.wav.
    doubles_->choosers.results = {file("curve.wav")};
    const auto dialog = open();
    setText(dialog.get(), "Strength", QStringLiteral("3"));
    setText(dialog.get(), "Smear", QStringLiteral("40"));
    auto* bands = child<QComboBox>(dialog.get(), QStringLiteral("Bands"));
    bands->setCurrentIndex(bands->findText(QStringLiteral("256")));
    click(dialog.get(), "SaveCurve");
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    QCOMPARE(runs, 1);
    QCOMPARE(static_cast<int>(doubles_->choosers.calls.size()), 1);
    QCOMPARE(doubles_->choosers.calls[0].kind, ChooserKind::Save);
    QCOMPARE(doubles_->choosers.calls[0].title, QStringLiteral("Save the EQ Curve"));
    QCOMPARE(doubles_->choosers.calls[0].startPath, file("in-curve.wav"));

    const std::string expected = dir_->file("expected.wav");
    std::string errorText;
    // The command must exit with 0 when run with the same bands, gain and smear; errorText
    // receives its error output.
    QCOMPARE(runCommand(shellQuote(KEX_BINARY) + " eqmatch -q --model " +
                            shellQuote(dir_->file("model.wav")) + " --input " +
                            shellQuote(dir_->file("in.wav")) + " --output " +
                            shellQuote(dir_->file("out.wav")) +
                            " --bands 256 --gain 3 --smear 40 --curve-out " + shellQuote(expected),
                        &errorText),
             0);
    QVERIFY(fileBytes(dir_->file("curve.wav")) == fileBytes(expected));
    // The curve holds as many frames as there are bands, here 256.
    QCOMPARE(readSound(dir_->file("curve.wav")).frames(), int64_t{256});
    // Even with Play stored as ticked, Save Curve saves no setting and plays nothing.
    QVERIFY(doubles_->settings.writes.empty());
    QVERIFY(doubles_->player.started.isEmpty());
  }

  void saveCurveChecksLikeProcess_data() {
    QTest::addColumn<QStringList>("names");  // model, input, output shown
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // The output name is optional here: the overlap row has none and is still refused only for its
    // overlap.
    QTest::newRow("no model, no input") << QStringList{"", "", "out.wav"} << "4"
                                        << "Please enter a filename for Model."
                                        << "ChooseModel";
    QTest::newRow("no input") << QStringList{"model.wav", "", ""} << "4"
                              << "Please enter a filename for Input."
                              << "ChooseInput";
    QTest::newRow("overlap 0") << QStringList{"model.wav", "in.wav", ""} << "0"
                               << "The overlap must be at least 1."
                               << "Overlap";
  }
  void saveCurveChecksLikeProcess() {
    QFETCH(QStringList, names);
    QFETCH(QString, overlap);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    writeInputs();
    storeShortNames(names);
    int runs = 0;
    countRuns(runs);
    doubles_->choosers.results = {file("curve.wav")};
    const auto dialog = open();
    setOverlap(dialog.get(), overlap);
    click(dialog.get(), "SaveCurve");
    QCOMPARE(doubles_->messages.texts(), QStringList{message});
    // Focus must land on the control the row names, and the refusal comes before any chooser
    // opens.
    QCOMPARE(dialog->focusWidget(), widget(dialog.get(), focus));
    QVERIFY(doubles_->choosers.calls.empty());
    QCOMPARE(runs, 0);
    QVERIFY(!exists("curve.wav"));
  }

  void saveCurveRunsNothingWhenNoFileIsChosen() {
    writeInputs();
    storeFiles(file("model.wav"), file("in.wav"), QString());
    int runs = 0;
    countRuns(runs);
    const auto dialog = open();
    click(dialog.get(), "SaveCurve");
    // No chooser result is scripted, so the one chooser call yields no file, and nothing runs or
    // shows.
    QCOMPARE(static_cast<int>(doubles_->choosers.calls.size()), 1);
    QCOMPARE(runs, 0);
    QVERIFY(doubles_->messages.boxes.empty());
  }

  void aCancelledSaveCurveWritesNothing() {
    writeInputs();
    storeFiles(file("model.wav"), file("in.wav"), QString());
    useProgress<ScriptedProgress>(1, true);
    doubles_->choosers.results = {file("curve.wav")};
    const auto dialog = open();
    click(dialog.get(), "SaveCurve");
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    QVERIFY(!exists("curve.wav"));
    QVERIFY(doubles_->settings.writes.empty());
  }

  void saveCurveNeverWritesOverTheModel() {
    writeInputs();
    storeFiles(file("model.wav"), file("in.wav"), QString());
    const std::string before = fileBytes(dir_->file("model.wav"));
    doubles_->choosers.results = {file("model.wav")};
    const auto dialog = open();
    click(dialog.get(), "SaveCurve");
    // Choosing the model as the curve file is refused with the model's path in both places, and
    // the model keeps its bytes.
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Refusing to write %1: it is the same file as %1.")
                             .arg(file("model.wav"))});
    QVERIFY(fileBytes(dir_->file("model.wav")) == before);
  }

  // Tab goes through the controls in the order of the original layout; a
  // disabled control (Preferences while 32-bit Normalize is off) is passed by.
  void tabFollowsTheLayoutsOrder_data() {
    QTest::addColumn<int>("norm");
    QTest::addColumn<QStringList>("order");
    const QStringList before = {
        "ChooseModel", "Model",          "ChooseInput", "Input",     "ChooseOutput", "Output",
        "PlayModel",   "PlayInput",      "PlayOutput",  "Bands",     "Window",       "Overlap",
        "Smear",       "StrengthAmount", "Strength",    "ModelGate", "SourceGate",   "Norm"};
    const QStringList after = {"Play", "CopyAsCommand", "Preview", "SaveCurve", "Process", "Done"};
    // Preferences sits between Norm and Play only while normalizing; with Norm at 0 it is disabled
    // and the walk skips it.
    QTest::newRow("normalizing") << 1 << before + QStringList{"Preferences"} + after;
    QTest::newRow("not normalizing") << 0 << before + after;
  }
  void tabFollowsTheLayoutsOrder() {
    QFETCH(int, norm);
    QFETCH(QStringList, order);
    store("Norm", norm);
    const auto dialog = open();
    // The walk starts at the first control in the row's order and must meet every control in that
    // order.
    QCOMPARE(tabWalk(dialog.get(), order.first()), order);
  }
};

QTEST_MAIN(EqMatcherDialogTest)
#include "EqMatcherDialogTest.moc"
