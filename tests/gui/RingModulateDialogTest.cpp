/*
 * Drives the ring-modulate dialog end to end through DialogFixture, whose doubles stand in for
 * settings, message boxes, choosers, player and progress. Each slot stores values in the
 * RingModulate section before open() builds a fresh dialog. It then clicks or types into controls
 * found by object name and checks enable states, refusal messages and focus, the written WAV file
 * and the saved section. The data-driven slots cross the three modes (0 files, 1 oscillator, 2
 * offset) with normalize versus gain. They also check the frequency ceiling that follows Input 1's
 * rate.
 */
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "WavBuilder.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {"Play",       "Mode",      "N",          "Norm",   "Input1",
                                "Input1Full", "Input2",    "Input2Full", "Output", "OutputFull",
                                "Waveform",   "Frequency", "Gain"};

// Every store and settings check in this file uses this section name, and it is also the dialog's
// window title.
const QString kSection = QStringLiteral("RingModulate");

}  // namespace

class RingModulateDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // The three keys name the file controls whose short and full paths the fixture's store helpers
  // fill. InTestFolder places the temporary folder inside the test directory, which the relative
  // temp-file slot relies on.
  RingModulateDialogTest()
      : DialogFixture(kSection, {"Input1", "Input2", "Output"}, SystemTemp::InTestFolder) {}

 private:
  // Each call builds a new dialog, which reads whatever the settings double holds at that moment.
  std::unique_ptr<RingModulateDialog> open() {
    return std::make_unique<RingModulateDialog>(doubles_->services);
  }
  // Two mono 16-bit tones of 4410 frames: 0.5 at 441 Hz and 0.25 at 100 Hz.
  void writeInputs() {
    writeTone(dir_->file("in1.wav"), 1, 16, 4410, 0.5f, 441.0);
    writeTone(dir_->file("in2.wav"), 1, 16, 4410, 0.25f, 100.0);
  }

 private slots:
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    // The window title is the section name.
    QCOMPARE(dialog->windowTitle(), QStringLiteral("RingModulate"));
    QCOMPARE(child<QButtonGroup>(dialog.get(), QStringLiteral("Mode"))->checkedId(), 0);
    QVERIFY(child<QPushButton>(dialog.get(), QStringLiteral("ModeFiles"))->isChecked());
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("N"))->text(), QStringLiteral("1"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Frequency"))->text(),
             QStringLiteral("440"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Gain"))->text(), QStringLiteral("0"));
    QVERIFY(child<QPushButton>(dialog.get(), QStringLiteral("Norm"))->isChecked());
    QVERIFY(!child<QCheckBox>(dialog.get(), QStringLiteral("Play"))->isChecked());
    auto* waveform = child<QComboBox>(dialog.get(), QStringLiteral("Waveform"));
    QCOMPARE(waveform->currentText(), QStringLiteral("SINE"));
    QCOMPARE(waveform->count(), 3);
    // The item data does not follow list order; for example SAWTOOTH, second in the list, carries
    // 3.
    const std::pair<QString, int> entries[] = {{"SINE", 1}, {"SAWTOOTH", 3}, {"SQUARE", 2}};
    for (int i = 0; i < 3; ++i) {
      QCOMPARE(waveform->itemText(i), entries[i].first);
      QCOMPARE(waveform->itemData(i).toInt(), entries[i].second);
    }
    for (const char* name : {"Input1", "Input2", "Output"}) {
      auto* edit = child<QLineEdit>(dialog.get(), QString::fromLatin1(name));
      QVERIFY(edit->text().isEmpty());
      QVERIFY(edit->isReadOnly());
    }
    // Enable states of mode 0 with Norm on.
    for (const char* name : {"N", "Frequency", "Waveform", "Gain"})
      QVERIFY2(!dialog->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);
    // With Norm on, Preferences is enabled and Gain is not. Files mode enables the Input 2
    // controls.
    for (const char* name : {"Preferences", "ChooseInput2", "Input2", "PlayInput2"})
      QVERIFY2(dialog->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled(), name);
    auto* frequency = child<SpinEdit>(dialog.get(), QStringLiteral("Frequency"));
    // With no input chosen, the frequency arrows run from 1 to 22050.
    QCOMPARE(frequency->spinMinimum(), 1);
    QCOMPARE(frequency->spinMaximum(), 22050);
    auto* n = child<SpinEdit>(dialog.get(), QStringLiteral("N"));
    QCOMPARE(n->spinMinimum(), 1);
    QCOMPARE(n->spinMaximum(), 22050);
    // Opening the dialog shows no message and writes no setting.
    QVERIFY(doubles_->messages.boxes.empty());
    QVERIFY(doubles_->settings.writes.empty());
  }

  void controlTexts_data() {
    // Each row pairs a control's object name with its text; an ampersand marks the keyboard
    // mnemonic letter.
    addButtonTextRows({{"ChooseInput1", "Input &1"},
                       {"ChooseInput2", "Input &2"},
                       {"ChooseOutput", "&Output"},
                       {"ModeFiles", "1 &* 2"},
                       {"ModeOscillator", "1 * OS&CILATOR"},
                       {"ModeOffset", "1* (1+&n)"},
                       {"Norm", "32-bit Normalize"},
                       {"Play", "&Play When Done"},
                       {"Process", "PROCESS"},
                       {"Done", "DONE"}});
  }
  void controlTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  // Across the rows, the Input 2 controls are enabled only in files mode, Frequency and Waveform
  // only with the oscillator, and N only with the offset. Preferences is enabled only when Norm is
  // on, and Gain only when it is off.
  void enableRules_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("norm");
    QTest::addColumn<QStringList>("enabled");
    QTest::addColumn<QStringList>("disabled");
    const QStringList input2 = {"ChooseInput2", "Input2", "PlayInput2"};
    QTest::newRow("files, normalized")
        << "ModeFiles" << true << (input2 + QStringList{"Preferences"})
        << QStringList{"N", "Frequency", "Waveform", "Gain"};
    QTest::newRow("oscillator, normalized")
        << "ModeOscillator" << true << QStringList{"Frequency", "Waveform", "Preferences"}
        << (input2 + QStringList{"N", "Gain"});
    QTest::newRow("offset, normalized") << "ModeOffset" << true << QStringList{"N", "Preferences"}
                                        << (input2 + QStringList{"Frequency", "Waveform", "Gain"});
    QTest::newRow("offset, gain") << "ModeOffset" << false << QStringList{"N", "Gain"}
                                  << (input2 + QStringList{"Frequency", "Waveform", "Preferences"});
    QTest::newRow("files, gain") << "ModeFiles" << false << (input2 + QStringList{"Gain"})
                                 << QStringList{"N", "Frequency", "Waveform", "Preferences"};
  }
  void enableRules() {
    QFETCH(QString, mode);
    QFETCH(bool, norm);
    QFETCH(QStringList, enabled);
    QFETCH(QStringList, disabled);
    const auto dialog = open();
    // Through another mode first, so that every state really changes.
    QTest::mouseClick(child<QPushButton>(dialog.get(), QStringLiteral("ModeOscillator")),
                      Qt::LeftButton);
    QTest::mouseClick(child<QPushButton>(dialog.get(), mode), Qt::LeftButton);
    // Norm starts checked, so one click turns it off.
    if (!norm)
      QTest::mouseClick(child<QPushButton>(dialog.get(), QStringLiteral("Norm")), Qt::LeftButton);
    for (const QString& name : enabled)
      QVERIFY2(dialog->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
    for (const QString& name : disabled)
      QVERIFY2(!dialog->findChild<QWidget*>(name)->isEnabled(), qPrintable(name));
  }

  void aModeClickWithABadValueChangesNoEnableState() {
    const auto dialog = open();
    QTest::mouseClick(child<QPushButton>(dialog.get(), QStringLiteral("ModeOscillator")),
                      Qt::LeftButton);
    // 0 is outside the frequency's range of above 0.
    setText(dialog.get(), "Frequency", QStringLiteral("0"));
    // The mode click validates first. It fails on the frequency and shows the range prompt, and
    // the enable states stay as the oscillator set them.
    QTest::mouseClick(child<QPushButton>(dialog.get(), QStringLiteral("ModeOffset")),
                      Qt::LeftButton);
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Please enter a number above 0 and at most 22050.")});
    QVERIFY(child<SpinEdit>(dialog.get(), QStringLiteral("Frequency"))->isEnabled());
    QVERIFY(!child<SpinEdit>(dialog.get(), QStringLiteral("N"))->isEnabled());
  }

  void fileNamesAreCheckedInOrder_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("input1");
    QTest::addColumn<QString>("input2");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // The rows show the order of checks: Input 1, then Input 2 only in files mode, then Output.
    QTest::newRow("input 1 first") << 0 << ""
                                   << ""
                                   << ""
                                   << "Please enter a filename for Input 1."
                                   << "ChooseInput1";
    QTest::newRow("input 2 in files mode") << 0 << "a.wav"
                                           << ""
                                           << ""
                                           << "Please enter a filename for Input 2."
                                           << "ChooseInput2";
    QTest::newRow("no input 2 needed by the oscillator") << 1 << "a.wav"
                                                         << ""
                                                         << ""
                                                         << "Please enter a filename for Output."
                                                         << "ChooseOutput";
    QTest::newRow("no input 2 needed by the offset") << 2 << "a.wav"
                                                     << ""
                                                     << ""
                                                     << "Please enter a filename for Output."
                                                     << "ChooseOutput";
    QTest::newRow("output last") << 0 << "a.wav"
                                 << "b.wav"
                                 << ""
                                 << "Please enter a filename for Output."
                                 << "ChooseOutput";
  }
  void fileNamesAreCheckedInOrder() {
    QFETCH(int, mode);
    QFETCH(QString, input1);
    QFETCH(QString, input2);
    QFETCH(QString, output);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Values are stored before opening, because the dialog reads them only when it is built.
    store("Mode", mode);
    storeShortNames({input1, input2, output});
    const auto dialog = open();
    // checkRefused runs the dialog and expects exactly this message, with focus on the named
    // chooser button.
    checkRefused(dialog.get(), message, focus);
  }

  void aRangeFailureRunsNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    const QString above = QStringLiteral("Please enter a number above 0 and at most 22050.");
    QTest::newRow("frequency 0") << "Frequency"
                                 << "0" << above;
    QTest::newRow("frequency negative") << "Frequency"
                                        << "-5" << above;
    // Above the 22050 top by half a hertz, so the range prompt is shown.
    QTest::newRow("frequency too high") << "Frequency"
                                        << "22050.5" << above;
    QTest::newRow("frequency not a number") << "Frequency"
                                            << "high"
                                            << "Please enter a number.";
    QTest::newRow("n 0") << "N"
                         << "0"
                         << "Please enter an integer between 1 and 2147483647.";
    QTest::newRow("n not whole") << "N"
                                 << "1.5"
                                 << "Please enter an integer.";
    // One past the largest 32-bit integer gets the general integer prompt, not the range prompt
    // that 0 gets.
    QTest::newRow("n beyond 32 bits") << "N"
                                      << "2147483648"
                                      << "Please enter an integer.";
    QTest::newRow("gain not a number") << "Gain"
                                       << "loud"
                                       << "Please enter a number.";
  }
  void aRangeFailureRunsNothing() {
    QFETCH(QString, control);
    writeInputs();
    // The control is enabled, as it must be for a person to type into it.
    store("Mode", control == QLatin1String("N") ? 2 : 1);
    // Norm off enables Gain; Frequency and N keep Norm on.
    store("Norm", control == QLatin1String("Gain") ? 0 : 1);
    // Input 2 stays empty because modes 1 and 2 do not need it.
    storeFiles(file("in1.wav"), QString(), file("out.wav"));
    // The helper gets a factory so it can open the dialog itself.
    checkRangeRefused([this] { return open(); });
  }

  // The oscillator goes up to half Input 1's own rate; the other modes ignore it.
  void theFrequencyGoesUpToHalfTheInputsRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");  // empty: the run goes ahead
    QTest::newRow("48 kHz, 24000") << 48000 << 1 << "24000" << QString();
    QTest::newRow("48 kHz, 24000.5")
        << 48000 << 1 << "24000.5"
        << QStringLiteral("Please enter a number above 0 and at most 24000.");
    // 11025 / 2 = 5512.5, so 5600 is refused and the prompt shows the fractional top.
    QTest::newRow("11025 Hz, 5600")
        << 11025 << 1 << "5600"
        << QStringLiteral("Please enter a number above 0 and at most 5512.5.");
    QTest::newRow("96 kHz, 40000") << 96000 << 1 << "40000" << QString();
    // 30000 is above 22050, half of 44100, yet files mode ignores the frequency, so the run goes
    // ahead.
    QTest::newRow("files mode, 30000") << 44100 << 0 << "30000" << QString();
  }
  void theFrequencyGoesUpToHalfTheInputsRate() {
    QFETCH(int, rate);
    QFETCH(int, mode);
    QFETCH(QString, typed);
    QFETCH(QString, message);
    // 500 mono 16-bit frames at a steady level, written at the row's rate.
    writeSound(dir_->file("in1.wav"), 1, rate, 16, std::vector<float>(500, 0.25f));
    writeSound(dir_->file("in2.wav"), 1, rate, 16, std::vector<float>(500, 0.5f));
    store("Mode", mode);
    storeFiles(file("in1.wav"), file("in2.wav"), file("out.wav"));
    const auto dialog = open();
    setText(dialog.get(), "Frequency", typed);
    process(dialog.get());
    if (message.isEmpty()) {
      QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
      // The output keeps Input 1's rate.
      QCOMPARE(readSound(dir_->file("out.wav")).rate, rate);
      return;
    }
    QCOMPARE(doubles_->messages.texts(), QStringList{message});
    QVERIFY(doubles_->settings.writes.empty());
    // A refused run writes neither settings nor output.
    QVERIFY(!exists("out.wav"));
  }

  void theFrequencyArrowsStopAtHalfTheInputsRate_data() {
    QTest::addColumn<int>("rate");
    QTest::addColumn<QString>("top");
    QTest::newRow("44.1 kHz") << 44100 << "22050";
    QTest::newRow("96 kHz") << 96000 << "48000";
    QTest::newRow("11025 Hz") << 11025 << "5512";
  }
  void theFrequencyArrowsStopAtHalfTheInputsRate() {
    QFETCH(int, rate);
    QFETCH(QString, top);
    writeSound(dir_->file("in1.wav"), 1, rate, 16, std::vector<float>(500, 0.25f));
    store("Mode", 1);
    storeFiles(file("in1.wav"), file("in2.wav"), file("out.wav"));
    const auto dialog = open();
    auto* frequency = dialog->findChild<SpinEdit*>(QStringLiteral("Frequency"));
    QVERIFY(frequency);
    frequency->setText(QString::number(top.toInt() - 2));
    // For 11025 Hz the text starts at 5510, and five steps would reach 5515. The arrows stop at
    // 5512, the whole part of 5512.5.
    frequency->stepBy(5);
    QCOMPARE(frequency->text(), top);
  }

  void aRunWritesTheOutputAndSavesTheSectionInOrder_data() {
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("norm");
    QTest::addColumn<int>("frames");
    QTest::addColumn<double>("peak");
    // Inputs: 0.5·sin(441 Hz) and 0.25·sin(100 Hz), 4410 frames, 16 bits.
    QTest::newRow("files, normalized") << 0 << true << 4410 << 1.0;
    QTest::newRow("oscillator, normalized") << 1 << true << 4410 << 1.0;
    // With N stored as 10, the offset run writes 4410 - 10 = 4400 frames.
    QTest::newRow("offset 10, normalized") << 2 << true << 4400 << 1.0;
    // 0.5 × 0.25 × 10 = 1.25, which clips to 1 in the 16-bit output.
    QTest::newRow("files, gain 10 dB") << 0 << false << 4410 << 1.25;
    // 0.5 × a square of 1 × 10 = 5, which also clips to 1.
    QTest::newRow("oscillator, gain 10 dB") << 1 << false << 4410 << 5.0;
  }
  void aRunWritesTheOutputAndSavesTheSectionInOrder() {
    QFETCH(int, mode);
    QFETCH(bool, norm);
    QFETCH(int, frames);
    QFETCH(double, peak);
    writeInputs();
    store("Mode", mode);
    store("Norm", norm ? 1 : 0);
    store("N", 10);
    storeFiles(file("in1.wav"), file("in2.wav"), file("out.wav"));
    const auto dialog = open();
    // The typed gain matters only in the rows with Norm off.
    setText(dialog.get(), "Gain", QStringLiteral("10"));
    auto* waveform = child<QComboBox>(dialog.get(), QStringLiteral("Waveform"));
    waveform->setCurrentIndex(waveform->findText(QStringLiteral("SQUARE")));
    // Plants a stale temp file before the run; checkTheLeftTempFileIsKept later checks that the
    // run left it in place.
    leaveATempFileBehind();
    process(dialog.get());
    // A run that clamps samples at 16 bits says how many; nothing else may show.
    for (const QString& text : doubles_->messages.texts())
      QVERIFY2(
          QRegularExpression(QStringLiteral("^[0-9]+ samples? clipped$")).match(text).hasMatch(),
          qPrintable(text));

    // Every row expects a 16-bit output.
    const Sound out = readSound(dir_->file("out.wav"));
    QCOMPARE(out.bits, 16);
    QCOMPARE(static_cast<int>(out.frames()), frames);
    float largest = 0;
    for (float x : out.samples) largest = std::max(largest, std::abs(x));
    // Normalized: full scale. Gain 10 dB: ×10, clipped at 16 bits where above 1.
    QVERIFY2(std::abs(largest - std::min(peak, 1.0)) < 2e-3, qPrintable(QString::number(largest)));
    if (!norm) {
      const Sound in1 = readSound(dir_->file("in1.wav"));
      const Sound in2 = readSound(dir_->file("in2.wav"));
      const int i = 1;                                        // small enough not to clip
      const float other = mode == 0 ? in2.samples[i] : 1.0f;  // a square is ±1
      // Compares magnitudes only, since the square's sign at that frame is not fixed here.
      QVERIFY(std::abs(std::abs(out.samples[i]) - std::abs(in1.samples[i] * other * 10.0f)) < 2e-4);
    }
    checkTheLeftTempFileIsKept();

    // The whole section, in table order, with the run's values.
    checkSaved(kSavedKeys);
    // Numbers are saved in exponent form, so 10 is stored as 1.000000e+01.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Gain")).toString(),
             QStringLiteral("1.000000e+01"));
    // The frequency was never changed, so the default 440 is saved.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Frequency")).toString(),
             QStringLiteral("4.400000e+02"));
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Waveform")).toString(),
             QStringLiteral("SQUARE"));
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Mode")).toInt(), mode);
    // Play was never stored, so it stays off and nothing is played.
    QVERIFY(doubles_->player.started.isEmpty());
  }

  void theSavedValuesShowWhenTheDialogOpensAgain() {
    writeInputs();
    // Input 2 is left empty because the offset mode does not need it.
    storeFiles(file("in1.wav"), QString(), file("out.wav"));
    {
      const auto dialog = open();
      QTest::mouseClick(child<QPushButton>(dialog.get(), QStringLiteral("ModeOffset")),
                        Qt::LeftButton);
      setText(dialog.get(), "N", QStringLiteral("25"));
      // The run must succeed, since the reopened dialog should show values that a run saved.
      process(dialog.get());
      QVERIFY(doubles_->messages.boxes.empty());
    }
    // The first dialog has been destroyed, so this one reads only what the run saved.
    const auto again = open();
    QVERIFY(child<QPushButton>(again.get(), QStringLiteral("ModeOffset"))->isChecked());
    QCOMPARE(child<SpinEdit>(again.get(), QStringLiteral("N"))->text(), QStringLiteral("25"));
    QCOMPARE(child<QLineEdit>(again.get(), QStringLiteral("Output"))->text(),
             QStringLiteral("out.wav"));
    // The restored offset mode enables N at opening.
    QVERIFY(child<SpinEdit>(again.get(), QStringLiteral("N"))->isEnabled());
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInputs();
    storeFiles(file("in1.wav"), file("in2.wav"), file("out.wav"));
    const auto dialog = open();
    // The helper forces a failure the dialog does not expect and checks that this generic text is
    // shown.
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced an unhandled error."));
  }

  void aCancelledRunSavesAndPlays() {
    writeInputs();
    store("Play", 1);
    store("Norm", 0);
    storeFiles(file("in1.wav"), file("in2.wav"), file("out.wav"));
    // The scripted progress cancels partway and answers Yes, so the run ends early but still
    // finishes its output.
    useProgress<ScriptedProgress>(2, true);  // Cancel, then Yes
    const auto dialog = open();
    process(dialog.get());
    QVERIFY(doubles_->messages.boxes.empty());
    const Sound out = readSound(dir_->file("out.wav"));
    QVERIFY(out.frames() > 0 && out.frames() < 4410);  // complete but shorter
    checkSaved(kSavedKeys);
    // Play was stored as 1, so even a cancelled run plays its output once.
    QCOMPARE(doubles_->player.started, QStringList{file("out.wav")});
  }

  void choosersAndPlayButtonsUseTheirFiles() {
    const auto dialog = open();
    // Each row gives the file key, the chooser's title, its kind and the path the scripted chooser
    // returns.
    checkChoosersAndPlayers(
        dialog.get(), {{"Input1", "Choose File for Input 1", ChooserKind::Open, "/snd/one/a.wav"},
                       {"Input2", "Choose File for Input 2", ChooserKind::Open, "/snd/two/b.wav"},
                       {"Output", "Choose File for Output", ChooserKind::Save, "/snd/out/o.wav"}});
  }

  void anOutputThatIsAnInputIsRefused() {
    writeInputs();
    store("Norm", 0);
    // The output is the same file as Input 1.
    storeFiles(file("in1.wav"), file("in2.wav"), file("in1.wav"));
    const auto dialog = open();
    checkOverwriteRefused(dialog.get(), "in1.wav");
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Refusing to write %1: it is the same file as %1.")
                             .arg(file("in1.wav"))});
    // The refusal happens before any setting is saved.
    QVERIFY(doubles_->settings.writes.empty());
  }

  void aRelativeTempFileLivesInTheTemporaryDirectory() {
    writeInputs();
    storeFiles(file("in1.wav"), file("in2.wav"), file("out.wav"));
    doubles_->settings.WriteProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Temp"),
                                          QStringLiteral("no-such-folder/t.wav"));
    const auto dialog = open();
    process(dialog.get());
    QCOMPARE(doubles_->messages.boxes.size(), 1u);
    const QString text = doubles_->messages.boxes[0].text;
    // The relative path is resolved against the test folder, so the message names the folder
    // there. The run shows only this one box.
    QCOMPARE(text,
             QStringLiteral("Failed to create a temp file in %1 .").arg(file("no-such-folder")));
  }

  // The failure rows come from the fixture.
  void aFailedNormalizingRunLeavesNoTempFile_data() { addRunFailureRows(); }
  void aFailedNormalizingRunLeavesNoTempFile() {
    // A stereo 16-bit tone of 44100 frames.
    writeTone(dir_->file("in1.wav"), 2, 16, 44100, 0.5f, 441.0);
    // The output's folder does not exist, so writing it fails after the normalizing pass.
    storeFiles(file("in1.wav"), QString(), file("missing/out.wav"));
    // Mode 1 needs no Input 2, and Norm keeps its default of on.
    store("Mode", 1);
    const auto dialog = open();
    // Checks that the failed run shows its message and leaves no temp file behind.
    checkFailedRunLeavesNoTemp(dialog.get());
  }
};

QTEST_MAIN(RingModulateDialogTest)
#include "RingModulateDialogTest.moc"
