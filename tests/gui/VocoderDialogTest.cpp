/*
 * Drives the vocoder dialog through the shared dialog fixture. It covers the first-open defaults,
 * the button texts, how 32-bit Normalize swaps the gain for Preferences, and how stored values
 * show. It also covers the limit of channels to half the bands, the order of checks before a run,
 * and whole runs that write, normalize, cancel or fail. Each test stores settings in the Vocoder
 * section, opens a fresh dialog on the fixture's test doubles, and then reads back what reached
 * settings, messages, player and the test folder. One run is compared sample by sample with the
 * command-line tool's output.
 */
#include <QCheckBox>
#include <QComboBox>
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
#include "effects/vocoder/VocoderDialog.h"
#include "effects/vocoder/VocoderSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {"Play",      "Norm",          "Carrier", "CarrierFull",
                                "Modulator", "ModulatorFull", "Output",  "OutputFull",
                                "Window",    "Bands",         "Overlap", "VChans"};

// The settings section of every store, value lookup and checkSaved comparison here; the fixture is
// built with it, so its helpers write to the same section.
const QString kSection = QStringLiteral("Vocoder");

}  // namespace

// Each private slot is one Qt Test case; the fixture's init gives every case new doubles and a new
// temporary folder, and its cleanup restores TMPDIR afterward.
class VocoderDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  // The three file keys set the order in which storeFiles and storeShortNames take their paths.
  // InTestFolder points TMPDIR at the test's folder, so temp files from a run land where the tests
  // can list them.
  VocoderDialogTest()
      : DialogFixture(kSection, {"Carrier", "Modulator", "Output"}, SystemTemp::InTestFolder) {}

 private:
  // The dialog reads its settings when it is built, so every store a test needs must come before
  // this call.
  std::unique_ptr<VocoderDialog> open() {
    return std::make_unique<VocoderDialog>(doubles_->services);
  }
  // A 24-bit modulator, so that the output's depth shows whose it is.
  void writeInputs() {
    // Both tones last 4410 frames, and the output-length checks below count from that shorter-file
    // length.
    writeTone(dir_->file("carrier.wav"), 1, 16, 4410, 0.5f, 441.0);
    writeTone(dir_->file("mod.wav"), 1, 24, 4410, 0.25f, 882.0);
  }
  // Combos share their object name with their settings key, so "Window", "Bands", "Overlap" and
  // "VChans" serve both as lookups and as stored keys.
  static QComboBox* combo(QWidget* dialog, const char* name) {
    return child<QComboBox>(dialog, QString::fromLatin1(name));
  }
  // The gain field is named Gain, but as the tests below show, that key is neither loaded from nor
  // saved to the section.
  static SpinEdit* gain(QWidget* dialog) { return child<SpinEdit>(dialog, QStringLiteral("Gain")); }

 private slots:
  // With nothing stored, the dialog must open on its built-in values, and opening alone must write
  // no settings and show no message box.
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Vocoder"));
    checkAnalysisLists(dialog.get());
    // The channels list defaults to 256 and is editable, so values outside its power-of-two
    // entries can be typed.
    checkList(dialog.get(), "VChans", QStringLiteral("256"), true, powersOfTwo(8, 16384));
    QCOMPARE(gain(dialog.get())->text(), QStringLiteral("0"));
    // These bounds are the range quoted by the out-of-range refusal in the pre-run rows.
    QCOMPARE(gain(dialog.get())->spinMinimum(), -120);
    QCOMPARE(gain(dialog.get())->spinMaximum(), 120);
    QVERIFY(!child<QPushButton>(dialog.get(), QStringLiteral("Norm"))->isChecked());
    QVERIFY(!child<QCheckBox>(dialog.get(), QStringLiteral("Play"))->isChecked());
    QVERIFY(gain(dialog.get())->isEnabled());
    // Preferences starts disabled because Norm starts off; the next tests show the two controls
    // swap.
    QVERIFY(!child<QToolButton>(dialog.get(), QStringLiteral("Preferences"))->isEnabled());
    QVERIFY(doubles_->messages.boxes.empty());
    QVERIFY(doubles_->settings.writes.empty());
  }

  // Each row pairs a button's object name with its label; the ampersand marks Qt's mnemonic
  // letter, so "&Carrier" answers Alt+C.
  void controlTexts_data() {
    addButtonTextRows({{"ChooseCarrier", "&Carrier"},
                       {"ChooseModulator", "&Modulator"},
                       {"ChooseOutput", "&Output"},
                       {"Norm", "32-bit Normalize"},
                       {"Play", "&Play When Done"},
                       {"Process", "PROCESS"},
                       {"Done", "DONE"}});
  }
  // Runs once per row above; compareButtonText fetches that row's name and text itself.
  void controlTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  // Clicking Norm twice checks the toggle in both directions: on enables Preferences and disables
  // the gain, off restores the opening state.
  void normalizeSwapsTheGainForThePreferences() {
    const auto dialog = open();
    auto* preferences = child<QToolButton>(dialog.get(), QStringLiteral("Preferences"));
    click(dialog.get(), "Norm");
    QVERIFY(preferences->isEnabled());
    QVERIFY(!gain(dialog.get())->isEnabled());
    click(dialog.get(), "Norm");
    QVERIFY(!preferences->isEnabled());
    QVERIFY(gain(dialog.get())->isEnabled());
  }

  void storedTextsShowAndTheGainStartsAtZero() {
    store("Window", QStringLiteral("HAMM"));
    store("Bands", QStringLiteral("2048"));
    store("VChans", QStringLiteral("12"));
    store("Overlap", QStringLiteral("3"));
    store("Gain", QStringLiteral("9.000000e+00"));  // not a key of this section: ignored
    const auto dialog = open();
    // The list is not editable, so the stored text HAMM ends up selecting its HAMMING entry.
    QCOMPARE(combo(dialog.get(), "Window")->currentText(), QStringLiteral("HAMMING"));
    QCOMPARE(combo(dialog.get(), "Bands")->currentText(), QStringLiteral("2048"));
    // 12 is not in the power-of-two entries, but VChans is editable, so the stored text shows as
    // it is.
    QCOMPARE(combo(dialog.get(), "VChans")->currentText(), QStringLiteral("12"));
    QCOMPARE(combo(dialog.get(), "Overlap")->currentText(), QStringLiteral("3"));
    // The stored Gain value is not taken up, so the field still shows its default.
    QCOMPARE(gain(dialog.get())->text(), QStringLiteral("0"));
  }

  // Leaving the bands list or the channels box limits the channels to half the bands.
  void theChannelsAreLimitedWhenFocusLeaves_data() {
    QTest::addColumn<QString>("bands");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("leaving");
    QTest::addColumn<QString>("limited");
    // 256 bands allow at most 128 channels, so 256 drops to 128 when focus leaves the bands list.
    QTest::newRow("bands 256, channels 256") << "256"
                                             << "256"
                                             << "Bands"
                                             << "128";
    // 64 bands allow 32 channels; a typed 40 becomes 32 once focus leaves the channels box.
    QTest::newRow("typed channels above half") << "64"
                                               << "40"
                                               << "VChans"
                                               << "32";
    // The limit is inclusive: a value equal to half the bands is kept.
    QTest::newRow("exactly half stays") << "64"
                                        << "32"
                                        << "VChans"
                                        << "32";
    // 7 is well under 512 / 2 = 256, so leaving the bands list changes nothing.
    QTest::newRow("below half stays") << "512"
                                      << "7"
                                      << "Bands"
                                      << "7";
  }
  // The window has to be shown and active, or setFocus would not move the focus and no focus-out
  // would fire.
  void theChannelsAreLimitedWhenFocusLeaves() {
    QFETCH(QString, bands);
    QFETCH(QString, channels);
    QFETCH(QString, leaving);
    QFETCH(QString, limited);
    const auto dialog = open();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto* bandsList = combo(dialog.get(), "Bands");
    bandsList->setCurrentIndex(bandsList->findText(bands));
    combo(dialog.get(), "VChans")->setEditText(channels);
    QWidget* left = combo(dialog.get(), qPrintable(leaving));
    left->setFocus();
    QTRY_VERIFY(left->hasFocus());
    // Before focus leaves, the text is still as typed, which proves the limit waits for focus-out
    // rather than acting on the edit.
    QCOMPARE(combo(dialog.get(), "VChans")->currentText(), channels);
    // Moving focus to Window is the focus-out that applies the limit; QTRY is used because the
    // change arrives through the event loop.
    combo(dialog.get(), "Window")->setFocus();
    QTRY_COMPARE(combo(dialog.get(), "VChans")->currentText(), limited);
    // The limit changes the control only, never the settings.
    QVERIFY(doubles_->settings.writes.empty());
  }

  // Each row fixes every field checked earlier, so exactly one check fails. Rows whose gain is "x"
  // show that an invalid gain is never reached while an earlier field is at fault.
  void checksBeforeTheRunComeInOrder_data() {
    QTest::addColumn<QString>("carrier");
    QTest::addColumn<QString>("modulator");
    QTest::addColumn<QString>("output");
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<QString>("channels");
    QTest::addColumn<QString>("gain");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("carrier first") << ""
                                   << ""
                                   << ""
                                   << "0"
                                   << "0"
                                   << "x"
                                   << "Please enter a filename for Carrier."
                                   << "ChooseCarrier";
    QTest::newRow("modulator") << "c.wav"
                               << ""
                               << ""
                               << "0"
                               << "0"
                               << "x"
                               << "Please enter a filename for Modulator."
                               << "ChooseModulator";
    QTest::newRow("output") << "c.wav"
                            << "m.wav"
                            << ""
                            << "0"
                            << "0"
                            << "x"
                            << "Please enter a filename for Output."
                            << "ChooseOutput";
    QTest::newRow("overlap 0") << "c.wav"
                               << "m.wav"
                               << "o.wav"
                               << "0"
                               << "0"
                               << "x"
                               << "The overlap must be at least 1."
                               << "Overlap";
    // Text that is not a number is refused with the same message as 0.
    QTest::newRow("overlap not a number") << "c.wav"
                                          << "m.wav"
                                          << "o.wav"
                                          << "lots"
                                          << "8"
                                          << "0"
                                          << "The overlap must be at least 1."
                                          << "Overlap";
    QTest::newRow("channels negative") << "c.wav"
                                       << "m.wav"
                                       << "o.wav"
                                       << "4"
                                       << "-8"
                                       << "x"
                                       << "The number of vocoder channels must be at least 1."
                                       << "VChans";
    // An empty channels box gets the same message as a negative count.
    QTest::newRow("channels empty") << "c.wav"
                                    << "m.wav"
                                    << "o.wav"
                                    << "4"
                                    << ""
                                    << "0"
                                    << "The number of vocoder channels must be at least 1."
                                    << "VChans";
    QTest::newRow("gain not a number") << "c.wav"
                                       << "m.wav"
                                       << "o.wav"
                                       << "4"
                                       << "8"
                                       << "x"
                                       << "Please enter a number."
                                       << "Gain";
    // 120.5 is just past the top of the -120 to 120 range, so this row checks the bound itself.
    QTest::newRow("gain out of range") << "c.wav"
                                       << "m.wav"
                                       << "o.wav"
                                       << "4"
                                       << "8"
                                       << "120.5"
                                       << "Please enter a number between -120 and 120."
                                       << "Gain";
  }
  void checksBeforeTheRunComeInOrder() {
    QFETCH(QString, carrier);
    QFETCH(QString, modulator);
    QFETCH(QString, output);
    QFETCH(QString, overlap);
    QFETCH(QString, channels);
    QFETCH(QString, gain);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Every Full key points at a path while the short names come from the row, so an empty short
    // name is refused even when a full path exists.
    storeShortNames({carrier, modulator, output});
    // The helper counts runs through the progress factory, opens and fills the dialog, presses
    // PROCESS, and then requires this one message, the focus on the named control and no run.
    checkRefusedBeforeRun([this] { return open(); },
                          [&](QWidget* dialog) {
                            combo(dialog, "Overlap")->setEditText(overlap);
                            combo(dialog, "VChans")->setEditText(channels);
                            // this-> is needed because the fetched QString gain shadows the gain()
                            // helper inside this lambda.
                            this->gain(dialog)->setText(gain);
                          },
                          message, focus);
  }

  // Enter presses PROCESS with the focus still in the channels box: the limit
  // applies all the same, or the run would shape nothing.
  void enterInTheChannelsBoxRunsWithTheChannelsLimited() {
    writeInputs();
    storeFiles(file("carrier.wav"), file("mod.wav"), file("out.wav"));
    const auto dialog = open();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto* bandsList = combo(dialog.get(), "Bands");
    // 64 bands make the channel limit 64 / 2 = 32.
    bandsList->setCurrentIndex(bandsList->findText(QStringLiteral("64")));
    auto* channels = combo(dialog.get(), "VChans");
    channels->setFocus();
    QTRY_VERIFY(channels->hasFocus());
    // Selecting everything first makes the typed 1000 replace the default 256 instead of joining
    // it.
    channels->lineEdit()->selectAll();
    QTest::keyClicks(channels->lineEdit(), QStringLiteral("1000"));
    QTest::keyClick(channels->lineEdit(), Qt::Key_Return);
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    // 1000 was cut to 32 even though focus never left the box before the run.
    QCOMPARE(channels->currentText(), QStringLiteral("32"));
    // The limited value, not the typed one, is what the run saves.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("VChans")).toString(),
             QStringLiteral("32"));
    // The sound is that of 32 channels, as the command line makes it.
    const std::string expected = dir_->file("expected.wav");
    // Runs the command-line binary on the same inputs with the same bands and channels; 0 is its
    // expected exit status.
    QCOMPARE(runCommand(std::string(KEX_BINARY) + " vocoder --quiet --bands 64 --channels 32" +
                        " --carrier " + shellQuote(dir_->file("carrier.wav")) + " --modulator " +
                        shellQuote(dir_->file("mod.wav")) + " --output " + shellQuote(expected)),
             0);
    // Equal samples tie the dialog's run to the command line's 32-channel result.
    QVERIFY(readSound(dir_->file("out.wav")).samples == readSound(expected).samples);
  }

  void aNormalizedRunWritesTheOutputAndSavesTheSectionInOrder() {
    writeInputs();
    // An int value goes through WriteProfileInt, so Norm is stored as an integer flag.
    store("Norm", 1);
    storeFiles(file("carrier.wav"), file("mod.wav"), file("out.wav"));
    const auto dialog = open();
    // The disabled gain field is not judged while normalizing.
    gain(dialog.get())->setText(QStringLiteral("not used"));
    combo(dialog.get(), "VChans")->setEditText(QStringLiteral("16"));
    // The leftover temp file holds foreign bytes; the run must neither overwrite nor remove it,
    // which checkTheLeftTempFileIsKept confirms.
    leaveATempFileBehind();
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const Sound out = readSound(dir_->file("out.wav"));
    QCOMPARE(out.bits, 24);
    // The shorter file plus 2N - 2 (N / overlap).
    QCOMPARE(static_cast<int>(out.frames()), 4410 + 1024 - 256);
    // A peak within 0.002 of full scale shows the normalization took place.
    QVERIFY(std::abs(largestMagnitude(out) - 1.0f) < 2e-3f);
    checkTheLeftTempFileIsKept();

    // The run writes exactly the keys of kSavedKeys, in that order, to this section.
    checkSaved(kSavedKeys);
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("VChans")).toString(),
             QStringLiteral("16"));
    QVERIFY(!doubles_->settings.value(kSection, QStringLiteral("Gain")).isValid());
    // Play is off by default, so nothing is started.
    QVERIFY(doubles_->player.started.isEmpty());
  }

  // Without normalization the gain applies in whole decibels: 2.9 and 2 write
  // the same file, 3 a louder one by 10^0.1.
  void theGainIsTruncatedToWholeDecibels() {
    writeInputs();
    const std::pair<const char*, const char*> runs[] = {
        {"2.9", "a.wav"}, {"2", "b.wav"}, {"3", "c.wav"}};
    // Each run uses a fresh dialog and its own output name, so the three files can be compared
    // afterward.
    for (const auto& [typed, name] : runs) {
      storeFiles(file("carrier.wav"), file("mod.wav"), file(name));
      const auto dialog = open();
      gain(dialog.get())->setText(QString::fromLatin1(typed));
      process(dialog.get());
    }
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const Sound a = readSound(dir_->file("a.wav"));
    QCOMPARE(a.bits, 24);
    // 2.9 truncates to 2, so runs a and b must produce the same file.
    QVERIFY(recordlessBytes(dir_->file("a.wav")) == recordlessBytes(dir_->file("b.wav")));
    const float two = largestMagnitude(a);
    const float three = largestMagnitude(readSound(dir_->file("c.wav")));
    // These bounds keep both peaks clear of silence and of full scale, so their ratio reflects the
    // gain alone.
    QVERIFY(two > 0.001f && three < 0.99f);
    // The 3 and 2 runs are one whole step apart, and their peak ratio must match 10^0.1, about
    // 1.259, within 0.001.
    QVERIFY2(std::abs(three / two - std::pow(10.0f, 0.1f)) < 1e-3f,
             qPrintable(QString::number(three / two)));
    // After the three runs, no kex-temp.wav remains in the test folder.
    QVERIFY(!exists("kex-temp.wav"));
  }

  void anOverlapTheBandsCannotHoldIsTheEnginesError() {
    writeInputs();
    store("Bands", QStringLiteral("8"));
    store("VChans", QStringLiteral("4"));
    storeFiles(file("carrier.wav"), file("mod.wav"), file("out.wav"));
    const auto dialog = open();
    // 8 passes the dialog's own at-least-1 check, and VChans 4 already equals 8 / 2, so the
    // refusal can only come from the engine.
    combo(dialog.get(), "Overlap")->setEditText(QStringLiteral("8"));
    process(dialog.get());
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("The overlap must be less than the number of bands.")});
    // A run refused by the engine saves no settings.
    QVERIFY(doubles_->settings.writes.empty());
  }

  void aFailedNormalizingRunLeavesNoTempFile_data() { addRunFailureRows(); }
  void aFailedNormalizingRunLeavesNoTempFile() {
    writeInputs();
    store("Norm", 1);
    // The output folder does not exist; in the temp-failure row, the fixture creates it so that
    // only the temp file fails.
    storeFiles(file("carrier.wav"), file("mod.wav"), file("missing/out.wav"));
    const auto dialog = open();
    checkFailedRunLeavesNoTemp(dialog.get());
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInputs();
    storeFiles(file("carrier.wav"), file("mod.wav"), file("out.wav"));
    const auto dialog = open();
    // useProgress swaps in ThrowingProgress, and the message box must carry this text word for
    // word.
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced a unhandled error."));
  }

  void aCancelledRunSavesAndPlays() {
    writeInputs();
    store("Play", 1);
    storeFiles(file("carrier.wav"), file("mod.wav"), file("out.wav"));
    // The scripted progress cancels the run partway through, as the test's name says.
    useProgress<ScriptedProgress>(2, true);
    const auto dialog = open();
    process(dialog.get());
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const Sound out = readSound(dir_->file("out.wav"));
    // A cancelled run still leaves an output, shorter than the full 5178 frames but not empty.
    QVERIFY(out.frames() > 0 && out.frames() < 4410 + 1024 - 256);
    checkSaved(kSavedKeys);
    // Play was stored as on, so even a cancelled run hands its output to the player.
    QCOMPARE(doubles_->player.started, QStringList{file("out.wav")});
  }

  void choosersAndPlayButtonsUseTheirFiles() {
    const auto dialog = open();
    // Each entry gives the field key, the chooser title, the chooser kind and the path the chooser
    // double returns; the play buttons must then start those same paths.
    checkChoosersAndPlayers(
        dialog.get(), {{"Carrier", "Choose File for Carrier", ChooserKind::Open, "/snd/c.wav"},
                       {"Modulator", "Choose File for Modulator", ChooserKind::Open, "/snd/m.wav"},
                       {"Output", "Choose an Output File", ChooserKind::Save, "/snd/o.wav"}});
  }
  // Tab goes through the controls in the order of the original layout:
  // PROCESS and DONE first, the play buttons from the bottom up. 32-bit
  // Normalize disables either the gain or Preferences, which Tab passes by.
  void tabFollowsTheLayoutsOrder_data() {
    QTest::addColumn<int>("norm");
    QTest::addColumn<QStringList>("order");
    const QStringList top = {
        "CopyAsCommand",   "Preview",    "Process",       "Done",        "ChooseCarrier", "Carrier",
        "ChooseModulator", "Modulator",  "ChooseOutput",  "Output",      "Bands",         "Overlap",
        "Window",          "PlayOutput", "PlayModulator", "PlayCarrier", "Play",          "VChans"};
    // While normalizing, the gain is disabled and Preferences enabled, so Preferences takes the
    // gain's place in the walk.
    QTest::newRow("normalizing") << 1 << top + QStringList{"Preferences", "Norm"};
    QTest::newRow("not normalizing") << 0 << top + QStringList{"Gain", "Norm"};
  }
  void tabFollowsTheLayoutsOrder() {
    QFETCH(int, norm);
    QFETCH(QStringList, order);
    store("Norm", norm);
    const auto dialog = open();
    // tabWalk starts from the first name, and the names it reaches must match the whole list in
    // order.
    QCOMPARE(tabWalk(dialog.get(), order.first()), order);
  }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because a Q_OBJECT class is declared
// in this .cpp file.
QTEST_MAIN(VocoderDialogTest)
#include "VocoderDialogTest.moc"
