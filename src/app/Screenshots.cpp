/*
 * Produces the documentation pictures. writeScreenshots writes three generated sounds to a
 * temporary folder. It then shows the launcher, each effect dialog with its file rows filled
 * through SyntheticChoosers, a Ring Modulate preview, and the preferences, about, progress and
 * playback windows. It grabs each window into a PNG with save. writeCompareViews then runs each
 * effect on short generated samples, with queued choosers and message boxes that never stop a run,
 * and photographs the compare view each run opens. Every dialog gets a MemorySettingsStore and a
 * player that plays nothing. The list of written files grows in order and is returned as far as
 * the run got.
 */
#include "app/Screenshots.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <deque>
#include <numbers>
#include <random>
#include <vector>

#include "app/AboutDialog.h"
#include "app/LauncherDialog.h"
#include "base/BaseError.h"
#include "effects/Effects.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/ringmod/RingModulateEngine.h"
#include "framework/Preview.h"
#include "sound/SoundStream.h"
#include "ui/AudioPlayer.h"
#include "ui/CompareView.h"
#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/PlaybackDialog.h"
#include "ui/PreferencesDialog.h"
#include "ui/ProgressDialog.h"
#include "ui/Services.h"
#include "ui/SettingsStore.h"
#include "ui/WaveformView.h"

namespace {

// Nothing is played while the windows are photographed.
class SilentPlayer final : public AudioPlayer {
 public:
  std::optional<QString> start(const QString&) override { return std::nullopt; }
  std::optional<QString> startAt(const QString&, double) override { return std::nullopt; }
  double positionSeconds() const override { return -1; }
  void stop() override {}
};

// The sounds the dialogs' file rows show: synthetic, so that every run of
// the photographer draws the same waveforms.
enum class Synthetic { Drums, Pad, Result };

void writeSynthetic(const QString& path, Synthetic kind) {
  constexpr int kRate = 22050;
  // Four seconds: 88200 frames at 22050 Hz, stereo 16-bit.
  constexpr int kFrames = kRate * 4;
  SoundStream writer(nativePath(path), kRiffType, 2, kRate, 16, kWriterBlockLength);
  // A fixed seed, so each run draws the same noise.
  uint32_t seed = 12345;
  const auto random = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // A linear congruential step; the top 24 bits over 2^23 give 0 to just under 2, and
    // subtracting 1 gives -1 to just under 1.
    return static_cast<float>(seed >> 8) / static_cast<float>(1u << 23) - 1.0f;
  };
  const double pi = std::acos(-1.0);
  for (int i = 0; i < kFrames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    float left = 0, right = 0;
    switch (kind) {
      case Synthetic::Drums: {
        // A hit every half second, every other one louder.
        const double beat = std::fmod(t, 0.5);
        // Even half-seconds hit at 0.9, odd ones at 0.5, each decaying fast: at t = 0.75 the count
        // is 1 (odd) and beat is 0.25, so the level is 0.5 × exp(-3.5) ≈ 0.015.
        const double level =
            (static_cast<int>(t / 0.5) % 2 == 0 ? 0.9 : 0.5) * std::exp(-beat * 14);
        left = static_cast<float>(level * random());
        right = static_cast<float>(level * 0.8 * random());
        break;
      }
      case Synthetic::Pad: {
        // A chord swelling in and out.
        const double swell = 0.45 * (1 - std::cos(2 * pi * t / 4)) / 2 + 0.05;
        const double chord = std::sin(2 * pi * 220 * t) + 0.6 * std::sin(2 * pi * 277.2 * t) +
                             0.5 * std::sin(2 * pi * 329.6 * t);
        // The three partials' amplitudes sum to 2.1, so the chord divided by 2.1 stays within ±1;
        // the right channel is scaled between 0.6 and 1.0 once a second.
        left = static_cast<float>(swell * chord / 2.1);
        right = static_cast<float>(swell * chord / 2.1 * (0.8 + 0.2 * std::sin(2 * pi * t)));
        break;
      }
      case Synthetic::Result: {
        const double beat = std::fmod(t, 0.5);
        // Each half-second decays more slowly than the drums, and the sine over the 4 seconds
        // lifts the level from 0.6 to 1.0 and back; 180 Hz against 181 Hz makes the channels beat
        // once a second.
        const double level = 0.7 * std::exp(-beat * 5) * (0.6 + 0.4 * std::sin(pi * t / 4));
        left = static_cast<float>(level * std::sin(2 * pi * 180 * t) * (0.7 + 0.3 * random()));
        right = static_cast<float>(level * std::sin(2 * pi * 181 * t) * (0.7 + 0.3 * random()));
        break;
      }
    }
    writer.WriteFrame(&left, &right);
  }
  // Finishes the file before any chooser hands its path to a dialog.
  writer.Close();
}

