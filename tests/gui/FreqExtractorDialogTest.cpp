/*
 * Drives the frequency extractor dialog through DialogFixture, whose doubles stand in for
 * settings, file choosers, message boxes, progress and the player, all reached through doubles_.
 * Each test seeds stored keys first, opens a fresh dialog over them, then clicks and types to
 * exercise the enable rules and the ordered checks behind Process. A run is judged by calling
 * FreqExtractorEngine directly on the same values into *-expected.wav files and comparing
 * recordlessBytes of both outputs. The settings double logs each write, so tests can check which
 * keys a run saved, in what order, or that nothing was saved.
 */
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
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/freqextractor/FreqExtractorEngine.h"
#include "effects/freqextractor/FreqExtractorSchema.h"
#include "ui/SpinEdit.h"

namespace {

// What a run saves, in this order.
const QStringList kSavedKeys = {
    "Input",    "InputFull", "IO",       "IOFull",    "I",          "IFull",   "O",
    "OFull",    "LR",        "LRFull",   "Window",    "Bands",      "Overlap", "UseI",
    "UseO",     "IExclude",  "OExclude", "DoInPhase", "DoOutPhase", "IThresh", "OThresh",
    "LRThresh", "ITThresh",  "OTThresh", "ISmear",    "OSmear"};

// Section name handed to the fixture and also used directly when tests read or write the settings
// double.
const QString kSection = QStringLiteral("FreqExtractor");
// Controls of each profile row. A row is enabled only while its side is extracted and its Use File
// is on, as theSidesEnableTheirControls shows row by row.
const QStringList kInPhaseRow = {"I", "IExclude", "ChooseI", "PlayI", "ITThresh", "ISmear"};
const QStringList kOutPhaseRow = {"O", "OExclude", "ChooseO", "PlayO", "OTThresh", "OSmear"};

}  // namespace

