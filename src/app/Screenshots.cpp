#include "app/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "app/AboutDialog.h"
#include "app/LauncherDialog.h"
#include "effects/Effects.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "ui/AudioPlayer.h"
#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/PlaybackDialog.h"
#include "ui/PreferencesDialog.h"
#include "ui/ProgressDialog.h"
#include "ui/SettingsStore.h"

namespace {

// Nothing is played while the windows are photographed.
class SilentPlayer final : public AudioPlayer {
 public:
  std::optional<QString> start(const QString&) override { return std::nullopt; }
  std::optional<QString> startAt(const QString&, double) override { return std::nullopt; }
  double positionSeconds() const override { return -1; }
  void stop() override {}
};

bool save(QWidget& widget, const QString& file, QStringList& written, QString* error) {
  widget.show();
  QApplication::processEvents();
  if (!widget.grab().save(file, "PNG")) {
    if (error) *error = QStringLiteral("Failed to write %1 .").arg(file);
    return false;
  }
  written << file;
  widget.hide();
  return true;
}

}  // namespace

QStringList writeScreenshots(const QString& directory, QString* error) {
  QStringList written;
  if (!QDir().mkpath(directory)) {
    if (error) *error = QStringLiteral("Failed to create %1 .").arg(directory);
    return written;
  }
  const QDir dir(directory);
  MemorySettingsStore settings;
  QtMessageBoxes messages;
  QtFileChoosers choosers;
  SilentPlayer player;
  Services services{settings, messages, choosers, player, {}, {}};

  LauncherDialog launcher(services);
  if (!save(launcher, dir.filePath(QStringLiteral("launcher.png")), written, error)) return written;
  for (const Effect& effect : effects()) {
    const std::unique_ptr<QDialog> dialog = effect.dialog(services, nullptr);
    if (!save(*dialog, dir.filePath(QString::fromLatin1(effect.screenshot)), written, error))
      return written;
  }
  PreferencesDialog preferences(services);
  if (!save(preferences, dir.filePath(QStringLiteral("preferences.png")), written, error))
    return written;
  AboutDialog about(services);
  if (!save(about, dir.filePath(QStringLiteral("about.png")), written, error)) return written;
  {
    ProgressDialog progress(nullptr, messages);
    progress.setStatus(kRingTwoFilesStatus);
    progress.setPos(42);
    if (!save(progress, dir.filePath(QStringLiteral("progress.png")), written, error))
      return written;
  }
  PlaybackDialog playback(player, messages);
  save(playback, dir.filePath(QStringLiteral("playback.png")), written, error);
  return written;
}
