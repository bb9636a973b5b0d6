/*
 * Keeps section and key values either in QSettings, under a "section/key" path, or in a nested map
 * in memory. Both stores read through the same helpers, which turn a missing or unreadable value
 * into the caller's default. Reals travel as locale-free "%e" text, and the shared temp path is
 * read and written under the shared section as it is, with no resolving.
 */
#include "ui/SettingsStore.h"

#include <QStringList>
#include <charconv>

namespace {

// "KEX Shared" and "Temp" give "KEX Shared/Temp", which QSettings treats as group and key.
QString settingsKey(const QString& section, const QString& key) {
  return section + QLatin1Char('/') + key;
}

// An integer stored as text or as a number; the default for anything else.
int toProfileInt(const QVariant& value, int defaultValue) {
  if (!value.isValid()) return defaultValue;
  bool ok = false;
  // An int stored in memory and text read from a file both go through their text form: " 12 "
  // gives 12, while "1.5" or "abc" fails and gives the default.
  const int number = value.toString().trimmed().toInt(&ok);
  return ok ? number : defaultValue;
}

QString toProfileString(const QVariant& value, const QString& defaultValue) {
  if (!value.isValid()) return defaultValue;
  // A hand-edited INI value with an unquoted comma comes back as a list.
  if (value.typeId() == QMetaType::QStringList) return value.toStringList().join(", ");
  // Any other valid value, an empty text included, comes back as its text rather than the default.
  return value.toString();
}

}  // namespace

QString formatProfileReal(double value) {
  // to_chars never looks at the locale; "scientific" with 6 digits is "%e".
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, 6);
  // The length comes from the end pointer to_chars returns, since it writes no terminating zero.
  return QString::fromLatin1(text, result.ptr - text);
}

double parseProfileReal(const QString& text) {
  return textToNumber(text.toStdString());
}

QtSettingsStore::QtSettingsStore()
    : settings_(std::make_unique<QSettings>(QString::fromLatin1(kCompanyKey),
                                            QString::fromLatin1(kApplicationName))) {}

QtSettingsStore::QtSettingsStore(const QString& iniPath)
    : settings_(std::make_unique<QSettings>(iniPath, QSettings::IniFormat)) {}

int QtSettingsStore::GetProfileInt(const QString& section, const QString& key,
                                   int defaultValue) const {
  return toProfileInt(settings_->value(settingsKey(section, key)), defaultValue);
}

QString QtSettingsStore::GetProfileString(const QString& section, const QString& key,
                                          const QString& defaultValue) const {
  return toProfileString(settings_->value(settingsKey(section, key)), defaultValue);
}

void QtSettingsStore::WriteProfileInt(const QString& section, const QString& key, int value) {
  settings_->setValue(settingsKey(section, key), value);
}

void QtSettingsStore::WriteProfileString(const QString& section, const QString& key,
                                         const QString& value) {
  settings_->setValue(settingsKey(section, key), value);
}

int MemorySettingsStore::GetProfileInt(const QString& section, const QString& key,
                                       int defaultValue) const {
  return toProfileInt(value(section, key), defaultValue);
}

QString MemorySettingsStore::GetProfileString(const QString& section, const QString& key,
                                              const QString& defaultValue) const {
  return toProfileString(value(section, key), defaultValue);
}

void MemorySettingsStore::WriteProfileInt(const QString& section, const QString& key, int value) {
  sections_[section][key] = value;
  // Every write is logged, repeats included, so a test can check order and count.
  writes.emplace_back(section, key);
}

void MemorySettingsStore::WriteProfileString(const QString& section, const QString& key,
                                             const QString& value) {
  sections_[section][key] = value;
  writes.emplace_back(section, key);
}

bool MemorySettingsStore::contains(const QString& section, const QString& key) const {
  return value(section, key).isValid();
}

QVariant MemorySettingsStore::value(const QString& section, const QString& key) const {
  const auto found = sections_.constFind(section);
  // A missing section, or a missing key through QMap::value, gives an invalid QVariant, which the
  // readers take as missing.
  if (found == sections_.constEnd()) return {};
  return found->value(key);
}

namespace {

QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QString storedTempPath(const SettingsStore& store) {
  // A relative default such as the bare file name comes back unresolved.
  return store.GetProfileString(QString::fromLatin1(kSharedSection), latin1(kSharedTemp.key),
                                latin1(kSharedTemp.defaultValue));
}

void storeTempPath(SettingsStore& store, const QString& path) {
  store.WriteProfileString(QString::fromLatin1(kSharedSection), latin1(kSharedTemp.key), path);
}