// Answers every chooser with one of the synthetic sounds: the inputs in turn,
// the result for every output.
class SyntheticChoosers final : public FileChoosers {
 public:
  explicit SyntheticChoosers(const QDir& dir) : dir_(dir) {}
  std::optional<QString> chooseOpen(QWidget*, const QString&, const QString&) override {
    // Calls alternate: even ones get drums.wav, odd ones pad.wav; restart sets the count back to
    // zero.
    return dir_.filePath(next_++ % 2 == 0 ? QStringLiteral("drums.wav")
                                          : QStringLiteral("pad.wav"));
  }
  std::optional<QString> chooseSave(QWidget*, const QString&, const QString&) override {
    return dir_.filePath(QStringLiteral("result.wav"));
  }
  void restart() { next_ = 0; }

 private:
  QDir dir_;
  int next_ = 0;
};

// Every file row of `dialog` given a sound, as a user would choose them, and
// the waveforms read before the picture is taken.
void fillFileRows(QWidget& dialog, SyntheticChoosers& choosers) {
  // Each dialog starts again from drums.wav, so the first input row always shows the drums.
  choosers.restart();
  for (QPushButton* button : dialog.findChildren<QPushButton*>()) {
    // Only enabled buttons whose objectName starts with "Choose" are clicked, in findChildren's
    // order, which decides which row gets which sound.
    if (button->objectName().startsWith(QStringLiteral("Choose")) && button->isEnabled())
      button->click();
  }
  QElapsedTimer waited;
  waited.start();
  const auto views = dialog.findChildren<WaveformView*>();
  // Waits at most 10 seconds while any shown view is neither ready nor reporting an error,
  // handling events in 20 ms slices.
  while (waited.elapsed() < 10000 &&
         std::any_of(views.begin(), views.end(), [](const WaveformView* view) {
           return !view->isHidden() && !view->isReady() && view->errorText().isEmpty();
         })) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // One more pass handles events queued by the last view to finish.
  QApplication::processEvents();
}

bool save(QWidget& widget, const QString& file, QStringList& written, QString* error) {
  widget.show();
  // Lets the shown widget lay out and paint before it is grabbed.
  QApplication::processEvents();
  if (!widget.grab().save(file, "PNG")) {
    if (error) *error = QStringLiteral("Failed to write %1 .").arg(file);
    return false;
  }
  written << file;
  // The widget is hidden only after a successful write; on failure it returns false with the file
  // named in error.
  widget.hide();
  return true;
}

// Hands out prepared paths, in order, to the file rows' choosers.
class QueuedChoosers final : public FileChoosers {
 public:
  std::optional<QString> chooseOpen(QWidget*, const QString&, const QString&) override {
    return next();
  }
  std::optional<QString> chooseSave(QWidget*, const QString&, const QString&) override {
    return next();
  }
  std::deque<QString> paths;

 private:
  std::optional<QString> next() {
    // An empty queue answers with no path.
    if (paths.empty()) return std::nullopt;
    QString path = paths.front();
    paths.pop_front();
    return path;
  }
};

// Shows nothing and agrees to everything, so that no box stops a run.
class QuietMessages final : public MessageBoxes {
 public:
  void show(QWidget*, const QString&, const QString&, MessageIcon) override {}
  // Every question is answered yes.
  bool askYesNo(QWidget*, const QString&, const QString&) override { return true; }
};

// The short sounds the effects are run on for their compare views: two seconds
// at 44.1 kHz, 16 bits.
enum class Sample { Chord, Voice, Noise, Impulse, Wide };

void writeSample(const QString& path, Sample kind) {
  constexpr int kRate = 44100;
  // Impulse is a quarter second (11025 frames); the others last two seconds (88200 frames). Only
  // Wide is stereo.
  const int frames = kind == Sample::Impulse ? kRate / 4 : kRate * 2;
  const int channels = kind == Sample::Wide ? 2 : 1;
  // A fixed seed, so the noise is the same on every run.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
  std::vector<float> samples;
  samples.reserve(static_cast<size_t>(frames) * channels);
  // A sine at hz sampled at frame t of a 44.1 kHz stream.
  const auto tone = [](double hz, int t) {
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * t / kRate));
  };
  float low = 0.0f;
  for (int t = 0; t < frames; ++t) {
    switch (kind) {
      case Sample::Chord:
        samples.push_back(0.3f * tone(220, t) + 0.2f * tone(277.2, t) + 0.15f * tone(329.6, t) +
                          0.05f * tone(1760, t));
        break;
      case Sample::Voice: {
        // A buzz at 130 Hz whose brightness swells and fades.
        const float swell = 0.5f + 0.5f * tone(1.5, t);
        float buzz = 0.0f;
        for (int h = 1; h <= 30; ++h) buzz += tone(130.0 * h, t) / (1.0f + h * (1.5f - swell));
        samples.push_back(0.12f * buzz);
        break;
      }
      case Sample::Noise:
        // A one-pole low-pass: each step keeps 90% of the last value and adds 10% of fresh noise.
        low = 0.9f * low + 0.1f * uniform(random);  // gently darkened
        samples.push_back(0.5f * low + 0.05f * uniform(random));
        break;
      case Sample::Impulse:
        // The noise burst decays with a time constant of 0.04 s, which is 1764 frames.
        samples.push_back(0.8f * static_cast<float>(std::exp(-t / (0.04 * kRate))) *
                          uniform(random));
        break;
      case Sample::Wide: {
        // The shared part is equal in both channels; the 2500 Hz tone is added to the left and
        // subtracted from the right, so it sits only in their difference.
        const float shared = 0.3f * tone(330, t) + 0.1f * uniform(random);
        const float apart = 0.25f * tone(2500, t);
        samples.push_back(shared + apart);
        samples.push_back(shared - apart);
        break;
      }
    }
  }
  SoundStream writer(nativePath(path), kRiffType, channels, kRate, 16, kWriterBlockLength);
  for (int t = 0; t < frames; ++t)
    writer.WriteFrame(&samples[static_cast<size_t>(t) * channels],
                      &samples[static_cast<size_t>(t) * channels + channels - 1]);
  writer.Close();
}

