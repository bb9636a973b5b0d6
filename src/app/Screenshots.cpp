#include "app/Screenshots.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QWidget>

#include "app/AboutDialog.h"
#include "app/LauncherDialog.h"
#include "app/PreferencesDialog.h"
#include "app/SettingsStore.h"
#include "effects/convolve/ConvolveDialog.h"
#include "effects/decimate/DecimateDialog.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/phasevocoder/PhaseVocoderDialog.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "effects/spectralmicroscope/SpectralMicroscopeDialog.h"
#include "effects/vocoder/VocoderDialog.h"
#include "framework/ui/AudioPlayer.h"
#include "framework/ui/FileChooser.h"
#include "framework/ui/MessageBoxes.h"
#include "framework/ui/PlaybackDialog.h"
#include "framework/ui/ProgressDialog.h"

namespace {

// Nothing is played while the windows are photographed.
class SilentPlayer final : public AudioPlayer {
 public:
  std::optional<QString> start(const QString&) override { return std::nullopt; }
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
  RingModulateDialog ringModulate(services);
  if (!save(ringModulate, dir.filePath(QStringLiteral("ringmod.png")), written, error))
    return written;
  ConvolveDialog convolve(services);
  if (!save(convolve, dir.filePath(QStringLiteral("convolve.png")), written, error)) return written;
  EqMatcherDialog eqMatcher(services);
  if (!save(eqMatcher, dir.filePath(QStringLiteral("eqmatcher.png")), written, error))
    return written;
  DecimateDialog decimate(services);
  if (!save(decimate, dir.filePath(QStringLiteral("decimate.png")), written, error)) return written;
  FreqExtractorDialog extractor(services);
  if (!save(extractor, dir.filePath(QStringLiteral("freqextractor.png")), written, error))
    return written;
  SpectralMicroscopeDialog microscope(services);
  if (!save(microscope, dir.filePath(QStringLiteral("spectralmicroscope.png")), written, error))
    return written;
  PhaseVocoderDialog phaseVocoder(services);
  if (!save(phaseVocoder, dir.filePath(QStringLiteral("phasevocoder.png")), written, error))
    return written;
  VocoderDialog vocoder(services);
  if (!save(vocoder, dir.filePath(QStringLiteral("vocoder.png")), written, error)) return written;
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
