/*
 * Tests the convolution dialog: its defaults and control texts, how Normalize (the Mode box), Mix,
 * Moving, Scale and the impulse-length button enable each other, the checks made before a run and
 * the order they come in, the impulse-length limits and the large-impulse question, and real runs
 * that write an output file and save the section in a fixed key order. Each test stores settings
 * through store or storeFiles, opens a fresh dialog with open() so those settings are read, acts
 * on it by object name, and then checks the message double, the settings writes and the files in
 * the test folder. Generic steps such as refused runs, range errors and saved-key order come from
 * the fixture helpers.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <memory>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "WavBuilder.h"
#include "effects/convolve/ConvolveDialog.h"
#include "effects/convolve/ConvolveSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {"Play",    "Mode",          "Mix",    "Moving",
                                "Scale",   "Brighten",      "Input",  "InputFull",
                                "Impulse", "ImpulseFull",   "Output", "OutputFull",
                                "Window",  "ImpulseLength", "Gain"};

// Matches the section given to the fixture, which is where store() and the saved-value checks
// look.
const QString kSection = QStringLiteral("Convolve");

// The question asked before a run with an impulse longer than 30 s.
QString largeImpulseQuestion(const char* seconds) {
  // The seconds are passed as ready-made text in the six-decimal form the rows use, such as
  // 30.500000.
  return QStringLiteral(
             "Setting the impulse to %1 uses a large amount of memory and could cause system "
             "stability problems.  Continue?")
      .arg(QString::fromLatin1(seconds));
}

}  // namespace

class ConvolveDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // The three file keys are the ones storeFiles and storeShortNames fill, in this order.
  ConvolveDialogTest()
      : DialogFixture(kSection, {"Input", "Impulse", "Output"}, SystemTemp::InTestFolder) {}

 private:
  // A new dialog each call, so it reads whatever the settings hold at that moment.
  std::unique_ptr<ConvolveDialog> open() {
    return std::make_unique<ConvolveDialog>(doubles_->services);
  }
  // A 441 Hz tone to filter and a short decaying impulse, both 16-bit mono.
  void writeInputs() {
    // 4410 frames is 0.1 s at 44.1 kHz.
    writeTone(dir_->file("in.wav"), 1, 16, 4410, 0.5f, 441.0);
    // 441 taps is 10 ms; each tap is 0.99 times the one before it.
    std::vector<float> impulse(441);
    for (size_t i = 0; i < impulse.size(); ++i)
      impulse[i] = 0.8f * std::pow(0.99f, static_cast<float>(i));
    writeSound(dir_->file("imp.wav"), 1, 44100, 16, impulse);
  }
  // Looks the control up by its object name.
  static bool enabled(QWidget* dialog, const char* name) {
    return dialog->findChild<QWidget*>(QString::fromLatin1(name))->isEnabled();
  }

 private slots:
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Convolve"));
    for (const char* name : {"Mode", "Mix", "Moving", "Scale", "Brighten", "Play"})
      QVERIFY2(!child<QCheckBox>(dialog.get(), QString::fromLatin1(name))->isChecked(), name);
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("Gain"))->text(), QStringLiteral("0"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("ImpulseLength"))->text(),
             QStringLiteral("1"));
    QCOMPARE(child<QLabel>(dialog.get(), QStringLiteral("ValueLabel"))->text(),
             QStringLiteral("Output Gain Adjust (dB):"));
    auto* window = child<QComboBox>(dialog.get(), QStringLiteral("Window"));
    // The default window is RECTANGLE, and the combo's texts and item data must match the shared
    // window list.
    QCOMPARE(window->currentText(), QStringLiteral("RECTANGLE"));
    QCOMPARE(entriesWithData(window), windowEntries());
    auto* length = child<SpinEdit>(dialog.get(), QStringLiteral("ImpulseLength"));
    QCOMPARE(length->spinMinimum(), 1);
    QCOMPARE(length->spinMaximum(), 240);
    auto* gain = child<SpinEdit>(dialog.get(), QStringLiteral("Gain"));
    QCOMPARE(gain->spinMinimum(), -120);
    QCOMPARE(gain->spinMaximum(), 120);
    // Scale needs Moving, Mix and Preferences need Normalize, and the length button needs both
    // files, so all four start disabled.
    for (const char* name : {"Scale", "Mix", "Preferences", "ImpulseLengthFromFile"})
      QVERIFY2(!enabled(dialog.get(), name), name);
    for (const char* name : {"Gain", "Moving", "Mode", "Brighten"})
      QVERIFY2(enabled(dialog.get(), name), name);
    // Merely opening the dialog shows no message and writes no settings.
    QVERIFY(doubles_->messages.boxes.empty());
    QVERIFY(doubles_->settings.writes.empty());
  }

  void controlTexts_data() {
    // The & marks each control's keyboard mnemonic.
    addButtonTextRows({{"ChooseInput", "I&nput"},
                       {"ChooseImpulse", "I&mpulse"},
                       {"ChooseOutput", "&Output"},
                       {"Moving", "Mo&ving"},
                       {"Scale", "S&cale Impulse"},
                       {"Brighten", "&Brighten"},
                       {"Mode", "32-bit No&rmalize"},
                       {"Mix", "Mi&x Back Input"},
                       {"Play", "&Play When Done"},
                       {"Process", "PROCESS"},
                       {"Done", "DONE"}});
  }
  void controlTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  void theValueFieldFollowsNormalizeAndMixBack_data() {
    QTest::addColumn<bool>("normalize");
    QTest::addColumn<bool>("mixBack");
    QTest::addColumn<QString>("label");
    QTest::addColumn<bool>("valueEnabled");
    QTest::newRow("gain") << false << false << "Output Gain Adjust (dB):" << true;
    // Mix Back Input is disabled then, and means nothing whatever it says.
    QTest::newRow("gain, mix back set") << false << true << "Output Gain Adjust (dB):" << true;
    // Normalized without mixing back, the value field has no label and is disabled.
    QTest::newRow("normalized") << true << false << "" << false;
    // Normalized and mixed back, the field takes a wet/dry percentage.
    QTest::newRow("normalized, mixed back") << true << true << "Wet / Dry Percentage:" << true;
  }
  void theValueFieldFollowsNormalizeAndMixBack() {
    QFETCH(bool, normalize);
    QFETCH(bool, mixBack);
    QFETCH(QString, label);
    QFETCH(bool, valueEnabled);
    const auto dialog = open();
    // Clicked in both orders' worth: mix back first while it can be clicked.
    click(dialog.get(), "Mode");
    if (mixBack) click(dialog.get(), "Mix");
    if (!normalize) click(dialog.get(), "Mode");
    QCOMPARE(child<QLabel>(dialog.get(), QStringLiteral("ValueLabel"))->text(), label);
    QCOMPARE(enabled(dialog.get(), "Gain"), valueEnabled);
    // Mix and Preferences are enabled only while normalizing.
    QCOMPARE(enabled(dialog.get(), "Mix"), normalize);
    QCOMPARE(enabled(dialog.get(), "Preferences"), normalize);
  }

  void movingEnablesScaleImpulse() {
    const auto dialog = open();
    click(dialog.get(), "Moving");
    QVERIFY(enabled(dialog.get(), "Scale"));
    click(dialog.get(), "Moving");
    QVERIFY(!enabled(dialog.get(), "Scale"));
  }

  void theImpulseLengthButtonNeedsBothFilesAndNoMoving() {
    writeInputs();
    // Chooser answers are used in order; the third one serves the second ChooseInput click.
    doubles_->choosers.results = {file("in.wav"), file("imp.wav"), file("in.wav")};
    const auto dialog = open();
    QVERIFY(!enabled(dialog.get(), "ImpulseLengthFromFile"));
    click(dialog.get(), "ChooseInput");
    QVERIFY(!enabled(dialog.get(), "ImpulseLengthFromFile"));
    click(dialog.get(), "ChooseImpulse");
    QVERIFY(enabled(dialog.get(), "ImpulseLengthFromFile"));
    click(dialog.get(), "Moving");
    QVERIFY(!enabled(dialog.get(), "ImpulseLengthFromFile"));
    // A chooser does not bring it back while Moving is on.
    click(dialog.get(), "ChooseInput");
    // While Moving is on, choosing a file again does not re-enable the button.
    QVERIFY(!enabled(dialog.get(), "ImpulseLengthFromFile"));
    click(dialog.get(), "Moving");
    QVERIFY(enabled(dialog.get(), "ImpulseLengthFromFile"));
  }

  void theImpulseLengthComesFromTheImpulseAtTheInputsRate() {
    // 4410 impulse frames at 22050 Hz are converted to 8820 at the input's
    // 44100 Hz: the whole impulse lasts 0.2 s.
    writeTone(dir_->file("in.wav"), 1, 16, 100, 0.5f, 441.0);
    // 4410 frames at 22050 Hz become 8820 at the input's 44100 Hz, which is 0.2 s.
    writeSound(dir_->file("imp.wav"), 1, 22050, 16, std::vector<float>(4410, 0.1f));
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    const auto dialog = open();
    click(dialog.get(), "ImpulseLengthFromFile");
    QVERIFY(doubles_->messages.boxes.empty());
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("ImpulseLength"))->text(),
             QStringLiteral("0.2"));
    // Taking the length from the file changes only the field and saves nothing.
    QVERIFY(doubles_->settings.writes.empty());
  }

  void theImpulseLengthButtonShowsAFileError() {
    writeInputs();
    // The impulse named in the settings does not exist, so reading its length fails.
    storeFiles(file("in.wav"), file("gone.wav"), file("out.wav"));
    const auto dialog = open();
    click(dialog.get(), "ImpulseLengthFromFile");
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Failed to open %1 . (No such file or directory)")
                             .arg(file("gone.wav"))});
    QCOMPARE(doubles_->messages.boxes[0].caption, QStringLiteral("KEX"));
    // The length field keeps its default of 1 after the error.
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("ImpulseLength"))->text(),
             QStringLiteral("1"));
  }

  void checksBeforeTheRunComeInOrder_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("impulse");
    QTest::addColumn<QString>("output");
    QTest::addColumn<bool>("normalize");
    QTest::addColumn<QString>("temp");
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Each row fills in one more field than the row before it, so the next check in the order is
    // the one that refuses.
    QTest::newRow("input first") << ""
                                 << ""
                                 << "" << true << ""
                                 << "0"
                                 << "Please enter a filename for Input."
                                 << "ChooseInput";
    QTest::newRow("impulse") << "a.wav"
                             << ""
                             << "" << true << ""
                             << "0"
                             << "Please enter a filename for Impulse."
                             << "ChooseImpulse";
    QTest::newRow("output") << "a.wav"
                            << "b.wav"
                            << "" << true << ""
                            << "0"
                            << "Please enter a filename for Output."
                            << "ChooseOutput";
    // Normalizing needs a temp file, so an empty temp setting is refused, with focus going to
    // Preferences.
    QTest::newRow("temp file when normalizing") << "a.wav"
                                                << "b.wav"
                                                << "o.wav" << true << ""
                                                << "0"
                                                << "Please enter a filename for Temp File."
                                                << "Preferences";
    // Without normalizing no temp file is needed, so the length of 0 is refused next.
    QTest::newRow("no temp file needed for a gain")
        << "a.wav"
        << "b.wav"
        << "o.wav" << false << ""
        << "0"
        << "Please enter a value above .0029025 for impulse length."
        << "ImpulseLength";
    // .0029025 s is 128 frames at 44.1 kHz, the shortest impulse allowed; 0.0029 falls just below
    // it.
    QTest::newRow("impulse too short") << "a.wav"
                                       << "b.wav"
                                       << "o.wav" << true << "t.wav"
                                       << "0.0029"
                                       << "Please enter a value above .0029025 for impulse length."
                                       << "ImpulseLength";
  }
  void checksBeforeTheRunComeInOrder() {
    QFETCH(QString, input);
    QFETCH(QString, impulse);
    QFETCH(QString, output);
    QFETCH(bool, normalize);
    QFETCH(QString, temp);
    QFETCH(QString, length);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    store("Mode", normalize ? 1 : 0);
    // The temp file name lives in the shared section, not in the Convolve section.
    doubles_->settings.WriteProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Temp"),
                                          temp);
    // Only the short names are stored, which is all these checks read.
    storeShortNames({input, impulse, output});
    // The helper opens the dialog, types the row's length, attempts the run, and checks both the
    // message and which control gets focus.
    checkRefusedBeforeRun([this] { return open(); },
                          [&](QWidget* dialog) { setText(dialog, "ImpulseLength", length); },
                          message, focus);
  }

  // A missing input file shows that the run went ahead: the engine's error is
  // then the last (and only) message besides the question.
  void theImpulseLengthLimits_data() {
    QTest::addColumn<QString>("length");
    QTest::addColumn<QString>("question");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<bool>("runs");
    // 0.003 s is just above the shortest length allowed.
    QTest::newRow("just long enough") << "0.003"
                                      << "" << true << true;
    // 30 s is the most that runs without the question.
    QTest::newRow("30 asks nothing") << "30"
                                     << "" << true << true;
    QTest::newRow("30.5 asks, yes") << "30.5" << largeImpulseQuestion("30.500000") << true << true;
    QTest::newRow("240 asks, no") << "240" << largeImpulseQuestion("240.000000") << false << false;
  }
  void theImpulseLengthLimits() {
    QFETCH(QString, length);
    QFETCH(QString, question);
    QFETCH(bool, answer);
    QFETCH(bool, runs);
    // none.wav doesn't exist, so a run that goes ahead ends with the engine's open error.
    storeFiles(file("none.wav"), file("imp.wav"), file("out.wav"));
    // The one queued answer replies to the large-impulse question.
    doubles_->messages.answers = {answer};
    const auto dialog = open();
    setText(dialog.get(), "ImpulseLength", length);
    process(dialog.get());
    QStringList expected;
    if (!question.isEmpty()) expected << question;
    if (runs)
      expected << QStringLiteral("Failed to open %1 . (No such file or directory)")
                      .arg(file("none.wav"));
    QCOMPARE(doubles_->messages.texts(), expected);
    // The first box is a yes/no question, not a plain message.
    if (!question.isEmpty()) QVERIFY(doubles_->messages.boxes[0].question);
    if (!runs)
      QCOMPARE(dialog->focusWidget(), dialog->findChild<QWidget*>(QStringLiteral("ImpulseLength")));
    // Nothing is saved in any row: declined runs stop early and the others fail on the missing
    // input.
    QVERIFY(doubles_->settings.writes.empty());
  }

  void aRangeFailureRunsNothing_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("message");
    QTest::newRow("gain too high") << "Gain"
                                   << "120.5"
                                   << "Please enter a number between -120 and 120.";
    QTest::newRow("gain not a number") << "Gain"
                                       << "loud"
                                       << "Please enter a number.";
    QTest::newRow("length negative") << "ImpulseLength"
                                     << "-1"
                                     << "Please enter a number between 0 and 240.";
    QTest::newRow("length too long") << "ImpulseLength"
                                     << "241"
                                     << "Please enter a number between 0 and 240.";
  }
  void aRangeFailureRunsNothing() {
    writeInputs();
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    // The helper types each row's text into its control and expects only that message, with no
    // run.
    checkRangeRefused([this] { return open(); });
  }

  void aRunWritesTheOutputAndSavesTheSectionInOrder_data() {
    QTest::addColumn<bool>("normalize");
    QTest::addColumn<bool>("mixBack");
    QTest::addColumn<QString>("value");
    QTest::newRow("gain") << false << false << "3";
    QTest::newRow("normalized") << true << false << "0";
    QTest::newRow("normalized, 50% wet") << true << true << "50";
  }
  void aRunWritesTheOutputAndSavesTheSectionInOrder() {
    QFETCH(bool, normalize);
    QFETCH(bool, mixBack);
    QFETCH(QString, value);
    writeInputs();
    store("Mode", normalize ? 1 : 0);
    store("Mix", mixBack ? 1 : 0);
    store("Window", QStringLiteral("HAMM"));  // a prefix selects its entry
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    const auto dialog = open();
    QCOMPARE(child<QComboBox>(dialog.get(), QStringLiteral("Window"))->currentText(),
             QStringLiteral("HAMMING"));
    setText(dialog.get(), "ImpulseLength", QStringLiteral("0.01"));
    // Normalized without mixing back, the value field is disabled, so it is left alone.
    if (!(normalize && !mixBack)) setText(dialog.get(), "Gain", value);
    // Leaves a temp file in place before the run; checkTheLeftTempFileIsKept below confirms that
    // the run did not remove it.
    leaveATempFileBehind();
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));

    // L = 441 frames: the output is the input plus L - 1.
    const Sound out = readSound(dir_->file("out.wav"));
    QCOMPARE(out.bits, 16);
    // 4410 + 441 - 1 = 4850 frames.
    QCOMPARE(static_cast<int>(out.frames()), 4410 + 441 - 1);
    float largest = 0;
    for (float x : out.samples) largest = std::max(largest, std::abs(x));
    if (normalize && !mixBack)
      QVERIFY2(std::abs(largest - 1.0f) < 2e-3, qPrintable(QString::number(largest)));
    QVERIFY(largest > 0.0f);
    checkTheLeftTempFileIsKept();

    // Every key is written, in the order listed in kSavedKeys.
    checkSaved(kSavedKeys);
    // The length is saved in exponent form, not as the text that was typed.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("ImpulseLength")).toString(),
             QStringLiteral("1.000000e-02"));
    // The saved window is the full entry name, not the stored prefix.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Window")).toString(),
             QStringLiteral("HAMMING"));
    // Play When Done is off, so nothing is played.
    QVERIFY(doubles_->player.started.isEmpty());
  }

  void theSavedValuesShowWhenTheDialogOpensAgain() {
    writeInputs();
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    {
      const auto dialog = open();
      setText(dialog.get(), "ImpulseLength", QStringLiteral("0.0125"));
      setText(dialog.get(), "Gain", QStringLiteral("-2.5"));
      click(dialog.get(), "Brighten");
      process(dialog.get());
      QVERIFY(doubles_->messages.boxes.empty());
    }
    const auto again = open();
    QCOMPARE(child<SpinEdit>(again.get(), QStringLiteral("ImpulseLength"))->text(),
             QStringLiteral("0.0125"));
    QCOMPARE(child<SpinEdit>(again.get(), QStringLiteral("Gain"))->text(), QStringLiteral("-2.5"));
    QVERIFY(child<QCheckBox>(again.get(), QStringLiteral("Brighten"))->isChecked());
    // The field shows the short name, not the full path.
    QCOMPARE(child<QLineEdit>(again.get(), QStringLiteral("Impulse"))->text(),
             QStringLiteral("imp.wav"));
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInputs();
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    const auto dialog = open();
    setText(dialog.get(), "ImpulseLength", QStringLiteral("0.01"));
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced a unhandled error."));
  }

  void aCancelledRunSavesAndPlays() {
    // One second of input, long enough that the scripted cancel stops the run partway.
    writeTone(dir_->file("in.wav"), 1, 16, 44100, 0.5f, 441.0);
    writeSound(dir_->file("imp.wav"), 1, 44100, 16, std::vector<float>(441, 0.1f));
    store("Play", 1);
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    useProgress<ScriptedProgress>(2, true);  // Cancel, then Yes
    const auto dialog = open();
    setText(dialog.get(), "ImpulseLength", QStringLiteral("0.01"));
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const Sound out = readSound(dir_->file("out.wav"));
    // The cancelled run still leaves a non-empty output that is shorter than a full second.
    QVERIFY(out.frames() > 0 && out.frames() < 44100);
    checkSaved(kSavedKeys);
    // The partial output is played because Play was stored as on.
    QCOMPARE(doubles_->player.started, QStringList{file("out.wav")});
  }

  void choosersAndPlayButtonsUseTheirFiles() {
    const auto dialog = open();
    checkChoosersAndPlayers(
        dialog.get(), {{"Input", "Choose File for Input", ChooserKind::Open, "/snd/a.wav"},
                       {"Impulse", "Choose File for Impulse", ChooserKind::Open, "/snd/h.wav"},
                       {"Output", "Choose File for Output", ChooserKind::Save, "/snd/o.wav"}});
  }

  // The temp setting only says where the run makes its own temp file: one
  // naming an input leaves the input alone.
  void aTempSettingNamingAnInputLeavesTheInputAlone() {
    writeInputs();
    store("Mode", 1);
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    // The temp setting names the impulse file itself.
    doubles_->settings.WriteProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Temp"),
                                          file("imp.wav"));
    // The impulse's bytes are kept to check afterwards that the run did not touch it.
    const std::string before = fileBytes(dir_->file("imp.wav"));
    const auto dialog = open();
    setText(dialog.get(), "ImpulseLength", QStringLiteral("0.01"));
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    QCOMPARE(fileBytes(dir_->file("imp.wav")), before);
    QCOMPARE(static_cast<int>(readSound(dir_->file("out.wav")).frames()), 4410 + 441 - 1);
    // Only the three sound files remain, so the run's own temp file was removed.
    QCOMPARE(QDir(QString::fromStdString(dir_->path())).entryList(QDir::Files),
             (QStringList{"imp.wav", "in.wav", "out.wav"}));
  }

  void aFailedNormalizingRunLeavesNoTempFile_data() { addRunFailureRows(); }
  void aFailedNormalizingRunLeavesNoTempFile() {
    // A second of stereo: its 32-bit temp file outgrows the size limit.
    writeTone(dir_->file("in.wav"), 2, 16, 44100, 0.5f, 441.0);
    writeSound(dir_->file("imp.wav"), 1, 44100, 16, std::vector<float>(441, 0.1f));
    store("Mode", 1);
    // The output goes into a folder that doesn't exist, so the run fails.
    storeFiles(file("in.wav"), file("imp.wav"), file("missing/out.wav"));
    // A relative temp setting lies in the system's temporary directory, the test's folder.
    doubles_->settings.WriteProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Temp"),
                                          QStringLiteral("kex-temp.wav"));
    // The setup's own writes are cleared, so the helper sees only what the dialog writes.
    doubles_->settings.writes.clear();
    const auto dialog = open();
    setText(dialog.get(), "ImpulseLength", QStringLiteral("0.01"));
    checkFailedRunLeavesNoTemp(dialog.get());
  }

  // 128 frames at 44.1 kHz is the shortest impulse allowed; its length from
  // the file arrives as a 32-bit float a hair below the decimal bound.
  void theShortestImpulseTakenFromItsFileRuns() {
    writeTone(dir_->file("in.wav"), 1, 16, 4410, 0.5f, 441.0);
    writeSound(dir_->file("imp.wav"), 1, 44100, 16, std::vector<float>(128, 0.25f));
    storeFiles(file("in.wav"), file("imp.wav"), file("out.wav"));
    const auto dialog = open();
    // The length comes from the 128-frame file, arriving as a float just below .0029025.
    click(dialog.get(), "ImpulseLengthFromFile");
    // The run goes ahead despite that float, with no message, and writes the output.
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    QVERIFY(exists("out.wav"));
  }
};

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp file.
QTEST_MAIN(ConvolveDialogTest)
#include "ConvolveDialogTest.moc"