// What each effect is run on for its compare view: its file rows' choosers in
// order, each with the sound it is given (none: the output's name).
struct CompareRun {
  // Looked up with findEffect.
  const char* effect;  // the launcher's name
  const char* picture;
  // Chooser button names in click order; a sample means that file is generated first, while none
  // only queues a path for the chooser to answer with.
  std::vector<std::pair<const char*, std::optional<Sample>>> files;
};

const std::vector<CompareRun>& compareRuns() {
  // Built once on first call and shared afterward.
  static const std::vector<CompareRun> runs = {
      {"Convolve",
       "compare-convolve.png",
       {{"ChooseInput", Sample::Chord}, {"ChooseImpulse", Sample::Impulse}, {"ChooseOutput", {}}}},
      {"EQMatch",
       "compare-eqmatcher.png",
       {{"ChooseModel", Sample::Voice}, {"ChooseInput", Sample::Noise}, {"ChooseOutput", {}}}},
      {"RingModulate",
       "compare-ringmod.png",
       {{"ChooseInput1", Sample::Chord}, {"ChooseInput2", Sample::Voice}, {"ChooseOutput", {}}}},
      {"Decimate", "compare-decimate.png", {{"ChooseInput", Sample::Chord}, {"ChooseOutput", {}}}},
      {"FrequencyExtractor",
       "compare-freqextractor.png",
       {{"ChooseInput", Sample::Wide}, {"ChooseLR", {}}, {"ChooseIO", {}}}},
      {"Vocoder",
       "compare-vocoder.png",
       {{"ChooseCarrier", Sample::Noise},
        {"ChooseModulator", Sample::Voice},
        {"ChooseOutput", {}}}},
      {"SpectralMicroscope",
       "compare-spectralmicroscope.png",
       {{"ChooseInput", Sample::Voice}, {"ChooseOutput", {}}}},
      {"PhaseVocoder",
       "compare-phasevocoder.png",
       {{"ChooseInput", Sample::Voice}, {"ChooseOutput", {}}}},
  };
  return runs;
}

