#include "app/Screenshots.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cmath>

#include "app/AboutDialog.h"
#include "app/LauncherDialog.h"
#include "effects/Effects.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "framework/Preview.h"
#include "sound/SoundStream.h"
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

// Three seconds of a tone with a slow vibrato, mono 16-bit at 44.1 kHz.
void writeVibrato(const std::string& path, double hz) {
  constexpr int kRate = 44100;
  SoundStream writer(path, kRiffType, 1, kRate, 16, kWriterBlockLength);
  double phase = 0.0;
  for (int i = 0; i < 3 * kRate; ++i) {
    phase += 2 * M_PI * hz * (1.0 + 0.02 * std::sin(2 * M_PI * 5.0 * i / kRate)) / kRate;
    const auto value = static_cast<float>(0.5 * std::sin(phase));
    writer.WriteFrame(&value, nullptr);
  }
  writer.Close();
}

// Ring Modulate with two files named and a preview made: A/B on the preview.
bool savePreview(const QString& file, QStringList& written, QString* error) {
  const PreviewFolder folder;  // the files named, removed afterwards
  MemorySettingsStore settings;
  const QString section = QString::fromLatin1(kRingModulateSection);
  const struct {
    const char* key;
    const char* name;
    double hz;
  } inputs[] = {{"Input1", "voice.wav", 220.0}, {"Input2", "drone.wav", 55.0}};
  for (const auto& input : inputs) {
    const std::string path = folder.file(input.name);
    writeVibrato(path, input.hz);
    const QString key = QString::fromLatin1(input.key);
    settings.WriteProfileString(section, key, QString::fromLatin1(input.name));
    settings.WriteProfileString(section, key + QStringLiteral("Full"),
                                QString::fromStdString(path));
  }
  settings.WriteProfileString(section, QStringLiteral("Output"), QStringLiteral("ringmod.wav"));
  settings.WriteProfileString(section, QStringLiteral("OutputFull"),
                              QString::fromStdString(folder.file("ringmod.wav")));
  QtMessageBoxes messages;
  QtFileChoosers choosers;
  SilentPlayer player;
  Services services{settings, messages, choosers, player, {}, {}};
  RingModulateDialog dialog(services);
  QEventLoop loop;
  QObject::connect(&dialog, &EffectDialog::previewEnded, &loop, &QEventLoop::quit);
  dialog.show();
  dialog.findChild<QPushButton*>(QStringLiteral("Preview"))->click();
  loop.exec();
  return save(dialog, file, written, error);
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
  if (!savePreview(dir.filePath(QStringLiteral("preview.png")), written, error)) return written;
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
