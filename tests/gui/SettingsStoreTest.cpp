/*
 * Tests the settings store's conventions with Qt Test, running most checks against both a
 * QSettings store writing an INI file in a temporary directory and the in-memory store. makeStore
 * picks the store from a "store" data column, so each test fed by those rows runs once per store.
 * formatProfileReal and parseProfileReal are checked as the text form of reals. SectionValues is
 * driven through load then save on a MemorySettingsStore to check each effect section's default
 * keys, their order and how out-of-range values load. init deletes the INI file before every test
 * row, so no row sees another's writes.
 */
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <clocale>
#include <cstdio>
#include <iterator>
#include <memory>

#include "GuiTesting.h"
#include "effects/convolve/ConvolveSchema.h"
#include "effects/decimate/DecimateSchema.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "effects/freqextractor/FreqExtractorSchema.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "effects/spectralmicroscope/SpectralMicroscopeSchema.h"
#include "effects/vocoder/VocoderSchema.h"
#include "ui/SectionValues.h"
#include "ui/SettingsStore.h"

namespace {

// Pairs a section name with its schema so a data row that names only the section can find the
// schema needed to build SectionValues.
struct SectionTable {
  const char* section;
  Schema schema;
};

// One entry per effect section checked by sectionLoadsDefaultsAndSavesInItsOrder; a data row
// naming a section missing from this table fails that test's QVERIFY.
const SectionTable kSections[] = {
    {kConvolveSection, kConvolveSchema},
    {kEqMatcherSection, kEqMatcherSchema},
    {kRingModulateSection, kRingModulateSchema},
    {kDecimateSection, kDecimateSchema},
    {kFreqExtractorSection, kFreqExtractorSchema},
    {kVocoderSection, kVocoderSchema},
    {kSpectralMicroscopeSection, kSpectralMicroscopeSchema},
};

}  // namespace

// The settings store's conventions, on both stores: the QSettings one (in a
// temporary INI file) and the in-memory double.
class SettingsStoreTest : public QObject {
  Q_OBJECT

 private:
  // Any kind other than "memory" yields the QSettings store, and every such store opens the same
  // kex.ini in dir_, so two stores made in one test share a file.
  std::unique_ptr<SettingsStore> makeStore(const QString& kind) {
    if (kind == QLatin1String("memory")) return std::make_unique<MemorySettingsStore>();
    return std::make_unique<QtSettingsStore>(dir_.filePath(QStringLiteral("kex.ini")));
  }
  // Shared by every data function whose rows name a store kind, so each store-parameterised test
  // gets the same two rows.
  void addStoreColumn() { QTest::addColumn<QString>("store"); }
  // Lives as long as the test object and holds the INI file that every QSettings store here
  // writes.
  QTemporaryDir dir_;

 private slots:
  // Qt Test calls this before each row of each test, so a QSettings store always starts from an
  // absent file rather than from an earlier test's keys.
  void init() { QFile::remove(dir_.filePath(QStringLiteral("kex.ini"))); }
  // Fails the test that leaves any window behind, so a leak is blamed on its own test and not on
  // the next one.
  void cleanup() { QVERIFY(remainingWindows().isEmpty()); }

