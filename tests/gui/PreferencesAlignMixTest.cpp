/*
 * Checks the Align box and Mix spin box in Preferences against the RunOptions kept in the settings
 * double. The defaults neither align nor mix (100 %). OK stores both while leaving depth and
 * target alone, and a reopened dialog shows them. Cancel stores nothing, and a stored Mix outside
 * its range reads back as 100. The last case stores a mix of 0 and runs the Decimate dialog, whose
 * output must then equal its input. DialogFixture supplies the doubles, the temporary folder and
 * the store and click helpers.
 */
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QTest>
#include <memory>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "SoundFixtures.h"
#include "effects/decimate/DecimateDialog.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsStore.h"

// The alignment and the mix in Preferences: kept with the other shared
// settings and handed to every dialog's run.
class PreferencesAlignMixTest : public DialogFixture {
  Q_OBJECT

 public:
  // The fixture is set up for the Decimate dialog and its Input and Output file keys, which only
  // the last case opens.
  PreferencesAlignMixTest() : DialogFixture(QStringLiteral("Decimate"), {"Input", "Output"}) {}

 private:
  // A fresh dialog on each call, so a second call shows whatever OK stored into the settings.
  std::unique_ptr<PreferencesDialog> openPreferences() {
    return std::make_unique<PreferencesDialog>(doubles_->services);
  }
  static QCheckBox* alignBox(QWidget* dialog) {
    return child<QCheckBox>(dialog, QStringLiteral("Align"));
  }
  static QDoubleSpinBox* mixBox(QWidget* dialog) {
    return child<QDoubleSpinBox>(dialog, QStringLiteral("Mix"));
  }

 private slots:
  void theDefaultsNeitherAlignNorMix() {
    const RunOptions options = storedRunOptions(doubles_->settings);
    QVERIFY(!options.align);
    QCOMPARE(options.mixPercent, 100.0);
    const auto dialog = openPreferences();
    QVERIFY(!alignBox(dialog.get())->isChecked());
    QCOMPARE(mixBox(dialog.get())->value(), 100.0);
  }

  void okStoresThemAndTheNextOpeningShowsThem() {
    {
      const auto dialog = openPreferences();
      alignBox(dialog.get())->setChecked(true);
      mixBox(dialog.get())->setValue(37.5);
      click(dialog.get(), "OK");
    }
    const RunOptions options = storedRunOptions(doubles_->settings);
    QVERIFY(options.align);
    QCOMPARE(options.mixPercent, 37.5);
    // Beside the depth and target, which stay as they were.
    QCOMPARE(options.depth, Depth::Specified);
    QVERIFY(!options.target.any());
    const auto again = openPreferences();
    QVERIFY(alignBox(again.get())->isChecked());
    QCOMPARE(mixBox(again.get())->value(), 37.5);
  }

  void cancelForgetsThem() {
    const auto dialog = openPreferences();
    alignBox(dialog.get())->setChecked(true);
    mixBox(dialog.get())->setValue(10.0);
    click(dialog.get(), "Cancel");
    const RunOptions options = storedRunOptions(doubles_->settings);
    QVERIFY(!options.align);
    QCOMPARE(options.mixPercent, 100.0);
  }

  void aMixOutsideItsRangeReadsAsNone() {
    // A raw 150 written under the shared section, beyond what the spin box would allow.
    doubles_->settings.WriteProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Mix"),
                                          QStringLiteral("150"));
    // The out-of-range value falls back to the default of 100, the same as no mix at all.
    QCOMPARE(storedRunOptions(doubles_->settings).mixPercent, 100.0);
  }

  void aDialogsRunMixesAsStored() {
    writeTone(dir_->file("in.wav"), 1, 16, 8820, 0.6f, 330.0);
    storeFiles(file("in.wav"), file("out.wav"));
    // A 3-bit reduction changes the samples, so an output equal to the input can only come from
    // the mix.
    store("BitReduction", 1);
    store("nBits", 3);
    RunOptions options;
    // 0 % keeps only the dry input.
    options.mixPercent = 0.0;
    storeRunOptions(doubles_->settings, options);
    const auto dialog = std::make_unique<DecimateDialog>(doubles_->services);
    click(dialog.get(), "Process");
    // On failure, the texts of any message boxes are printed joined by "|".
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    // All dry: the input itself, whatever the bit reduction did.
    QCOMPARE(readSound(dir_->file("out.wav")).samples, readSound(dir_->file("in.wav")).samples);
  }
};

QTEST_MAIN(PreferencesAlignMixTest)
#include "PreferencesAlignMixTest.moc"
