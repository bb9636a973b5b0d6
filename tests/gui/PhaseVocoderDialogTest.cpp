/*
 * Tests the phase vocoder dialog, opened only through the factory the launcher holds under
 * PhaseVocoder, while the launcher's own button for it stays hidden and disabled. The dialog
 * ignores stored keys, writes none and starts from its own defaults on every opening. Files are
 * picked through the chooser double, input then output, and a run's output is compared with a
 * direct PhaseVocoderEngine call on matching arguments. The pitch fields are disabled and the
 * ratio is checked before any filename.
 */
#include <QComboBox>
#include <QLineEdit>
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
#include "app/LauncherDialog.h"
#include "effects/phasevocoder/PhaseVocoderDialog.h"
#include "effects/phasevocoder/PhaseVocoderEngine.h"
#include "ui/SpinEdit.h"

class PhaseVocoderDialogTest : public DialogFixture {
  Q_OBJECT

 public:
  PhaseVocoderDialogTest() : DialogFixture(QStringLiteral("PhaseVocoder"), {}) {}

 private:
  // Through the launcher's hidden button's factory.
  std::unique_ptr<QDialog> open() {
    const DialogFactory make = launcherFactory("PhaseVocoder");
    // An empty factory gives a null dialog.
    return make ? make(doubles_->services, nullptr) : nullptr;
  }
  void choose(QWidget* dialog, const QString& input, const QString& output) {
    // Chooser results are handed out in order: the first answers ChooseInput, the second
    // ChooseOutput.
    doubles_->choosers.results = {input, output};
    click(dialog, QStringLiteral("ChooseInput"));
    click(dialog, QStringLiteral("ChooseOutput"));
  }
  static void select(QWidget* dialog, const char* name, const QString& text) {
    auto* list = child<QComboBox>(dialog, QString::fromLatin1(name));
    // findText returns -1 for text not in the list, which clears the selection.
    list->setCurrentIndex(list->findText(text));
  }

 private slots:
  void theLauncherButtonStaysHiddenButItsDialogExists() {
    LauncherDialog launcher(doubles_->services);
    // Shown first so the button's invisibility is its own, not that of an unshown window.
    launcher.show();
    auto* button = child<QPushButton>(&launcher, QStringLiteral("PhaseVocoder"));
    QVERIFY(!button->isVisible() && !button->isEnabled());
    const auto dialog = open();
    QVERIFY(qobject_cast<PhaseVocoderDialog*>(dialog.get()));
  }

  void everyOpeningShowsTheDefaults() {
    // Whatever a store holds under its name, the dialog starts from its own values.
    for (const char* key : {"Window", "Bands", "Overlap", "TimeRatio"})
      doubles_->settings.WriteProfileString(QStringLiteral("PhaseVocoder"),
                                            QString::fromLatin1(key), QStringLiteral("8"));
    doubles_->settings.writes.clear();
    const auto dialog = open();
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Phase Vocoder"));
    auto* window = child<QComboBox>(dialog.get(), QStringLiteral("Window"));
    auto* bands = child<QComboBox>(dialog.get(), QStringLiteral("Bands"));
    auto* overlap = child<QComboBox>(dialog.get(), QStringLiteral("Overlap"));
    QCOMPARE(entries(window), QStringList({"RECTANGLE", "TRIANGLE", "HAMMING", "VON_HANN",
                                           "BLACKMAN", "BLACKMAN_HARRIS", "KAISER"}));
    // Only the first entries' item data is pinned here.
    QCOMPARE(window->itemData(0).toInt(), 26);
    QCOMPARE(bands->itemData(0).toInt(), 8);
    QCOMPARE(bands->count(), 12);
    QCOMPARE(entries(overlap), QStringList({"1", "2", "4", "8", "16", "32", "64", "128", "256"}));
    QVERIFY(!window->isEditable() && !bands->isEditable() && !overlap->isEditable());
    QCOMPARE(window->currentText(), QStringLiteral("KAISER"));
    QCOMPARE(bands->currentText(), QStringLiteral("512"));
    QCOMPARE(overlap->currentText(), QStringLiteral("4"));
    QCOMPARE(child<SpinEdit>(dialog.get(), QStringLiteral("TimeRatio"))->text(),
             QStringLiteral("100"));
    QCOMPARE(child<QAbstractButton>(dialog.get(), QStringLiteral("Process"))->text(),
             QStringLiteral("OK"));
    QCOMPARE(child<QAbstractButton>(dialog.get(), QStringLiteral("Done"))->text(),
             QStringLiteral("Cancel"));
    // The pitch fields are inert; nothing plays here.
    QVERIFY(!widget(dialog.get(), QStringLiteral("Semitones"))->isEnabled());
    QVERIFY(!widget(dialog.get(), QStringLiteral("Cents"))->isEnabled());
    QVERIFY(child<QLineEdit>(dialog.get(), QStringLiteral("PitchRatio"))->isReadOnly());
    // Shown so that isVisible reflects PlayInput's own state.
    dialog->show();
    QVERIFY(!widget(dialog.get(), QStringLiteral("PlayInput"))->isVisible());
    QVERIFY(!widget(dialog.get(), QStringLiteral("Play")));
  }

