#include <QComboBox>
#include <QLineEdit>
#include <QTest>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "app/LauncherDialog.h"
#include "ui/SpinEdit.h"

// What the user types is what the run takes, and nothing typed is lost on the
// way: not to a list's completion, not to rounding for display, not to a file
// chooser opened while another value was refused.
class TypedValuesTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { checkNothingLeftOpen(); }

  // A completion from the list ("6" becoming "64", "800" becoming "8000")
  // would run the effect with a value nobody asked for.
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
    const auto dialog = launcherFactory(effect.toStdString())(doubles.services, nullptr);
    if (!stage.isEmpty()) click(dialog.get(), stage);
    auto* combo = child<QComboBox>(dialog.get(), list);
    QVERIFY(combo && combo->isEditable() && combo->isEnabled());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    combo->setFocus();
    combo->lineEdit()->clear();
    QTest::keyClicks(combo->lineEdit(), typed);
    QTest::keyClick(combo->lineEdit(), Qt::Key_Tab);  // on to the next control
    QCOMPARE(combo->currentText(), typed);
  }

  // Shown again (after a file is chosen, or a toggle clicked), a number reads
  // back as the same 32-bit value the run takes.
  void aNumberShownAgainKeepsItsValue_data() {
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QStringList>("clicks");  // before typing, to enable the edit
    QTest::addColumn<QString>("edit");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("then");  // the button that shows the controls again
    QTest::newRow("frequency, after a chooser")
        << "RingModulate" << QStringList{"ModeOscillator"} << "Frequency"
        << "1234.5678"
        << "ChooseInput1";
    QTest::newRow("tiny gain, after a chooser") << "RingModulate" << QStringList{"Norm"} << "Gain"
                                                << "0.0000123456789"
                                                << "ChooseOutput";
    QTest::newRow("gain, after a toggle") << "Decimate" << QStringList{} << "Gain1"
                                          << "-3.1415926"
                                          << "BitReduction";
    QTest::newRow("impulse length, after a chooser")
        << "Convolve" << QStringList{} << "ImpulseLength"
        << "0.00290249433"
        << "ChooseOutput";
  }
  void aNumberShownAgainKeepsItsValue() {
    QFETCH(QString, effect);
    QFETCH(QStringList, clicks);
    QFETCH(QString, edit);
    QFETCH(QString, typed);
    QFETCH(QString, then);
    GuiDoubles doubles;
    const auto dialog = launcherFactory(effect.toStdString())(doubles.services, nullptr);
    for (const QString& name : clicks) click(dialog.get(), name);
    setText(dialog.get(), edit, typed);
    click(dialog.get(), then);  // a cancelled chooser, or a toggle
    QVERIFY2(doubles.messages.boxes.empty(), qPrintable(doubles.messages.texts().join('|')));
    const QString shown = child<SpinEdit>(dialog.get(), edit)->text();
    // Exactly: QCOMPARE on floats forgives the rounding this is about.
    QVERIFY2(static_cast<float>(shown.toDouble()) == static_cast<float>(typed.toDouble()),
             qPrintable(shown));
  }

  // A chooser opened while a number is refused keeps every typed control:
  // only the chosen file's name changes.
  void aChooserAfterARefusedNumberKeepsWhatWasTyped_data() {
    QTest::addColumn<QString>("effect");
    QTest::addColumn<QStringList>("clicks");
    QTest::addColumn<QString>("refused");  // typed "abc"
    QTest::addColumn<QString>("later");    // bound after it, typed "7"
    QTest::addColumn<QString>("chooser");
    QTest::addColumn<QString>("fileKey");
    QTest::newRow("convolve") << "Convolve" << QStringList{} << "Gain"
                              << "ImpulseLength"
                              << "ChooseInput"
                              << "Input";
    QTest::newRow("ring modulate")
        << "RingModulate" << QStringList{"ModeOscillator", "Norm"} << "Frequency"
        << "Gain"
        << "ChooseInput1"
        << "Input1";
    QTest::newRow("decimate") << "Decimate" << QStringList{"BitReduction"} << "nBits"
                              << "Gain1"
                              << "ChooseOutput"
                              << "Output";
  }
  void aChooserAfterARefusedNumberKeepsWhatWasTyped() {
    QFETCH(QString, effect);
    QFETCH(QStringList, clicks);
    QFETCH(QString, refused);
    QFETCH(QString, later);
    QFETCH(QString, chooser);
    QFETCH(QString, fileKey);
    GuiDoubles doubles;
    doubles.choosers.results.push_back(QStringLiteral("/sounds/chosen.wav"));
    const auto dialog = launcherFactory(effect.toStdString())(doubles.services, nullptr);
    for (const QString& name : clicks) click(dialog.get(), name);
    setText(dialog.get(), refused, QStringLiteral("abc"));
    setText(dialog.get(), later, QStringLiteral("7"));
    click(dialog.get(), chooser);
    QCOMPARE(doubles.messages.texts().size(), 1);  // the refusal, once
    QCOMPARE(child<SpinEdit>(dialog.get(), refused)->text(), QStringLiteral("abc"));
    QCOMPARE(child<SpinEdit>(dialog.get(), later)->text(), QStringLiteral("7"));
    QCOMPARE(child<QLineEdit>(dialog.get(), fileKey)->text(), QStringLiteral("chosen.wav"));
  }
};

QTEST_MAIN(TypedValuesTest)
#include "TypedValuesTest.moc"
