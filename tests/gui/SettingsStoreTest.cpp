#include <QTemporaryDir>
#include <QTest>
#include <clocale>
#include <cstdio>
#include <memory>

#include "GuiTesting.h"
#include "effects/decimate/DecimateSchema.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "ui/SectionValues.h"
#include "ui/SettingsStore.h"

// The settings store's conventions, on both stores: the QSettings one (in a
// temporary INI file) and the in-memory double.
class SettingsStoreTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<SettingsStore> makeStore(const QString& kind) {
    if (kind == QLatin1String("memory")) return std::make_unique<MemorySettingsStore>();
    return std::make_unique<QtSettingsStore>(dir_.filePath(QStringLiteral("kex.ini")));
  }
  void addStoreColumn() { QTest::addColumn<QString>("store"); }
  QTemporaryDir dir_;

 private slots:
  void init() { QFile::remove(dir_.filePath(QStringLiteral("kex.ini"))); }
  void cleanup() { QVERIFY(remainingWindows().isEmpty()); }

  void realsAreWrittenAsPercentE_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("440") << 440.0;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative fraction") << -3.5;
    QTest::newRow("small") << 1.25e-5;
    QTest::newRow("smallest frequency") << 9.80908925027372e-45;
    QTest::newRow("float gain") << static_cast<double>(0.1f);
  }
  void realsAreWrittenAsPercentE() {
    QFETCH(double, value);
    char expected[64];
    std::snprintf(expected, sizeof expected, "%e", value);  // the tests run in the C locale
    QCOMPARE(formatProfileReal(value), QString::fromLatin1(expected));
  }

  void realsRoundTripThroughEitherStore_data() {
    addStoreColumn();
    QTest::newRow("qsettings") << QStringLiteral("qsettings");
    QTest::newRow("memory") << QStringLiteral("memory");
  }
  void realsRoundTripThroughEitherStore() {
    QFETCH(QString, store);
    auto settings = makeStore(store);
    for (double value : {440.0, 0.0, -120.0, 22050.0, -3.25, 6.5e-3}) {
      settings->WriteProfileString(QStringLiteral("RingModulate"), QStringLiteral("Gain"),
                                   formatProfileReal(value));
      const double back = parseProfileReal(settings->GetProfileString(
          QStringLiteral("RingModulate"), QStringLiteral("Gain"), QStringLiteral("0.")));
      QCOMPARE(back, value);
    }
  }

  void storedTextReadsAsANumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("percent e") << QStringLiteral("4.400000e+02") << 440.0;
    QTest::newRow("three-digit exponent") << QStringLiteral("4.400000e+002") << 440.0;
    QTest::newRow("default with a bare point") << QStringLiteral("440.") << 440.0;
    QTest::newRow("leading number of longer text") << QStringLiteral("12.5 dB") << 12.5;
    QTest::newRow("not a number") << QStringLiteral("loud") << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    QTest::newRow("decimal comma stops the number") << QStringLiteral("1,5") << 1.0;
  }
  void storedTextReadsAsANumber() {
    QFETCH(QString, text);
    QFETCH(double, number);
    QCOMPARE(parseProfileReal(text), number);
  }

  void missingAndMistypedKeysGiveTheDefault_data() { realsRoundTripThroughEitherStore_data(); }
  void missingAndMistypedKeysGiveTheDefault() {
    QFETCH(QString, store);
    auto settings = makeStore(store);
    const QString section = QStringLiteral("Decimate");
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), 32);
    QCOMPARE(settings->GetProfileString(section, QStringLiteral("Input"), QStringLiteral("x")),
             QStringLiteral("x"));
    settings->WriteProfileString(section, QStringLiteral("nBits"), QStringLiteral("sixteen"));
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), 32);
    settings->WriteProfileString(section, QStringLiteral("nBits"), QStringLiteral("12.5"));
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), 32);
    settings->WriteProfileInt(section, QStringLiteral("nBits"), -7);
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), -7);
    QCOMPARE(settings->GetProfileString(section, QStringLiteral("nBits"), QString()),
             QStringLiteral("-7"));
    // The same key in another section is another key.
    QCOMPARE(settings->GetProfileInt(QStringLiteral("RingModulate"), QStringLiteral("nBits"), 3),
             3);
  }

  void textsSurviveTheConfigurationFile() {
    const QString file = dir_.filePath(QStringLiteral("kex.ini"));
    const QString awkward = QStringLiteral("/tmp/a, b/@odd name;#1 \u00e9.wav");
    {
      QtSettingsStore settings(file);
      settings.WriteProfileString(QString::fromLatin1(kSharedSection), QStringLiteral("Temp"),
                                  awkward);
      settings.WriteProfileInt(QStringLiteral("RingModulate"), QStringLiteral("Mode"), 2);
    }
    QtSettingsStore reopened(file);
    QCOMPARE(reopened.GetProfileString(QString::fromLatin1(kSharedSection), QStringLiteral("Temp"),
                                       QString()),
             awkward);
    QCOMPARE(reopened.GetProfileInt(QStringLiteral("RingModulate"), QStringLiteral("Mode"), 0), 2);
  }

  void defaultStoreIsRootedUnderTheCompanyKey() {
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    QtSettingsStore settings;
    QCOMPARE(settings.location(), dir_.filePath(QStringLiteral("Verrin Software/KEX.conf")));
  }

  void sectionLoadsDefaultsAndSavesInTableOrder_data() {
    QTest::addColumn<QString>("section");
    QTest::newRow("RingModulate") << QString::fromLatin1(kRingModulateSection);
    QTest::newRow("Decimate") << QString::fromLatin1(kDecimateSection);
  }
  void sectionLoadsDefaultsAndSavesInTableOrder() {
    QFETCH(QString, section);
    const bool ring = section == QLatin1String(kRingModulateSection);
    const Schema schema = ring ? Schema(kRingModulateSchema) : Schema(kDecimateSchema);
    SectionValues values(ring ? kRingModulateSection : kDecimateSection, schema);
    MemorySettingsStore settings;
    values.load(settings);
    values.save(settings);
    QCOMPARE(settings.writes.size(), schema.size());
    for (size_t i = 0; i < schema.size(); ++i) {
      const Parameter& p = schema[i];
      const QString key = QString::fromLatin1(p.key.data(), static_cast<qsizetype>(p.key.size()));
      QCOMPARE(settings.writes[i].first, section);
      QCOMPARE(settings.writes[i].second, key);
      const QVariant stored = settings.value(section, key);
      switch (p.kind) {
        case ParamKind::Int:
          QCOMPARE(stored.toInt(), static_cast<int>(p.defaultNumber()));
          break;
        case ParamKind::Real:
          QCOMPARE(stored.toString(), formatProfileReal(p.defaultNumber()));
          break;
        default:
          QCOMPARE(stored.toString(),
                   QString::fromLatin1(p.defaultValue.data(),
                                       static_cast<qsizetype>(p.defaultValue.size())));
      }
    }
  }

  void integerOutsideItsRangeLoadsAsTheDefault() {
    MemorySettingsStore settings;
    const QString section = QString::fromLatin1(kRingModulateSection);
    settings.WriteProfileInt(section, QStringLiteral("Mode"), 7);
    settings.WriteProfileInt(section, QStringLiteral("N"), 0);
    settings.WriteProfileInt(section, QStringLiteral("Norm"), 0);
    settings.WriteProfileString(section, QStringLiteral("Frequency"), QStringLiteral("-5"));
    SectionValues values(kRingModulateSection, kRingModulateSchema);
    values.load(settings);
    QCOMPARE(values.integer("Mode"), 0);
    QCOMPARE(values.integer("N"), 1);
    QCOMPARE(values.integer("Norm"), 0);       // in range: kept
    QCOMPARE(values.real("Frequency"), -5.0);  // a real is kept: the range check shows it
  }
};

QTEST_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
