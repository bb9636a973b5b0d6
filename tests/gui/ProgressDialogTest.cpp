/*
 * Exercises the dialog framework's shared pieces one at a time, with recording doubles in place of
 * message boxes and file choosers. It covers the progress window's percentage, caption, owner
 * disabling and cancel handling, the file chooser's name splitting, the real QFileDialog setup,
 * range prompts built from schema parameters, and the spin edit's arrow stepping. Each slot builds
 * its own widgets on the stack. Cleanup checks after every slot that no top-level window is left
 * open.
 */
#include <QFileDialog>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <memory>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "base/Progress.h"
#include "effects/decimate/DecimateSchema.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "ui/ControlExchange.h"
#include "ui/FileChooser.h"
#include "ui/ProgressDialog.h"
#include "ui/SectionValues.h"
#include "ui/SpinEdit.h"

// The dialog framework's pieces on their own: the progress window, the file
// chooser, the number edit and the range prompts.
class DialogFrameworkTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after each test slot, so a slot that leaves a progress window or dialog alive fails here.
  void cleanup() { QVERIFY(remainingWindows().isEmpty()); }

  // Positions past 100 are expected to wrap: 150 shows 50% and 200 shows 0%, while exactly 100
  // still shows 100%.
  void percentageText_data() {
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0 << QStringLiteral("0%");
    QTest::newRow("part way") << 42 << QStringLiteral("42%");
    QTest::newRow("almost") << 99 << QStringLiteral("99%");
    QTest::newRow("full") << 100 << QStringLiteral("100%");
    QTest::newRow("beyond full wraps") << 150 << QStringLiteral("50%");
    QTest::newRow("twice full wraps to 0") << 200 << QStringLiteral("0%");
  }
  void percentageText() {
    QFETCH(int, position);
    QFETCH(QString, text);
    RecordingMessages messages;
    // RecordingMessages collects message boxes and hands out scripted answers instead of showing
    // anything.
    ProgressDialog progress(nullptr, messages);
    auto* percentage = child<QLabel>(&progress, QStringLiteral("Percentage"));
    QVERIFY(percentage);
    // Until the first setPos, the label keeps its own spaced starting text, which differs from
    // percentText(0).
    QCOMPARE(percentage->text(), QStringLiteral(" 0 %"));
    progress.setPos(position);
    QCOMPARE(percentage->text(), text);
    // The static formatter must give the same text that setPos put on the label.
    QCOMPARE(ProgressDialog::percentText(position), text);
    // The bar is checked only up to 100, because positions beyond that wrap in the label.
    if (position <= 100)
      QCOMPARE(child<QProgressBar>(&progress, QStringLiteral("Bar"))->value(), position);
  }

  void showsCaptionAndStatus() {
    RecordingMessages messages;
    ProgressDialog progress(nullptr, messages);
    QVERIFY(progress.isVisible());
    QCOMPARE(progress.windowTitle(), QStringLiteral("processing ..."));
    progress.setStatus("Ring Modulating Two Files");
    QCOMPARE(child<QLabel>(&progress, QStringLiteral("Status"))->text(),
             QStringLiteral("Ring Modulating Two Files"));
    // The title bar offers neither a system menu nor a close button.
    QVERIFY(!(progress.windowFlags() & Qt::WindowSystemMenuHint));
    QVERIFY(!(progress.windowFlags() & Qt::WindowCloseButtonHint));
  }

  void disablesItsOwnerWhileItExists() {
    RecordingMessages messages;
    QWidget owner;
    owner.show();
    {
      // The owner stays disabled only while the progress window exists; leaving the scope destroys
      // the window and must re-enable the owner.
      ProgressDialog progress(&owner, messages);
      QVERIFY(!owner.isEnabled());
      QVERIFY(progress.isEnabled());
      QVERIFY(progress.parentWidget() == nullptr);  // else disabling the owner disables it too
    }
    QVERIFY(owner.isEnabled());
    // An owner that was disabled before stays disabled after.
    owner.setEnabled(false);
    { ProgressDialog progress(&owner, messages); }
    QVERIFY(!owner.isEnabled());
  }

  // Disabling the owner takes its focus away; after the pass the control that
  // had it (PROCESS, pressed with Enter) has it again.
  void theOwnersFocusComesBackAfterThePass() {
    RecordingMessages messages;
    QWidget owner;
    auto* first = new QPushButton(QStringLiteral("first"), &owner);
    auto* pressed = new QPushButton(QStringLiteral("pressed"), &owner);
    first->move(0, 0);
    pressed->move(0, 40);
    owner.show();
    // Focus set before the window is active may not take effect, so the test waits for activation
    // first.
    QVERIFY(QTest::qWaitForWindowActive(&owner));
    pressed->setFocus();
    QTRY_VERIFY(pressed->hasFocus());
    { ProgressDialog progress(&owner, messages); }
    // The owner is reactivated by hand, so the check is about which child gets focus back and not
    // about window activation.
    owner.activateWindow();
    QTRY_VERIFY(pressed->hasFocus());
  }

  void cancelRaisesAFlagThatOneCheckConsumes() {
    RecordingMessages messages;
    ProgressDialog progress(nullptr, messages);
    QVERIFY(!progress.checkCancel());
    // A click only raises the flag: the window stays open and no question is asked.
    QTest::mouseClick(child<QPushButton>(&progress, QStringLiteral("Cancel")), Qt::LeftButton);
    QVERIFY(progress.isVisible());
    QVERIFY(progress.checkCancel());
    // The first check after a press returns true and clears the flag, so the second returns false.
    QVERIFY(!progress.checkCancel());
    QVERIFY(messages.boxes.empty());  // the engine asks, not the button
  }

  void escapeAndCloseCancelButEnterDoesNothing() {
    RecordingMessages messages;
    ProgressDialog progress(nullptr, messages);
    // Return and Enter, sent to the dialog or to the Cancel button itself, must not raise the
    // cancel flag.
    QTest::keyClick(&progress, Qt::Key_Return);
    QTest::keyClick(&progress, Qt::Key_Enter);
    QTest::keyClick(child<QPushButton>(&progress, QStringLiteral("Cancel")), Qt::Key_Return);
    QVERIFY(!progress.checkCancel());
    QVERIFY(progress.isVisible());
    QTest::keyClick(&progress, Qt::Key_Escape);
    QVERIFY(progress.checkCancel());
    QVERIFY(progress.isVisible());
    // A close request is turned into a cancel: the window stays visible and the flag is raised.
    progress.close();
    QVERIFY(progress.isVisible());
    QVERIFY(progress.checkCancel());
  }

  void confirmAsksYesOrNo() {
    RecordingMessages messages;
    // Answers are handed out in order, so the first confirm gets No and the second gets Yes.
    messages.answers = {false, true};
    ProgressDialog progress(nullptr, messages);
    QVERIFY(!progress.confirm(kConfirmCancel));
    QVERIFY(progress.confirm(kConfirmCancel));
    // Each confirm shows exactly one box.
    QCOMPARE(messages.boxes.size(), 2u);
    QCOMPARE(messages.boxes[0].caption, QStringLiteral("KEX"));
    QCOMPARE(messages.boxes[0].text, QStringLiteral("Are you sure you want to Cancel?"));
    QVERIFY(messages.boxes[0].question);
  }

  // An engine's loop over 1600 frames: Cancel pressed, "No" goes on and the
  // question does not come back until Cancel is pressed again; "Yes" ends it.
  void cancelQuestionFlowInAnEngineLoop() {
    RecordingMessages messages;
    messages.answers = {false, true};
    ProgressDialog progress(nullptr, messages);
    auto* cancel = child<QPushButton>(&progress, QStringLiteral("Cancel"));
    // The clock stands still: the question comes at the reports, however slow the machine.
    ProgressReporter reporter(progress, 1600, [] { return int64_t{0}; });
    int64_t stoppedAt = -1;
    for (int64_t i = 0; i < 1600; ++i) {
      // Both presses land between reports, so each is noticed only at the next report.
      if (i == 150 || i == 950) QTest::mouseClick(cancel, Qt::LeftButton);
      // The press at 150 is seen at the report after 201, where No lets the loop go on. The press
      // at 950 is seen after 1001, where Yes stops the loop.
      if (reporter.cancelledAfter(i)) {
        stoppedAt = i;
        break;
      }
    }
    QCOMPARE(messages.boxes.size(), 2u);
    QCOMPARE(stoppedAt, int64_t{1001});  // reports after 1, 101, 201, … 1001
    auto* percentage = child<QLabel>(&progress, QStringLiteral("Percentage"));
    // 1001 of 1600 frames is about 62.6%, and the label shows 62.
    QCOMPARE(percentage->text(), QStringLiteral("62%"));
  }

  void chooserKeepsBothNamesWhenCancelled() {
    ScriptedChoosers choosers;
    // With no scripted results, each chooser call acts as a cancelled dialog.
    FileChooser empty{QString(), QString()};
    empty.ChooseOpen(choosers, nullptr, QStringLiteral("Choose File for Input"));
    QVERIFY(empty.shortName.isEmpty());
    QVERIFY(empty.fullPath.isEmpty());

    FileChooser chosen(QStringLiteral("a.wav"), QStringLiteral("/snd/a.wav"));
    chosen.ChooseSave(choosers, nullptr, QStringLiteral("Choose File for Output"));
    QCOMPARE(chosen.shortName, QStringLiteral("a.wav"));
    QCOMPARE(chosen.fullPath, QStringLiteral("/snd/a.wav"));
    QCOMPARE(choosers.calls.size(), 2u);
    QCOMPARE(choosers.calls[1].kind, ChooserKind::Save);
    QCOMPARE(choosers.calls[1].title, QStringLiteral("Choose File for Output"));
    // The chooser starts from the stored full path, not the short name.
    QCOMPARE(choosers.calls[1].startPath, QStringLiteral("/snd/a.wav"));
  }

  void chooserSplitsTheChosenPath() {
    ScriptedChoosers choosers;
    choosers.results = {QStringLiteral("/snd/takes/b.wav")};
    FileChooser chooser(QStringLiteral("a.wav"), QStringLiteral("/snd/a.wav"));
    // The chosen path is split: the short name takes the file-name part, and the full path is kept
    // whole.
    chooser.ChooseOpen(choosers, nullptr, QStringLiteral("Choose File for Input 1"));
    QCOMPARE(chooser.shortName, QStringLiteral("b.wav"));
    QCOMPARE(chooser.fullPath, QStringLiteral("/snd/takes/b.wav"));
    QCOMPARE(choosers.calls[0].kind, ChooserKind::Open);
  }

  void fileDialogIsSetUpAsTheChoosersAre() {
    QTemporaryDir dir;
    QFileDialog open;
    // The dialog is only configured, never shown.
    configureFileDialog(open, ChooserKind::Open, QStringLiteral("Choose File for Input"),
                        dir.filePath(QStringLiteral("in.wav")));
    QCOMPARE(open.windowTitle(), QStringLiteral("Choose File for Input"));
    const QString openSounds = QStringLiteral(
        "Sound Files (*.wav *.flac *.aif *.aiff *.aifc *.caf *.w64 *.ogg *.oga *.opus *.mp3)");
    QCOMPARE(open.nameFilters(), QStringList({openSounds, QStringLiteral("WAV Files (*.WAV)"),
                                              QStringLiteral("All Files (*.*)")}));
    QCOMPARE(open.selectedNameFilter(), openSounds);
    QCOMPARE(open.defaultSuffix(), QStringLiteral("wav"));
    QCOMPARE(open.acceptMode(), QFileDialog::AcceptOpen);
    QCOMPARE(open.fileMode(), QFileDialog::ExistingFile);  // the file must exist
    // The starting folder comes from the start path's directory.
    QCOMPARE(open.directory().absolutePath(), QDir(dir.path()).absolutePath());

    QFileDialog save;
    // An empty start path is allowed.
    configureFileDialog(save, ChooserKind::Save, QStringLiteral("Choose File for Output"), {});
    QCOMPARE(save.acceptMode(), QFileDialog::AcceptSave);
    QCOMPARE(save.fileMode(), QFileDialog::AnyFile);
    QVERIFY(!save.testOption(QFileDialog::DontConfirmOverwrite));  // asks before replacing
    QCOMPARE(save.defaultSuffix(), QStringLiteral("wav"));
    // Only the containers KEX writes are offered for an output.
    QCOMPARE(save.selectedNameFilter(),
             QStringLiteral("Sound Files (*.wav *.flac *.aif *.aiff *.caf *.w64)"));
  }

  void rangePrompts_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("prompt");
    // The stored frequency's top is half the highest rate; the dialog narrows
    // it to half its input's.
    QTest::newRow("frequency above 0")
        << QStringLiteral("Frequency")
        << QStringLiteral("Please enter a number above 0 and at most 1073741824.");
    QTest::newRow("n") << QStringLiteral("N")
                       << QStringLiteral("Please enter an integer between 1 and 2147483647.");
    // A parameter without limits gets the plain prompt with no range.
    QTest::newRow("gain without limits")
        << QStringLiteral("Gain") << QStringLiteral("Please enter a number.");
  }
  void rangePrompts() {
    QFETCH(QString, key);
    QFETCH(QString, prompt);
    // Looks up the parameter by the row's key in the ring-modulate schema.
    QCOMPARE(ControlExchange::rangePrompt(findParameter(kRingModulateSchema, key.toStdString())),
             prompt);
    // These two decimate prompts are checked again on every row.
    QCOMPARE(ControlExchange::rangePrompt(kDecimateBits),
             QStringLiteral("Please enter an integer between 1 and 32."));
    QCOMPARE(ControlExchange::rangePrompt(kDecimateGain1),
             QStringLiteral("Please enter a number between -120 and 120."));
  }

  void spinArrowsStepTheWholeNumberWithinTheirRange() {
    SpinEdit edit;
    edit.setSpinRange(1, 22050);
    edit.setSpinPosition(440);
    QCOMPARE(edit.text(), QStringLiteral("440"));
    edit.setText(QStringLiteral("440.5"));
    // Arrows step from the whole part of the text: 440.5 goes to 440 + 1 = 441.
    edit.stepBy(1);
    QCOMPARE(edit.text(), QStringLiteral("441"));
    edit.setText(QStringLiteral("22050"));
    // Three steps up from the top would be 22053, which clamps to 22050.
    edit.stepBy(3);
    QCOMPARE(edit.text(), QStringLiteral("22050"));
    edit.setText(QStringLiteral("0.25"));  // typed below the arrows' range: allowed
    QCOMPARE(edit.text(), QStringLiteral("0.25"));
    // 0.25 has whole part 0, so one step down would be -1, which is clamped up to the minimum of
    // 1.
    edit.stepBy(-1);
    QCOMPARE(edit.text(), QStringLiteral("1"));
    QTest::keyClicks(&edit, QStringLiteral("x"));  // any text may be typed
    QVERIFY(edit.text().endsWith(QLatin1Char('x')));
  }
};

QTEST_MAIN(DialogFrameworkTest)
#include "ProgressDialogTest.moc"