  void aRunStoresNothingAndTheNextOpeningStartsAfresh() {
    writeTone(dir_->file("in.wav"), 1, 16, 3000, 0.5f, 440.0);
    {
      const auto dialog = open();
      choose(dialog.get(), file("in.wav"), file("out.wav"));
      select(dialog.get(), "Window", QStringLiteral("HAMMING"));
      select(dialog.get(), "Bands", QStringLiteral("256"));
      select(dialog.get(), "Overlap", QStringLiteral("2"));
      child<SpinEdit>(dialog.get(), QStringLiteral("TimeRatio"))->setText(QStringLiteral("250"));
      click(dialog.get(), QStringLiteral("Process"));
      QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
      ScriptedProgress progress;
      // Direct call with the overlap, bands and ratio chosen above; both outputs must match.
      PhaseVocoderEngine(dir_->file("in.wav"), dir_->file("expected.wav"), 2, 256, 21, 250.0f,
                         progress);
      QCOMPARE(recordlessBytes(dir_->file("out.wav")), recordlessBytes(dir_->file("expected.wav")));
    }
    QVERIFY(doubles_->settings.writes.empty());
    QVERIFY(doubles_->player.started.isEmpty());
    // A second opening shows the defaults again, not the last run's choices.
    const auto again = open();
    QCOMPARE(child<QComboBox>(again.get(), QStringLiteral("Window"))->currentText(),
             QStringLiteral("KAISER"));
    QCOMPARE(child<QComboBox>(again.get(), QStringLiteral("Bands"))->currentText(),
             QStringLiteral("512"));
    // Even the input name is not kept.
    QCOMPARE(child<QLineEdit>(again.get(), QStringLiteral("Input"))->text(), QString());
  }

  void theInertFieldsChangeNothing() {
    writeTone(dir_->file("in.wav"), 2, 16, 2000, 0.5f, 440.0);
    const auto dialog = open();
    choose(dialog.get(), file("in.wav"), file("out.wav"));
    // Disabled fields still accept setText, yet the run ignores them, even the non-numeric Cents.
    child<SpinEdit>(dialog.get(), QStringLiteral("Semitones"))->setText(QStringLiteral("7"));
    child<SpinEdit>(dialog.get(), QStringLiteral("Cents"))->setText(QStringLiteral("oops"));
    click(dialog.get(), QStringLiteral("Process"));
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    ScriptedProgress progress;
    // The expected run uses the defaults: overlap 4, 512 bands, ratio 100.
    PhaseVocoderEngine(dir_->file("in.wav"), dir_->file("expected.wav"), 4, 512, 27, 100.0f,
                       progress);
    QCOMPARE(recordlessBytes(dir_->file("out.wav")), recordlessBytes(dir_->file("expected.wav")));
  }

