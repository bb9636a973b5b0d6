/*
 * Checks the Depth and Target controls in Preferences against the stored RunOptions. By default
 * nothing is asked, and the value and ceiling fields are disabled. OK stores the depth, a loudness
 * target and a true-peak ceiling, and a reopened dialog shows them; Cancel stores nothing. A
 * ceiling stored on its own survives the round trip. The last case stores float output with a -6
 * dBFS peak target and checks the Decimate output's format tag and largest sample. The combos are
 * set by index, so the test depends on the order of their items.
 */
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QTest>
#include <cmath>
#include <memory>

#include "DialogFixture.h"
#include "GuiTesting.h"
#include "SoundFixtures.h"
#include "effects/decimate/DecimateDialog.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsStore.h"

// The outputs' depth and level target in Preferences: kept with the other
// shared settings and handed to every dialog's run.
class PreferencesLevelsTest : public DialogFixture {
  Q_OBJECT

 public:
  PreferencesLevelsTest() : DialogFixture(QStringLiteral("Decimate"), {"Input", "Output"}) {}

 private:
  std::unique_ptr<PreferencesDialog> openPreferences() {
    return std::make_unique<PreferencesDialog>(doubles_->services);
  }
  // Both helpers take the object name as a C string, converted from Latin-1.
  static QComboBox* combo(QWidget* dialog, const char* name) {
    return child<QComboBox>(dialog, QString::fromLatin1(name));
  }
  static QDoubleSpinBox* spin(QWidget* dialog, const char* name) {
    return child<QDoubleSpinBox>(dialog, QString::fromLatin1(name));
  }

 private slots:
  void theDefaultsAskForNothing() {
    const RunOptions options = storedRunOptions(doubles_->settings);
    QCOMPARE(options.depth, Depth::Specified);
    QVERIFY(!options.target.any());
    const auto dialog = openPreferences();
    QCOMPARE(combo(dialog.get(), "Depth")->currentText(), QStringLiteral("As specified"));
    QCOMPARE(combo(dialog.get(), "Target")->currentText(), QStringLiteral("None"));
    // With no target chosen, the target value and the ceiling controls are disabled.
    QVERIFY(!spin(dialog.get(), "TargetValue")->isEnabled());
    QVERIFY(!child<QCheckBox>(dialog.get(), QStringLiteral("Ceiling"))->isEnabled());
  }

  void okStoresTheChoicesAndTheNextOpeningShowsThem() {
    {
      const auto dialog = openPreferences();
      // Index 2 of the depth list reads back below as Depth::Pcm24.
      combo(dialog.get(), "Depth")->setCurrentIndex(2);
      combo(dialog.get(), "Target")->setCurrentIndex(kTargetLoudness);
      // Choosing loudness starts from the broadcast level.
      QCOMPARE(spin(dialog.get(), "TargetValue")->value(), -23.0);
      spin(dialog.get(), "TargetValue")->setValue(-18.0);
      child<QCheckBox>(dialog.get(), QStringLiteral("Ceiling"))->setChecked(true);
      spin(dialog.get(), "CeilingValue")->setValue(-2.0);
      click(dialog.get(), "OK");
    }
    const RunOptions options = storedRunOptions(doubles_->settings);
    QCOMPARE(options.depth, Depth::Pcm24);
    // value_or(0) makes a missing value compare as 0 and so fail against -18.
    QCOMPARE(options.target.loudnessLufs.value_or(0), -18.0);
    QCOMPARE(options.target.truePeakDbtp.value_or(0), -2.0);
    // Only one target kind is stored: choosing loudness leaves the peak target empty.
    QVERIFY(!options.target.peakDbfs);

    const auto again = openPreferences();
    QCOMPARE(combo(again.get(), "Depth")->currentIndex(), 2);
    QCOMPARE(combo(again.get(), "Target")->currentIndex(), kTargetLoudness);
    QCOMPARE(spin(again.get(), "TargetValue")->value(), -18.0);
    QVERIFY(child<QCheckBox>(again.get(), QStringLiteral("Ceiling"))->isChecked());
    QCOMPARE(spin(again.get(), "CeilingValue")->value(), -2.0);
  }

  void cancelForgetsTheChoices() {
    const auto dialog = openPreferences();
    // Index 4 and the peak target are chosen only to be discarded by Cancel.
    combo(dialog.get(), "Depth")->setCurrentIndex(4);
    combo(dialog.get(), "Target")->setCurrentIndex(kTargetPeak);
    click(dialog.get(), "Cancel");
    const RunOptions options = storedRunOptions(doubles_->settings);
    QCOMPARE(options.depth, Depth::Specified);
    QVERIFY(!options.target.any());
  }

  void aCeilingIsKeptOnlyForALoudnessTarget() {
    RunOptions options;
    // A ceiling with no loudness target, stored directly through storeRunOptions rather than
    // through the dialog.
    options.target.truePeakDbtp = -1.5;
    storeRunOptions(doubles_->settings, options);
    const RunOptions back = storedRunOptions(doubles_->settings);
    QCOMPARE(back.target.truePeakDbtp.value_or(0), -1.5);
    // Reading back adds no target: only the ceiling is set.
    QVERIFY(!back.target.loudnessLufs && !back.target.peakDbfs);
  }

  void aDialogsRunWritesAtTheStoredDepthAndLevel() {
    writeTone(dir_->file("in.wav"), 2, 16, 8820, 0.6f, 330.0);
    storeFiles(file("in.wav"), file("out.wav"));
    RunOptions options;
    options.depth = Depth::Float;
    options.target.peakDbfs = -6.0;
    storeRunOptions(doubles_->settings, options);
    const auto dialog = std::make_unique<DecimateDialog>(doubles_->services);
    click(dialog.get(), "Process");
    QVERIFY2(doubles_->messages.boxes.empty(), qPrintable(doubles_->messages.texts().join('|')));
    const Sound sound = readSound(dir_->file("out.wav"));
    // WAV format tag 3 is IEEE float, matching Depth::Float.
    QCOMPARE(sound.formatTag, 3);
    // -6 dBFS is 10^(-6/20), about 0.501 of full scale; the largest sample must match within 1e-6,
    // so the peak lands exactly on the target.
    QVERIFY(std::fabs(largestMagnitude(sound) - std::pow(10.0, -6.0 / 20.0)) < 1e-6);
  }
};

QTEST_MAIN(PreferencesLevelsTest)
#include "PreferencesLevelsTest.moc"