// Each private slot is a Qt Test case, and a slot named X_data supplies the rows that QTest runs X
// with, once per row.
class FreqExtractorDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  FreqExtractorDialogTest() : DialogFixture(kSection, {}) {}

 private:
  // Builds the dialog over the doubles' services, so any keys stored before this call are what it
  // loads; a test must seed the store first.
  std::unique_ptr<FreqExtractorDialog> open() {
    return std::make_unique<FreqExtractorDialog>(doubles_->services);
  }
  // Names the three files every run needs; leaving any out stops Process at that file's filename
  // check (see checksComeInOrder).
  void storeRunFiles() {
    storeFile("Input", file("in.wav"));
    storeFile("LR", file("lr.wav"));
    storeFile("IO", file("io.wav"));
  }
  // Left and right share a tone and differ by a second one: both parts are there.
  void writeInput() {
    // Samples are interleaved, left then right, so 3000 iterations give 3000 stereo frames, the
    // count aCancelledRunSaves compares against.
    std::vector<float> samples;
    for (int i = 0; i < 3000; ++i) {
      // Sum and difference recover the two tones: L+R = 2*shared and L-R = 2*apart, so both the
      // in-phase and out-of-phase parts are non-zero.
      const float shared = 0.4f * static_cast<float>(std::sin(i * 0.05));
      const float apart = 0.2f * static_cast<float>(std::sin(i * 0.31));
      samples.push_back(shared + apart);
      samples.push_back(shared - apart);
    }
    // Two channels are needed here; a one-channel input fails the run with the stereo message
    // instead.
    writeSound(dir_->file("in.wav"), 2, 44100, 16, samples);
  }

 private slots:
  // Nothing is stored in the section, so every control shows the dialog's own defaults and no
  // message box is raised.
  void firstOpeningShowsTheDefaults() {
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Frequency Extractor"));
    checkAnalysisLists(dialog.get());
    for (const char* name : {"DoInPhase", "DoOutPhase"})
      QVERIFY2(child<QPushButton>(dialog.get(), QString::fromLatin1(name))->isChecked(), name);
    for (const char* name : {"UseI", "UseO", "IExclude", "OExclude"}) {
      auto* toggle = child<QPushButton>(dialog.get(), QString::fromLatin1(name));
      QVERIFY2(toggle->isCheckable() && !toggle->isChecked(), name);
    }
    for (const char* name : {"LRThresh", "IThresh", "OThresh", "ITThresh", "OTThresh"}) {
      auto* edit = child<SpinEdit>(dialog.get(), QString::fromLatin1(name));
      // Each threshold starts at the bottom of its -240..0 range.
      QCOMPARE(edit->text(), QStringLiteral("-240"));
      QCOMPARE(edit->spinMinimum(), -240);
      QCOMPARE(edit->spinMaximum(), 0);
    }
    for (const char* name : {"ISmear", "OSmear"}) {
      auto* edit = child<SpinEdit>(dialog.get(), QString::fromLatin1(name));
      // Smearing starts at 0, the bottom of its 0..100 range.
      QCOMPARE(edit->text(), QStringLiteral("0"));
      QCOMPARE(edit->spinMinimum(), 0);
      QCOMPARE(edit->spinMaximum(), 100);
    }
    // Both sides extract, no profile: the profile rows wait for their Use File.
    for (const QString& name : kInPhaseRow + kOutPhaseRow)
      QVERIFY2(!widget(dialog.get(), name)->isEnabled(), qPrintable(name));
    for (const char* name : {"UseI", "UseO", "IThresh", "OThresh", "LRThresh", "ChooseInput",
                             "ChooseLR", "ChooseIO", "Process", "Done"})
      QVERIFY2(widget(dialog.get(), QString::fromLatin1(name))->isEnabled(), name);
    // No playback when done, no normalization.
    QVERIFY(!widget(dialog.get(), QStringLiteral("Play")));
    QVERIFY(!widget(dialog.get(), QStringLiteral("Norm")));
    // Opening alone must never raise a message box.
    QVERIFY(doubles_->messages.boxes.empty());
  }

  void controlTexts_data() {
    // Each row pairs an object name with its button text; & marks the mnemonic letter in Qt.
    addButtonTextRows({{"ChooseInput", "&Input"},
                       {"ChooseLR", "&L/R Output"},
                       {"ChooseIO", "&I/O Output"},
                       {"DoInPhase", "Extract In-Phase"},
                       {"DoOutPhase", "Extract Out-Of-Phase"},
                       {"UseI", "Use File"},
                       {"UseO", "Use File"},
                       {"ChooseI", "I"},
                       {"ChooseO", "O"},
                       {"IExclude", "Invert"},
                       {"OExclude", "Invert"},
                       {"Process", "PROCESS"},
                       {"Done", "DONE"}});
  }
  void controlTexts() {
    const auto dialog = open();
    compareButtonText(dialog.get());
  }

  void storedListTextsShowTheirEntry_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("shown");
    // A stored window text is matched by prefix with case ignored: 'blackman_' prefixes only
    // BLACKMAN_HARRIS, not BLACKMAN.
    QTest::newRow("window prefix") << "Window"
                                   << "blackman_"
                                   << "BLACKMAN_HARRIS";
    // Texts that match no entry, such as GAUSS or 300, fall back to the defaults HAMMING and 512.
    QTest::newRow("unknown window") << "Window"
                                    << "GAUSS"
                                    << "HAMMING";
    QTest::newRow("bands") << "Bands"
                           << "2048"
                           << "2048";
    QTest::newRow("unknown bands") << "Bands"
                                   << "300"
                                   << "512";
    // Overlap takes typed text, so its stored text is shown as it was written.
    QTest::newRow("typed overlap") << "Overlap"
                                   << "3"
                                   << "3";
  }
  void storedListTextsShowTheirEntry() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    // Written before open() so the dialog reads it while it is being built.
    doubles_->settings.WriteProfileString(kSection, key, stored);
    const auto dialog = open();
    QCOMPARE(child<QComboBox>(dialog.get(), key)->currentText(), shown);
  }

  // Clicks on the side switches, then what each side offers.
  void theSidesEnableTheirControls_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<bool>("inSide");  // Use File and threshold of the in-phase side
    QTest::addColumn<bool>("inRow");   // its profile row
    QTest::addColumn<bool>("outSide");
    QTest::addColumn<bool>("outRow");
    // A side's Use File and threshold follow only its Do switch, while its profile row needs that
    // switch on and Use File on as well.
    QTest::newRow("in-phase profile") << QStringList{"UseI"} << true << true << true << false;
    QTest::newRow("out-of-phase profile") << QStringList{"UseO"} << true << false << true << true;
    // Turning in-phase off disables its row even though Use File stays checked.
    QTest::newRow("in-phase off hides its profile")
        << QStringList{"UseI", "DoInPhase"} << false << false << true << false;
    QTest::newRow("out-of-phase off")
        << QStringList{"UseO", "UseI", "DoOutPhase"} << true << true << false << false;
    QTest::newRow("both off") << QStringList{"DoInPhase", "DoOutPhase"} << false << false << false
                              << false;
    // Turning a side off and back on leaves Use File checked, so the row returns enabled.
    QTest::newRow("back on keeps Use File")
        << QStringList{"UseI", "DoInPhase", "DoInPhase"} << true << true << true << false;
    QTest::newRow("invert changes nothing")
        << QStringList{"UseI", "IExclude"} << true << true << true << false;
  }
  void theSidesEnableTheirControls() {
    QFETCH(QStringList, clicks);
    QFETCH(bool, inSide);
    QFETCH(bool, inRow);
    QFETCH(bool, outSide);
    QFETCH(bool, outRow);
    const auto dialog = open();
    // Clicks toggle checkable buttons, so their order matters: DoInPhase clicked twice ends back
    // on.
    for (const QString& name : clicks) click(dialog.get(), name);
    for (const char* name : {"UseI", "IThresh"})
      QCOMPARE(widget(dialog.get(), QString::fromLatin1(name))->isEnabled(), inSide);
    for (const char* name : {"UseO", "OThresh"})
      QCOMPARE(widget(dialog.get(), QString::fromLatin1(name))->isEnabled(), outSide);
    for (const QString& name : kInPhaseRow)
      QVERIFY2(widget(dialog.get(), name)->isEnabled() == inRow, qPrintable(name));
    for (const QString& name : kOutPhaseRow)
      QVERIFY2(widget(dialog.get(), name)->isEnabled() == outRow, qPrintable(name));
    // The L/R threshold stays enabled in every row, whatever the sides.
    QVERIFY(widget(dialog.get(), QStringLiteral("LRThresh"))->isEnabled());
  }

  void aBadThresholdStopsTheEnableRules() {
    const auto dialog = open();
    // 3 lies above the 0 maximum, so the next enable-rule pass rejects it.
    setText(dialog.get(), "IThresh", QStringLiteral("3"));
    click(dialog.get(), QStringLiteral("UseI"));
    QCOMPARE(doubles_->messages.texts(),
             QStringList{QStringLiteral("Please enter a number between -240 and 0.")});
    // The message stops the enable rules, so the UseI click leaves the in-phase row disabled and
    // focus moves to the bad field.
    QVERIFY(!widget(dialog.get(), QStringLiteral("ChooseI"))->isEnabled());
    QCOMPARE(dialog->focusWidget(), widget(dialog.get(), QStringLiteral("IThresh")));
  }

  void checksComeInOrder_data() {
    QTest::addColumn<QStringList>("files");  // keys whose file is chosen
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("edit");  // one edit typed into, "name=text"
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    // Rows follow the dialog's check order: numeric fields first, then the Input, L/R and I/O
    // filenames, then the models of sides whose Use File is on, and last whether any side is
    // extracted. Each row passes every earlier check and fails only its own.
    const QString thresholds = QStringLiteral("Please enter a number between -240 and 0.");
    const QString smears = QStringLiteral("Please enter a number between 0 and 100.");
    const QStringList all = {"Input", "LR", "IO"};
    QTest::newRow("l/r threshold first")
        << QStringList{} << QStringList{} << "LRThresh=0.5" << thresholds << "LRThresh";
    QTest::newRow("threshold not a number") << QStringList{} << QStringList{} << "OThresh=low"
                                            << "Please enter a number."
                                            << "OThresh";
    // ISmear is enabled only after UseI, hence the click; 100.5 is just above the 0..100 range.
    QTest::newRow("smearing") << QStringList{} << QStringList{"UseI"} << "ISmear=100.5" << smears
                              << "ISmear";
    // -241 is one below the threshold range; OTThresh needs UseO to be enabled.
    QTest::newRow("trigger") << QStringList{} << QStringList{"UseO"} << "OTThresh=-241"
                             << thresholds << "OTThresh";
    QTest::newRow("input") << QStringList{} << QStringList{} << ""
                           << "Please enter a filename for Input."
                           << "ChooseInput";
    // Input and I/O are named, so the first filename to fail is L/R.
    QTest::newRow("l/r") << QStringList{"Input", "IO"} << QStringList{} << ""
                         << "Please enter a filename for L/R."
                         << "ChooseLR";
    QTest::newRow("i/o") << QStringList{"Input", "LR"} << QStringList{} << ""
                         << "Please enter a filename for I/O."
                         << "ChooseIO";
    // With both models missing, the in-phase one is asked for first.
    QTest::newRow("in-phase model") << all << QStringList{"UseI", "UseO"} << ""
                                    << "Please enter a filename for In-Phase Model."
                                    << "ChooseI";
    QTest::newRow("out-of-phase model") << all << QStringList{"UseO"} << ""
                                        << "Please enter a filename for Out-Of-Phase Model."
                                        << "ChooseO";
    // Both Use File switches are on but both sides are off, so missing models are not asked for
    // and the final check speaks; no focus is expected.
    QTest::newRow("nothing to extract, models aside")
        << all << QStringList{"UseI", "UseO", "DoInPhase", "DoOutPhase"} << ""
        << "No extracting to perform.  Select if you want to extract in-phase and/or "
           "out-of-phase then try again."
        << "";
  }
  void checksComeInOrder() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, clicks);
    QFETCH(QString, edit);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    // Every chosen key names the same x.wav, which never exists; these checks need only a name.
    for (const QString& key : files) storeFile(qPrintable(key), file("x.wav"));
    const auto dialog = open();
    for (const QString& name : clicks) click(dialog.get(), name);
    // An edit reads name=text and is split at its first '='.
    if (!edit.isEmpty())
      setText(dialog.get(), qPrintable(edit.section('=', 0, 0)), edit.section('=', 1));
    click(dialog.get(), QStringLiteral("Process"));
    QCOMPARE(doubles_->messages.texts(), QStringList{message});
    // Every refusal uses the same caption.
    QCOMPARE(doubles_->messages.boxes[0].caption, QStringLiteral("KEX"));
    if (!focus.isEmpty()) QCOMPARE(dialog->focusWidget(), widget(dialog.get(), focus));
    // A refused run writes no settings and creates no output file.
    QVERIFY(doubles_->settings.writes.empty());
    QVERIFY(!std::filesystem::exists(dir_->file("x.wav")));
  }

  void overlapsBelowOneAreRefusedBeforeTheRun_data() {
    QTest::addColumn<QString>("overlap");
    // Each row fails the integer check for 1..2147483647: 0 and -4 fall below it, 'many' and empty
    // are not integers, and 1e12 is beyond an int.
    QTest::newRow("zero") << "0";
    QTest::newRow("negative") << "-4";
    QTest::newRow("not a number") << "many";
    QTest::newRow("empty") << "";
    QTest::newRow("beyond an int") << "1e12";
  }
  void overlapsBelowOneAreRefusedBeforeTheRun() {
    // Real input and output names are in place, so only the overlap can refuse the run.
    writeInput();
    storeRunFiles();
    const auto dialog = open();
    checkOverlapRefused(
        dialog.get(),
        QStringLiteral("Please enter an integer between 1 and 2147483647 for Overlap."),
        {"lr.wav", "io.wav"});
  }

  // The dialog hands the engine what it shows: its outputs are the engine's
  // own outputs for the same values.
  void aRunGivesTheEngineTheDialogsValues_data() {
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("bands");
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("overlap");
    QTest::addColumn<QStringList>("edits");
    QTest::newRow("defaults") << QStringList{} << "512"
                              << "HAMMING"
                              << "4" << QStringList{};
    QTest::newRow("thresholds, typed overlap")
        << QStringList{} << "256"
        << "KAISER"
        << "3" << QStringList{"LRThresh=-60", "IThresh=-30.5", "OThresh=-20"};
    QTest::newRow("out-of-phase only") << QStringList{"DoInPhase"} << "128"
                                       << "RECTANGLE"
                                       << "1" << QStringList{"OThresh=-40"};
    QTest::newRow("inverted profile, smeared") << QStringList{"UseI", "IExclude"} << "256"
                                               << "VON_HANN"
                                               << "2" << QStringList{"ISmear=25", "ITThresh=-50"};
    QTest::newRow("out-of-phase profile") << QStringList{"UseO"} << "512"
                                          << "BLACKMAN"
                                          << "4" << QStringList{"OTThresh=-70"};
  }
  void aRunGivesTheEngineTheDialogsValues() {
    QFETCH(QStringList, clicks);
    QFETCH(QString, bands);
    QFETCH(QString, window);
    QFETCH(QString, overlap);
    QFETCH(QStringList, edits);
    writeInput();
    // One mono tone is stored for both models; only a side with Use File on reads it.
    writeTone(dir_->file("profile.wav"), 1, 16, 2000, 0.5f, 1000.0);
    storeRunFiles();
    storeFile("I", file("profile.wav"));
    storeFile("O", file("profile.wav"));
    const auto dialog = open();
    for (const QString& name : clicks) click(dialog.get(), name);
    auto* bandsList = child<QComboBox>(dialog.get(), QStringLiteral("Bands"));
    // Lists are set by finding their text, matching how a user picks an entry.
    bandsList->setCurrentIndex(bandsList->findText(bands));
    auto* windowList = child<QComboBox>(dialog.get(), QStringLiteral("Window"));
    windowList->setCurrentIndex(windowList->findText(window));
    // Overlap is set as edit text, not by index.
    child<QComboBox>(dialog.get(), QStringLiteral("Overlap"))->setEditText(overlap);
    for (const QString& e : edits)
      setText(dialog.get(), qPrintable(e.section('=', 0, 0)), e.section('=', 1));
    click(dialog.get(), QStringLiteral("Process"));
    // Any messages are joined into the failure text, so a refused run shows why.
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));

    // Returns the typed value for a key, or the dialog's default when the key was not edited:
    // IThresh=-30.5 gives -30.5, and an untouched OThresh gives -240.
    auto edited = [&](const char* key, float otherwise) {
      for (const QString& e : edits)
        if (e.section('=', 0, 0) == QLatin1String(key)) return e.section('=', 1).toFloat();
      return otherwise;
    };
    // The params mirror the row: clicking DoInPhase turns that side off, and clicking UseI, UseO
    // or IExclude turns that flag on.
    FreqExtractorParams params;
    params.inputPath = dir_->file("in.wav");
    params.lrPath = dir_->file("lr-expected.wav");
    params.ioPath = dir_->file("io-expected.wav");
    params.inProfilePath = dir_->file("profile.wav");
    params.outProfilePath = dir_->file("profile.wav");
    params.frameSize = bands.toInt();
    // The window code comes from the list's item data, so the test does not restate it.
    params.windowCode = windowList->currentData().toInt();
    params.overlap = overlap.toInt();
    params.DoInPhase = !clicks.contains("DoInPhase");
    params.UseI = clicks.contains("UseI");
    params.UseO = clicks.contains("UseO");
    params.IExclude = clicks.contains("IExclude");
    params.LRThresh = edited("LRThresh", -240);
    params.IThresh = edited("IThresh", -240);
    params.OThresh = edited("OThresh", -240);
    params.ITThresh = edited("ITThresh", -240);
    params.OTThresh = edited("OTThresh", -240);
    params.ISmear = edited("ISmear", 0);
    ScriptedProgress progress;
    // The direct call writes both expected files before the comparisons.
    FreqExtractorEngine(params, progress);
    QCOMPARE(recordlessBytes(dir_->file("lr.wav")), recordlessBytes(dir_->file("lr-expected.wav")));
    QCOMPARE(recordlessBytes(dir_->file("io.wav")), recordlessBytes(dir_->file("io-expected.wav")));

    // Saved in table order; nothing is played.
    checkSaved(kSavedKeys);
    // Saved texts are the ones shown: overlap as typed, window as picked, and LRThresh in
    // formatProfileReal's format.
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Overlap")).toString(), overlap);
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("Window")).toString(), window);
    QCOMPARE(doubles_->settings.value(kSection, QStringLiteral("LRThresh")).toString(),
             formatProfileReal(edited("LRThresh", -240)));
    // No playback follows a run.
    QVERIFY(doubles_->player.started.isEmpty());
  }

  // The profile of a side that is not extracted is disabled: it can neither be
  // missing nor fail the run, and the outputs are those without it.
  void aProfileOfASideNotExtractedIsIgnored() {
    writeInput();
    storeRunFiles();
    // The stored in-phase model names a file that does not exist.
    storeFile("I", file("missing.wav"));
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("UseI"));
    click(dialog.get(), QStringLiteral("DoInPhase"));
    click(dialog.get(), QStringLiteral("Process"));
    // With in-phase off, the missing model neither blocks Process nor fails the run.
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    FreqExtractorParams params;
    params.inputPath = dir_->file("in.wav");
    params.lrPath = dir_->file("lr-expected.wav");
    params.ioPath = dir_->file("io-expected.wav");
    // Only DoInPhase is set; every other field keeps the struct's default.
    params.DoInPhase = false;
    ScriptedProgress progress;
    FreqExtractorEngine(params, progress);
    // Only the I/O output is compared against the run without a profile.
    QCOMPARE(recordlessBytes(dir_->file("io.wav")), recordlessBytes(dir_->file("io-expected.wav")));
    // UseI is still saved as checked although its side was off.
    QCOMPARE(doubles_->settings.GetProfileInt(kSection, QStringLiteral("UseI"), 0), 1);
  }

  void aMonoInputIsRefusedAndNothingSaved() {
    // A one-channel input; all other checks pass, so the engine's refusal is what appears.
    writeTone(dir_->file("in.wav"), 1, 16, 2000, 0.5f, 440.0);
    storeRunFiles();
    // Bands is seeded and the write log then cleared, so any write seen afterwards comes from the
    // run.
    doubles_->settings.WriteProfileString(kSection, QStringLiteral("Bands"), QStringLiteral("64"));
    doubles_->settings.writes.clear();
    const auto dialog = open();
    // An edited threshold that must not be saved either.
    setText(dialog.get(), "LRThresh", QStringLiteral("-10"));
    click(dialog.get(), QStringLiteral("Process"));
    QCOMPARE(doubles_->messages.texts(), QStringList{QStringLiteral("Input file must be stereo.")});
    QVERIFY(doubles_->settings.writes.empty());
  }

  void aMissingProfileFileFailsTheRun() {
    writeInput();
    storeRunFiles();
    // The out-of-phase side is extracted by default, so turning UseO on makes its missing model
    // fail the run.
    storeFile("O", file("missing.wav"));
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("UseO"));
    click(dialog.get(), QStringLiteral("Process"));
    QCOMPARE(doubles_->messages.boxes.size(), 1u);
    // The message names the missing path.
    QVERIFY(doubles_->messages.boxes[0].text.contains(file("missing.wav")));
    QVERIFY(doubles_->settings.writes.empty());
  }

  void anOutputThatIsAnInputIsRefused_data() {
    QTest::addColumn<QString>("lr");
    QTest::addColumn<QString>("io");
    QTest::addColumn<QString>("profile");
    // Each row names an input again through a ./ path, so the refusal must hold although the two
    // texts differ.
    QTest::newRow("l/r is the input") << "./in.wav"
                                      << "io.wav"
                                      << "";
    QTest::newRow("i/o is the l/r") << "lr.wav"
                                    << "./lr.wav"
                                    << "";
    QTest::newRow("i/o is the profile") << "lr.wav"
                                        << "p.wav"
                                        << "./p.wav";
  }
  void anOutputThatIsAnInputIsRefused() {
    QFETCH(QString, lr);
    QFETCH(QString, io);
    QFETCH(QString, profile);
    writeInput();
    // The profile's bytes are kept to show the refused run leaves it untouched.
    writeTone(dir_->file("p.wav"), 1, 16, 1000, 0.5f, 440.0);
    const std::string profileBefore = fileBytes(dir_->file("p.wav"));
    storeFile("Input", file("in.wav"));
    storeFile("LR", file(qPrintable(lr)));
    storeFile("IO", file(qPrintable(io)));
    // The profile counts as an input only once UseI is on.
    if (!profile.isEmpty()) storeFile("I", file(qPrintable(profile)));
    const auto dialog = open();
    if (!profile.isEmpty()) click(dialog.get(), QStringLiteral("UseI"));
    checkOverwriteRefused(dialog.get());
    QCOMPARE(fileBytes(dir_->file("p.wav")), profileBefore);
    QVERIFY(doubles_->settings.writes.empty());
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeInput();
    storeRunFiles();
    const auto dialog = open();
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced a unhandled error."));
  }

  void aCancelledRunSaves() {
    writeInput();
    storeRunFiles();
    // Scripts the progress double for this run; an L/R output under 3000 frames shows the run
    // stopped early.
    useProgress<ScriptedProgress>(2, true);
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("Process"));
    // Stopping raises no message box, and the keys are still saved in table order.
    QVERIFY(doubles_->messages.boxes.empty());
    QVERIFY(readSound(dir_->file("lr.wav")).frames() < 3000);
    checkSaved(kSavedKeys);
    QVERIFY(doubles_->player.started.isEmpty());
  }

  void filesAreChosenAndPlayed() {
    const auto dialog = open();
    // Both Use File switches are turned on so the model choosers and players are enabled.
    click(dialog.get(), QStringLiteral("UseI"));
    click(dialog.get(), QStringLiteral("UseO"));
    // Each entry gives the key, the chooser title, its kind and the path the chooser returns.
    checkChoosersAndPlayers(dialog.get(),
                            {{"Input", "Choose File for Input", ChooserKind::Open, "/snd/a.wav"},
                             {"LR", "Choose File for L/R", ChooserKind::Save, "/snd/lr.wav"},
                             {"IO", "Choose File for I/O", ChooserKind::Save, "/snd/io.wav"},
                             {"I", "In-Phase Model", ChooserKind::Open, "/snd/i.wav"},
                             {"O", "Out-Of-Phase Model", ChooserKind::Open, "/snd/o.wav"}});
  }
  // Tab goes through the controls in the order of the original layout; the
  // disabled ones (a profile row not in use) are passed by.
  void tabFollowsTheLayoutsOrder_data() {
    // useProfiles is stored for both UseI and UseO before opening.
    QTest::addColumn<int>("useProfiles");
    QTest::addColumn<QStringList>("order");
    const QStringList top = {"ChooseInput", "Input",     "ChooseLR",  "LR",         "ChooseIO",
                             "IO",          "PlayInput", "PlayLR",    "PlayIO",     "Bands",
                             "Window",      "Overlap",   "DoInPhase", "DoOutPhase", "LRThresh",
                             "IThresh",     "OThresh",   "UseI"};
    const QStringList inRow = {"ChooseI", "I", "PlayI", "IExclude", "ISmear", "ITThresh"};
    const QStringList outRow = {"ChooseO", "O", "PlayO", "OExclude", "OSmear", "OTThresh"};
    const QStringList bottom = {"CopyAsCommand", "Preview", "Process", "Done"};
    // With profiles on, each row follows its Use File; with them off the rows are disabled and Tab
    // skips them.
    QTest::newRow("profiles in use") << 1 << top + inRow + QStringList{"UseO"} + outRow + bottom;
    QTest::newRow("no profiles") << 0 << top + QStringList{"UseO"} + bottom;
  }
  void tabFollowsTheLayoutsOrder() {
    QFETCH(int, useProfiles);
    QFETCH(QStringList, order);
    store("UseI", useProfiles);
    store("UseO", useProfiles);
    const auto dialog = open();
    // Walks Tab from the first control and must visit exactly the listed order.
    QCOMPARE(tabWalk(dialog.get(), order.first()), order);
  }
};

QTEST_MAIN(FreqExtractorDialogTest)
#include "FreqExtractorDialogTest.moc"
