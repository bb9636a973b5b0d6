// The push-like toggles of the effect dialogs show their on state: checked,
// a toggle is drawn in the palette's selection colours, far from a button's
// own, in a light and a dark palette alike; unchecked it looks like any push
// button of the dialog.

#include <QApplication>
#include <QHash>
#include <QImage>
#include <QPalette>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <cmath>
#include <memory>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "effects/decimate/DecimateDialog.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/vocoder/VocoderDialog.h"

namespace {

// The colour most of a button's inside is painted in: its face, whatever its
// text and frame.
QColor faceColour(QWidget* button) {
  const QImage image = button->grab().toImage();
  QHash<QRgb, int> counts;
  for (int y = 4; y < image.height() - 4; ++y)
    for (int x = 4; x < image.width() - 4; ++x) ++counts[image.pixel(x, y)];
  QRgb face = 0;
  int most = -1;
  for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
    if (it.value() > most) {
      most = it.value();
      face = it.key();
    }
  }
  return QColor::fromRgb(face);
}

double distance(const QColor& a, const QColor& b) {
  const double r = a.red() - b.red(), g = a.green() - b.green(), bl = a.blue() - b.blue();
  return std::sqrt(r * r + g * g + bl * bl);
}

QPalette darkPalette() {
  QPalette dark;
  const QColor base(53, 53, 53);
  dark.setColor(QPalette::Window, base);
  dark.setColor(QPalette::WindowText, Qt::white);
  dark.setColor(QPalette::Base, QColor(35, 35, 35));
  dark.setColor(QPalette::Text, Qt::white);
  dark.setColor(QPalette::Button, base);
  dark.setColor(QPalette::ButtonText, Qt::white);
  dark.setColor(QPalette::Highlight, QColor(42, 130, 218));
  dark.setColor(QPalette::HighlightedText, Qt::black);
  dark.setColor(QPalette::Light, QColor(80, 80, 80));
  dark.setColor(QPalette::Midlight, QColor(66, 66, 66));
  dark.setColor(QPalette::Mid, QColor(45, 45, 45));
  dark.setColor(QPalette::Dark, QColor(25, 25, 25));
  dark.setColor(QPalette::Shadow, Qt::black);
  return dark;
}

std::unique_ptr<QWidget> openDialog(const QString& name, Services& services) {
  if (name == QStringLiteral("Decimate")) return std::make_unique<DecimateDialog>(services);
  if (name == QStringLiteral("EQ Matcher")) return std::make_unique<EqMatcherDialog>(services);
  if (name == QStringLiteral("Frequency Extractor"))
    return std::make_unique<FreqExtractorDialog>(services);
  if (name == QStringLiteral("Ring Modulate"))
    return std::make_unique<RingModulateDialog>(services);
  return std::make_unique<VocoderDialog>(services);
}

}  // namespace

class ToggleLookTest : public QObject {
  Q_OBJECT

 private slots:
  void aCheckedToggleStandsOutInEitherPalette_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("toggle");
    QTest::addColumn<bool>("dark");
    const std::pair<const char*, const char*> toggles[] = {{"Decimate", "BitReduction"},
                                                           {"EQ Matcher", "Norm"},
                                                           {"Frequency Extractor", "DoInPhase"},
                                                           {"Ring Modulate", "Norm"},
                                                           {"Vocoder", "Norm"}};
    for (const auto& [dialog, toggle] : toggles) {
      for (const bool dark : {false, true}) {
        QTest::newRow(qPrintable(
            QStringLiteral("%1, %2").arg(QString::fromLatin1(dialog), dark ? "dark" : "light")))
            << QString::fromLatin1(dialog) << QString::fromLatin1(toggle) << dark;
      }
    }
  }
  void aCheckedToggleStandsOutInEitherPalette() {
    QFETCH(QString, name);
    QFETCH(QString, toggle);
    QFETCH(bool, dark);
    GuiDoubles doubles;
    const std::unique_ptr<QWidget> dialog = openDialog(name, doubles.services);
    const QPalette palette = dark ? darkPalette() : QApplication::style()->standardPalette();
    dialog->setPalette(palette);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    auto* button = child<QPushButton>(dialog.get(), toggle);
    QVERIFY(button && button->isCheckable());
    button->setEnabled(true);
    // A plain push button with the same text, size and parent to compare with.
    QPushButton plain(button->text(), dialog.get());
    plain.setAutoDefault(false);
    plain.resize(button->size());

    button->setChecked(false);
    const QColor off = faceColour(button);
    // Unchecked: drawn exactly as a plain push button.
    QCOMPARE(button->grab().toImage(), plain.grab().toImage());
    button->setChecked(true);
    const QColor on = faceColour(button);
    // Checked: near the selection colour, far from the plain face (a shade of
    // the same grey is some 20 to 40 apart).
    QVERIFY2(distance(on, off) > 100,
             qPrintable(QStringLiteral("on %1, off %2").arg(on.name(), off.name())));
    QVERIFY2(distance(on, palette.color(QPalette::Highlight)) < 60,
             qPrintable(QStringLiteral("on %1, highlight %2")
                            .arg(on.name(), palette.color(QPalette::Highlight).name())));
  }
};

QTEST_MAIN(ToggleLookTest)
#include "ToggleLookTest.moc"