  // The rows cover zero, a sign, a fraction, very small magnitudes and a float widened to double,
  // so digits, sign and a two-digit negative exponent are all checked.
  void realsAreWrittenAsPercentE_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("440") << 440.0;
    QTest::newRow("zero") << 0.0;
    QTest::newRow("negative fraction") << -3.5;
    QTest::newRow("small") << 1.25e-5;
    QTest::newRow("smallest frequency") << 9.80908925027372e-45;
    // Widening 0.1f gives 0.100000001490116..., which "%e" still prints as "1.000000e-01" because
    // only six digits follow the point.
    QTest::newRow("float gain") << static_cast<double>(0.1f);
  }
  void realsAreWrittenAsPercentE() {
    QFETCH(double, value);
    char expected[64];
    // Building the expected text with the same format means formatProfileReal must match it
    // character for character; for example -3.5 must give "-3.500000e+00".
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
    // Each value fits in the seven significant digits "%e" keeps, so it parses back exactly;
    // 6.5e-3 is written as "6.500000e-03" and read back as the same double, whereas a value like
    // 1/3 would not survive.
    for (double value : {440.0, 0.0, -120.0, 22050.0, -3.25, 6.5e-3}) {
      settings->WriteProfileString(QStringLiteral("RingModulate"), QStringLiteral("Gain"),
                                   formatProfileReal(value));
      // The "0." default only shows through if the write did not land, and it would parse to 0 and
      // fail every row except zero.
      const double back = parseProfileReal(settings->GetProfileString(
          QStringLiteral("RingModulate"), QStringLiteral("Gain"), QStringLiteral("0.")));
      QCOMPARE(back, value);
    }
  }

  // The rows show parseProfileReal reading the leading number of the text and falling back to 0
  // when there is none.
  void storedTextReadsAsANumber_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("number");
    QTest::newRow("percent e") << QStringLiteral("4.400000e+02") << 440.0;
    // A three-digit exponent must read the same as the two-digit one, so files whose exponent has
    // an extra digit still load.
    QTest::newRow("three-digit exponent") << QStringLiteral("4.400000e+002") << 440.0;
    QTest::newRow("default with a bare point") << QStringLiteral("440.") << 440.0;
    QTest::newRow("leading number of longer text") << QStringLiteral("12.5 dB") << 12.5;
    QTest::newRow("not a number") << QStringLiteral("loud") << 0.0;
    QTest::newRow("empty") << QString() << 0.0;
    // The comma is not taken as a decimal point: parsing stops there, so "1,5" reads as 1.0.
    QTest::newRow("decimal comma stops the number") << QStringLiteral("1,5") << 1.0;
  }
  void storedTextReadsAsANumber() {
    QFETCH(QString, text);
    QFETCH(double, number);
    QCOMPARE(parseProfileReal(text), number);
  }

  // Reuses the two store rows so the default rules are checked on both stores.
  void missingAndMistypedKeysGiveTheDefault_data() { realsRoundTripThroughEitherStore_data(); }
  void missingAndMistypedKeysGiveTheDefault() {
    QFETCH(QString, store);
    auto settings = makeStore(store);
    const QString section = QStringLiteral("Decimate");
    // An absent key returns the caller's default, both for integers (32) and for strings ("x").
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), 32);
    QCOMPARE(settings->GetProfileString(section, QStringLiteral("Input"), QStringLiteral("x")),
             QStringLiteral("x"));
    // Neither a word nor a fractional number counts as an integer, so both "sixteen" and "12.5"
    // read back as the default 32 rather than as a truncated number.
    settings->WriteProfileString(section, QStringLiteral("nBits"), QStringLiteral("sixteen"));
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), 32);
    settings->WriteProfileString(section, QStringLiteral("nBits"), QStringLiteral("12.5"));
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), 32);
    // A negative integer round-trips, and the same key reads back as the string "-7", so integers
    // and strings are stored as one text.
    settings->WriteProfileInt(section, QStringLiteral("nBits"), -7);
    QCOMPARE(settings->GetProfileInt(section, QStringLiteral("nBits"), 32), -7);
    QCOMPARE(settings->GetProfileString(section, QStringLiteral("nBits"), QString()),
             QStringLiteral("-7"));
    // The same key in another section is another key.
    QCOMPARE(settings->GetProfileInt(QStringLiteral("RingModulate"), QStringLiteral("nBits"), 3),
             3);
  }

  // The inner block ends the first store's life before a second store opens the same file, so the
  // values checked must come back through the file.
  void textsSurviveTheConfigurationFile() {
    const QString file = dir_.filePath(QStringLiteral("kex.ini"));
    // The path mixes a comma, slashes, @, a semicolon, #, spaces and a non-ASCII letter,
    // characters that INI syntax can treat as separators or comments.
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
    // Pointing XDG_CONFIG_HOME at the temporary directory lets the default-constructed store's
    // location be compared with a known path.
    qputenv("XDG_CONFIG_HOME", dir_.path().toLocal8Bit());
    QtSettingsStore settings;
    QCOMPARE(settings.location(), dir_.filePath(QStringLiteral("Verrin Software/KEX.conf")));
  }

  // Every section as a first run saves it: its keys in the order they are
  // written, each with its default as stored ("key=value", integers as numbers,
  // reals in "%e").
  void sectionLoadsDefaultsAndSavesInItsOrder_data() {
    QTest::addColumn<QString>("section");
    QTest::addColumn<QStringList>("saved");
    // Convolve shows the general pattern: flags and integers as plain numbers, paths empty, the
    // window as a name, and reals in "%e".
    QTest::newRow("Convolve") << QString::fromLatin1(kConvolveSection)
                              << QStringList{"Play=0",
                                             "Mode=0",
                                             "Mix=0",
                                             "Moving=0",
                                             "Scale=0",
                                             "Brighten=0",
                                             "Input=",
                                             "InputFull=",
                                             "Impulse=",
                                             "ImpulseFull=",
                                             "Output=",
                                             "OutputFull=",
                                             "Window=RECTANGLE",
                                             "ImpulseLength=1.000000e+00",
                                             "Gain=0.000000e+00"};
    QTest::newRow("EQMatcher") << QString::fromLatin1(kEqMatcherSection)
                               << QStringList{"Play=0",
                                              "Smear=80",
                                              "ModelGate=-120",
                                              "SourceGate=-120",
                                              "Norm=1",
                                              "Input=",
                                              "InputFull=",
                                              "Model=",
                                              "ModelFull=",
                                              "Output=",
                                              "OutputFull=",
                                              "Window=HAMMING",
                                              "Bands=512",
                                              "Overlap=4",
                                              "Strength=0.000000e+00",
                                              "StrengthAmount=1.000000e+02"};
    QTest::newRow("RingModulate")
        << QString::fromLatin1(kRingModulateSection)
        << QStringList{"Play=0",           "Mode=0",      "N=1",           "Norm=1",
                       "Input1=",          "Input1Full=", "Input2=",       "Input2Full=",
                       "Output=",          "OutputFull=", "Waveform=SINE", "Frequency=4.400000e+02",
                       "Gain=0.000000e+00"};
    // Integers are written as whole numbers even when large, as with TargetSR=44100 and the
    // cutoffs, while the two gains are reals and use "%e"; the schema type, not the value, decides
    // the format.
    QTest::newRow("Decimate") << QString::fromLatin1(kDecimateSection)
                              << QStringList{"Play=0",
                                             "BitReduction=0",
                                             "nBits=32",
                                             "Justify=0",
                                             "JustifyMode=0",
                                             "Downsample=0",
                                             "Filter1=0",
                                             "FilterMode1=1",
                                             "Filter2=0",
                                             "FilterMode2=1",
                                             "Input=",
                                             "InputFull=",
                                             "Output=",
                                             "OutputFull=",
                                             "TargetSR=44100",
                                             "FilterCutoff1=22050",
                                             "FilterCutoff2=22050",
                                             "Gain1=0.000000e+00",
                                             "Gain2=0.000000e+00"};
    // FreqExtractor is the one section listed here that starts without a Play key; its thresholds
    // default to -240, written as "-2.400000e+02".
    QTest::newRow("FreqExtractor") << QString::fromLatin1(kFreqExtractorSection)
                                   << QStringList{"Input=",
                                                  "InputFull=",
                                                  "IO=",
                                                  "IOFull=",
                                                  "I=",
                                                  "IFull=",
                                                  "O=",
                                                  "OFull=",
                                                  "LR=",
                                                  "LRFull=",
                                                  "Window=HAMMING",
                                                  "Bands=512",
                                                  "Overlap=4",
                                                  "UseI=0",
                                                  "UseO=0",
                                                  "IExclude=0",
                                                  "OExclude=0",
                                                  "DoInPhase=1",
                                                  "DoOutPhase=1",
                                                  "IThresh=-2.400000e+02",
                                                  "OThresh=-2.400000e+02",
                                                  "LRThresh=-2.400000e+02",
                                                  "ITThresh=-2.400000e+02",
                                                  "OTThresh=-2.400000e+02",
                                                  "ISmear=0.000000e+00",
                                                  "OSmear=0.000000e+00"};
    QTest::newRow("Vocoder") << QString::fromLatin1(kVocoderSection)
                             << QStringList{"Play=0",       "Norm=0",      "Carrier=",
                                            "CarrierFull=", "Modulator=",  "ModulatorFull=",
                                            "Output=",      "OutputFull=", "Window=HAMMING",
                                            "Bands=512",    "Overlap=4",   "VChans=256"};
    QTest::newRow("SpectralMicroscope")
        << QString::fromLatin1(kSpectralMicroscopeSection)
        << QStringList{"Play=0",    "Input=",      "InputFull=",
                       "Output=",   "OutputFull=", "Window=HAMMING",
                       "Bands=512", "Overlap=4",   "Smearing=0.000000e+00"};
  }
  // Finds the section's schema by name, loads defaults from an empty store, saves them, then
  // rebuilds "key=value" lines from the store's write log in write order. Every write must target
  // the row's section, and a key written twice would appear twice and fail the comparison.
  void sectionLoadsDefaultsAndSavesInItsOrder() {
    QFETCH(QString, section);
    QFETCH(QStringList, saved);
    const std::string name = section.toStdString();
    // Comparing the std::string with the const char* compares the text, not pointers.
    const auto found = std::find_if(std::begin(kSections), std::end(kSections),
                                    [&](const SectionTable& t) { return name == t.section; });
    QVERIFY(found != std::end(kSections));
    SectionValues values(found->section, found->schema);
    MemorySettingsStore settings;
    values.load(settings);
    values.save(settings);
    QStringList written;
    // writes holds (section, key) pairs in the order they were written; each value is then read
    // back from the store by that key.
    for (const auto& [writtenSection, key] : settings.writes) {
      QCOMPARE(writtenSection, section);
      written << key + "=" + settings.value(section, key).toString();
    }
    QCOMPARE(written, saved);
  }

  // Mode 7, N 0 and Norm 0 are stored as integers and Frequency as the text "-5", so one load
  // checks both integer range handling and how a real outside any sensible range is treated.
  void integerOutsideItsRangeLoadsAsTheDefault() {
    MemorySettingsStore settings;
    const QString section = QString::fromLatin1(kRingModulateSection);
    settings.WriteProfileInt(section, QStringLiteral("Mode"), 7);
    settings.WriteProfileInt(section, QStringLiteral("N"), 0);
    settings.WriteProfileInt(section, QStringLiteral("Norm"), 0);
    settings.WriteProfileString(section, QStringLiteral("Frequency"), QStringLiteral("-5"));
    SectionValues values(kRingModulateSection, kRingModulateSchema);
    values.load(settings);
    // Mode 7 and N 0 lie outside their ranges and load as their defaults, 0 and 1, instead of
    // being clamped.
    QCOMPARE(values.integer(kRingMode), 0);
    QCOMPARE(values.integer(kRingOffset), 1);
    QCOMPARE(values.integer(kRingNormalize), 0);  // in range: kept
    QCOMPARE(values.real(kRingFrequency), -5.0);  // a real is kept: the range check shows it
  }
};

QTEST_MAIN(SettingsStoreTest)
#include "SettingsStoreTest.moc"
