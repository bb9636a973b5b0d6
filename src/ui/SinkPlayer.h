#pragma once

#include <QAudioDevice>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "ui/AudioPlayer.h"

class QAudioSink;
class SoundSource;

inline constexpr char kNoAudioOutput[] = "No audio output device is available.";
inline constexpr char kAudioFormatRefused[] = "The audio output cannot play %1 Hz, %2 channel(s).";
inline constexpr char kAudioOutputFailed[] = "The audio output could not be opened.";

// Plays a file through Qt Multimedia's QAudioSink, fed by KEX's own reader, so
// every file KEX can read plays (24-bit and float included): samples go to the
// sink as 32-bit floats, or 16-bit integers where floats are refused.
// finished() comes once the last sample has been played, not merely handed
// over; and also when the output fails or stalls mid-way, so that nobody waits
// for a sound that will never end.
class SinkPlayer final : public AudioPlayer {
  Q_OBJECT

 public:
  explicit SinkPlayer(QObject* parent = nullptr);
  ~SinkPlayer() override;

  std::optional<QString> start(const QString& path) override;
  std::optional<QString> startAt(const QString& path, double seconds) override;
  double positionSeconds() const override;
  void stop() override;

 private:
  void poll();

  std::unique_ptr<SoundSource> source_;
  std::unique_ptr<QAudioSink> sink_;
  QTimer poll_;
  qint64 tailFrames_ = 0;  // silence past the file's end that proves it played
  qint64 lastFramesRead_ = -1;
  double startSeconds_ = 0;
  QElapsedTimer progress_;  // since the sink last took frames
};