  void badRatiosAndMissingFilesAreReported_data() {
    QTest::addColumn<QString>("ratio");
    QTest::addColumn<bool>("files");
    QTest::addColumn<QString>("message");
    // The ratio has a minimum of 100 and no stated maximum.
    QTest::newRow("ratio below 100") << "99.9" << true << "Please enter a number of at least 100.";
    QTest::newRow("ratio not a number") << "fast" << true << "Please enter a number.";
    // The ratio is checked before files: 50 with nothing chosen still gives the ratio message.
    QTest::newRow("ratio before the files")
        << "50" << false << "Please enter a number of at least 100.";
  }
  void badRatiosAndMissingFilesAreReported() {
    QFETCH(QString, ratio);
    QFETCH(bool, files);
    QFETCH(QString, message);
    writeTone(dir_->file("in.wav"), 1, 16, 1000, 0.5f, 440.0);
    const auto dialog = open();
    if (files) choose(dialog.get(), file("in.wav"), file("out.wav"));
    child<SpinEdit>(dialog.get(), QStringLiteral("TimeRatio"))->setText(ratio);
    click(dialog.get(), QStringLiteral("Process"));
    QCOMPARE(doubles_->messages.texts(), QStringList{message});
    QCOMPARE(dialog->focusWidget(), widget(dialog.get(), QStringLiteral("TimeRatio")));
    // A refused run creates no output.
    QVERIFY(!std::filesystem::exists(dir_->file("out.wav")));
  }

  // No name is checked before the run: the engine's failure is shown once.
  void noFilesChosenShowsTheEnginesError() {
    const auto dialog = open();
    click(dialog.get(), QStringLiteral("Process"));
    QCOMPARE(doubles_->messages.boxes.size(), 1u);
    QCOMPARE(doubles_->messages.boxes[0].caption, QStringLiteral("KEX"));
    // Only one box with some text is required; the engine's exact text is not pinned.
    QVERIFY(!doubles_->messages.boxes[0].text.isEmpty());
    QVERIFY(doubles_->settings.writes.empty());
  }

  void anOutputThatIsTheInputIsRefused() {
    writeTone(dir_->file("in.wav"), 1, 16, 1000, 0.5f, 440.0);
    const auto dialog = open();
    // ./in.wav names the input again, so the run is refused.
    choose(dialog.get(), file("in.wav"), file("./in.wav"));
    checkOverwriteRefused(dialog.get());
  }

  void choosersHaveTheirTitles() {
    const auto dialog = open();
    choose(dialog.get(), QStringLiteral("/snd/a.wav"), QStringLiteral("/snd/b.wav"));
    QCOMPARE(doubles_->choosers.calls[0].title, QStringLiteral("Choose File for Input"));
    QCOMPARE(doubles_->choosers.calls[0].kind, ChooserKind::Open);
    QCOMPARE(doubles_->choosers.calls[1].title, QStringLiteral("Choose File for Output"));
    QCOMPARE(doubles_->choosers.calls[1].kind, ChooserKind::Save);
    // The field shows only the file name of the chosen path: /snd/b.wav becomes b.wav.
    QCOMPARE(child<QLineEdit>(dialog.get(), QStringLiteral("Output"))->text(),
             QStringLiteral("b.wav"));
  }

  void anUnexpectedFailureShowsTheCatchAllText() {
    writeTone(dir_->file("in.wav"), 1, 16, 1000, 0.5f, 440.0);
    const auto dialog = open();
    choose(dialog.get(), file("in.wav"), file("out.wav"));
    checkCatchAllText(dialog.get(), QStringLiteral("KEX has experienced an unhandled error."));
  }
};

QTEST_MAIN(PhaseVocoderDialogTest)
#include "PhaseVocoderDialogTest.moc"
