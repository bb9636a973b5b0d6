/*
 * Checks that an editable number list in the effect dialogs keeps exactly the text typed into it.
 * Each row opens a dialog through the launcher's factory and optionally clicks the toggle that
 * enables the list. It then clears the list's line edit, types the number, tabs away and compares
 * the list's current text with what was typed. `cleanup` checks that nothing is left open after
 * each row.
 */
#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "app/LauncherDialog.h"

// Lists that take a typed number keep what was typed. A completion from the
// list ("6" becoming "64", "800" becoming "8000") would run the effect with a
// value nobody asked for.
class TypedListTest : public QObject {
  Q_OBJECT

 private slots:
  // Runs after every row, so a window left open by one row fails that row rather than a later one.
  void cleanup() {
    checkNothingLeftOpen();
  }

  void aTypedNumberIsTakenAsTyped_data() {
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QString>("stage");  // the toggle that enables the list, if any
    QTest::addColumn<QString>("list");
    QTest::addColumn<QString>("typed");
    QTest::newRow("EQ Matcher overlap") << "EQMatch" << QString() << "Overlap"
                                        << "6";
    QTest::newRow("extractor overlap") << "FrequencyExtractor" << QString() << "Overlap"
                                       << "12";
    QTest::newRow("vocoder overlap") << "Vocoder" << QString() << "Overlap"
                                     << "3";
    QTest::newRow("vocoder channels") << "Vocoder" << QString() << "VChans"
                                      << "12";
    QTest::newRow("microscope overlap") << "SpectralMicroscope" << QString() << "Overlap"
                                        << "6";
    // A stage toggle must be clicked first, or the list stays disabled and the enabled check
    // fails.
    QTest::newRow("downsample rate") << "Decimate"
                                     << "Downsample"
                                     << "TargetSR"
                                     << "800";
    QTest::newRow("pre-filter cutoff") << "Decimate"
                                       << "Filter1"
                                       << "FilterCutoff1"
                                       << "800";
    QTest::newRow("post-filter cutoff") << "Decimate"
                                        << "Filter2"
                                        << "FilterCutoff2"
                                        << "1";
  }
  void aTypedNumberIsTakenAsTyped() {
    QFETCH(QString, effect);
    QFETCH(QString, stage);
    QFETCH(QString, list);
    QFETCH(QString, typed);
    GuiDoubles doubles;
    // Assumes the factory exists; an empty factory would be called here without a check.
    const auto dialog = launcherFactory(effect.toStdString())(doubles.services, nullptr);
    if (!stage.isEmpty()) click(dialog.get(), stage);
    auto* combo = child<QComboBox>(dialog.get(), list);
    QVERIFY(combo && combo->isEditable() && combo->isEnabled());
    dialog->show();
    // The window must be active for the typed keys to reach the line edit.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    combo->setFocus();
    // Clearing first keeps the default text from becoming part of the typed number.
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), typed);
    // Leaving the control is when a completion would replace the typed text.
    QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);  // on to the next control
    QCOMPARE(combo->currentText(), typed);
  }
};

QTEST_MAIN(TypedListTest)
#include "TypedListTest.moc"