// Runs each effect on short made-up sounds in a temporary folder and saves the
// compare view its run opens.
bool writeCompareViews(const QDir& dir, QStringList& written, QString* error) {
  QTemporaryDir work;
  if (!work.isValid()) {
    if (error) *error = QStringLiteral("Failed to create a temporary folder.");
    return false;
  }
  // Compare-after-run is switched on so Process opens a compare view, and the shared temp file is
  // placed in the work folder.
  MemorySettingsStore settings;
  settings.WriteProfileInt(
      QString::fromLatin1(kSharedSection),
      QString::fromLatin1(kSharedCompareAfterRun.key.data(),
                          static_cast<qsizetype>(kSharedCompareAfterRun.key.size())),
      1);
  settings.WriteProfileString(
      QString::fromLatin1(kSharedSection),
      QString::fromLatin1(kSharedTemp.key.data(), static_cast<qsizetype>(kSharedTemp.key.size())),
      work.filePath(QStringLiteral("temp.wav")));
  QuietMessages messages;
  QueuedChoosers choosers;
  SilentPlayer player;
  Services services{settings, messages, choosers, player, {}, {}};
  for (const CompareRun& run : compareRuns()) {
    const Effect* effect = findEffect(run.effect);
    // Effects that are not found, or have no dialog, are skipped.
    if (!effect || !effect->dialog) continue;
    const std::unique_ptr<QDialog> dialog = effect->dialog(services, nullptr);
    int n = 0;
    for (const auto& [chooser, sample] : run.files) {
      // Paths are numbered in chooser order, for example Convolve-1.wav, Convolve-2.wav,
      // Convolve-3.wav.
      const QString path =
          work.filePath(QStringLiteral("%1-%2.wav").arg(QString::fromLatin1(run.effect)).arg(++n));
      if (sample) writeSample(path, *sample);
      // The path is queued before the click, so the chooser's next() answers with it.
      choosers.paths.push_back(path);
      if (auto* button = dialog->findChild<QAbstractButton*>(QString::fromLatin1(chooser)))
        button->click();
    }
    // Empties the queue after each effect, so its paths never reach the next effect.
    choosers.paths.clear();
    if (auto* process = dialog->findChild<QAbstractButton*>(QStringLiteral("Process")))
      process->click();
    auto* view = dialog->findChild<CompareView*>();
    if (!view) {
      if (error) *error = QStringLiteral("%1 showed no compare view.").arg(run.effect);
      return false;
    }
    QElapsedTimer waited;
    waited.start();
    // The spectra, and every lane's waveform, complete before the picture.
    // The time axis too, which follows the lanes' signals, not their state.
    const auto unfinished = [view] {
      double longest = 0.0;
      for (const WaveformView* lane : view->lanes()) {
        if (!lane->isReady() && lane->errorText().isEmpty()) return true;
        longest = std::max(longest, lane->duration());
      }
      return view->analysing() || view->timeLength() < longest;
    };
    // Waits at most 60 seconds in 50 ms slices; the picture is taken either way.
    while (unfinished() && waited.elapsed() < 60000)
      QApplication::processEvents(QEventLoop::AllEvents, 50);
    if (!save(*view, dir.filePath(QString::fromLatin1(run.picture)), written, error)) return false;
  }
  return true;
}

// Three seconds of a tone with a slow vibrato, mono 16-bit at 44.1 kHz.
void writeVibrato(const std::string& path, double hz) {
  constexpr int kRate = 44100;
  SoundStream writer(path, kRiffType, 1, kRate, 16, kWriterBlockLength);
  double phase = 0.0;
  for (int i = 0; i < 3 * kRate; ++i) {
    // The phase is accumulated, so the 5 Hz vibrato (±2%, which is 215.6 to 224.4 Hz for 220 Hz)
    // never jumps.
    phase += 2 * M_PI * hz * (1.0 + 0.02 * std::sin(2 * M_PI * 5.0 * i / kRate)) / kRate;
    const auto value = static_cast<float>(0.5 * std::sin(phase));
    // Mono: no right-channel sample is given.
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
    // Each input is stored as its short name under the key and as its full path under key +
    // "Full", the same pattern as kInputName and kInputPath.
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
  // exec blocks until the dialog emits previewEnded, so the picture shows the finished preview.
  QObject::connect(&dialog, &EffectDialog::previewEnded, &loop, &QEventLoop::quit);
  dialog.show();
  dialog.findChild<QPushButton*>(QStringLiteral("Preview"))->click();
  loop.exec();
  // QtMessageBoxes and QtFileChoosers are the real ones here; only the settings and the player are
  // replaced.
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
  // The folder and its three sounds are removed when writeScreenshots returns.
  QTemporaryDir sounds;
  if (!sounds.isValid()) {
    if (error) *error = QStringLiteral("Failed to create %1 .").arg(sounds.path());
    return written;
  }
  const QDir soundDir(sounds.path());
  // SoundStream failures arrive as BaseError; their text becomes error, and nothing has been
  // written yet.
  try {
    writeSynthetic(soundDir.filePath(QStringLiteral("drums.wav")), Synthetic::Drums);
    writeSynthetic(soundDir.filePath(QStringLiteral("pad.wav")), Synthetic::Pad);
    writeSynthetic(soundDir.filePath(QStringLiteral("result.wav")), Synthetic::Result);
  } catch (const BaseError& failure) {
    if (error) *error = messageText(failure.what());
    return written;
  }
  SyntheticChoosers choosers(soundDir);
  SilentPlayer player;
  Services services{settings, messages, choosers, player, {}, {}};

  LauncherDialog launcher(services);
  // The launcher goes first, and each step returns the list so far as soon as a save fails.
  if (!save(launcher, dir.filePath(QStringLiteral("launcher.png")), written, error)) return written;
  for (const Effect& effect : effects()) {
    // Every effect in the table, hidden ones included, gets its picture, named by
    // effect.screenshot.
    const std::unique_ptr<QDialog> dialog = effect.dialog(services, nullptr);
    fillFileRows(*dialog, choosers);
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
  if (!save(playback, dir.filePath(QStringLiteral("playback.png")), written, error)) return written;
  // Compare views come last; their pictures join written, and a failure fills error.
  writeCompareViews(dir, written, error);
  return written;
}
