#pragma once

#include <QMap>
#include <QSettings>
#include <QString>
#include <QVariant>
#include <memory>
#include <utility>
#include <vector>

#include "base/ParameterSchema.h"

// The per-user settings: section → key → an integer or a text. The four
// operations keep the names every dialog knows them by. The store never reports
// failure: a missing key, or a value of the wrong kind, gives the caller's
// default, and a failed write is silent.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  // The stored integer; the default when the key is missing or not an integer.
  virtual int GetProfileInt(const QString& section, const QString& key, int defaultValue) const = 0;
  // The stored text; the default when the key is missing.
  virtual QString GetProfileString(const QString& section, const QString& key,
                                   const QString& defaultValue) const = 0;
  virtual void WriteProfileInt(const QString& section, const QString& key, int value) = 0;
  virtual void WriteProfileString(const QString& section, const QString& key,
                                  const QString& value) = 0;
};

// Company and application keys the store is rooted under.
inline constexpr char kCompanyKey[] = "Verrin Software";
inline constexpr char kApplicationName[] = "KEX";

// The one shared setting: the temp file of the 32-bit normalization. The
// default is a bare name; the desktop takes a relative path relative to the
// system's temporary directory (resolveTempPath), since the working directory
// of an application started from a menu may be unwritable.
inline constexpr char kSharedSection[] = "KEX Shared";
inline constexpr Parameter kSharedTemp = {"Temp", ParamKind::Path, "kex-temp.wav"};
inline constexpr Parameter kSharedSchema[] = {kSharedTemp};

// The temp file's setting exactly as stored (the default when there is none),
// and storing it.
QString storedTempPath(const SettingsStore& store);
void storeTempPath(SettingsStore& store, const QString& path);

// A real number as the store keeps it: C's "%e" ("4.400000e+02"), whatever the
// user's locale (a Qt application adopts it, and "%e" would follow it).
QString formatProfileReal(double value);
// Text read back as a real: the leading decimal number, 0 when there is none.
double parseProfileReal(const QString& text);

// The store on QSettings: by default the per-user configuration of "Verrin
// Software"/"KEX" (a file under ~/.config on Linux); or an INI file at a given
// path, which tests use.
class QtSettingsStore final : public SettingsStore {
 public:
  QtSettingsStore();
  explicit QtSettingsStore(const QString& iniPath);

  int GetProfileInt(const QString& section, const QString& key, int defaultValue) const override;
  QString GetProfileString(const QString& section, const QString& key,
                           const QString& defaultValue) const override;
  void WriteProfileInt(const QString& section, const QString& key, int value) override;
  void WriteProfileString(const QString& section, const QString& key,
                          const QString& value) override;

  // Where the values live (the configuration file's path).
  QString location() const { return settings_->fileName(); }
  void sync() { settings_->sync(); }

 private:
  std::unique_ptr<QSettings> settings_;
};

// The store in memory, with a log of the writes in order. Used by tests, and by
// the screenshots, which show every dialog with its defaults.
class MemorySettingsStore final : public SettingsStore {
 public:
  int GetProfileInt(const QString& section, const QString& key, int defaultValue) const override;
  QString GetProfileString(const QString& section, const QString& key,
                           const QString& defaultValue) const override;
  void WriteProfileInt(const QString& section, const QString& key, int value) override;
  void WriteProfileString(const QString& section, const QString& key,
                          const QString& value) override;

  bool contains(const QString& section, const QString& key) const;
  // The stored value as it is, integer or text; invalid when missing.
  QVariant value(const QString& section, const QString& key) const;
  // Every write, as (section, key), oldest first.
  std::vector<std::pair<QString, QString>> writes;

 private:
  QMap<QString, QMap<QString, QVariant>> sections_;
};
