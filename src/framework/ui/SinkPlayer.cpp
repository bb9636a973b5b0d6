#include "framework/ui/SinkPlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QDateTime>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "framework/BaseError.h"
#include "sound/SoundStream.h"

// A sound file as a stream of interleaved samples in the sink's format.
class SoundSource final : public QIODevice {
 public:
  explicit SoundSource(const QString& path)
      : reader_(QFile::encodeName(path).toStdString(), kRiffType, 8192),
        remaining_(reader_.file->frameCount) {}

  int channels() const { return reader_.file->channels; }
  int sampleRate() const { return reader_.file->sampleRate; }
  qint64 frames() const { return reader_.file->frameCount; }

  void setSampleFormat(QAudioFormat::SampleFormat format) { format_ = format; }

  bool isSequential() const override { return true; }
  bool atEnd() const override { return remaining_ == 0; }
  qint64 bytesAvailable() const override {
    return remaining_ * bytesPerFrame() + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 count = std::min(remaining_, maxSize / bytesPerFrame());
    try {
      for (qint64 i = 0; i < count; ++i) {
        reader_.ReadFrame();
        for (int c = 0; c < channels(); ++c) data = put(data, reader_.samples[c]);
      }
    } catch (const BaseError&) {
      // A read error mid-way (a file cut short under our feet) ends the sound.
      remaining_ = 0;
      return 0;
    }
    remaining_ -= count;
    return count * bytesPerFrame();
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  int bytesPerSample() const { return format_ == QAudioFormat::Float ? 4 : 2; }
  qint64 bytesPerFrame() const { return static_cast<qint64>(bytesPerSample()) * channels(); }

  char* put(char* out, float x) const {
    if (format_ == QAudioFormat::Float) {
      std::memcpy(out, &x, sizeof x);
      return out + sizeof x;
    }
    const float scaled = std::clamp(x * 32767.0f, -32767.0f, 32767.0f);
    const int16_t value = static_cast<int16_t>(std::lrint(std::isnan(scaled) ? 0.0f : scaled));
    std::memcpy(out, &value, sizeof value);
    return out + sizeof value;
  }

  SoundStream reader_;
  qint64 remaining_;
  QAudioFormat::SampleFormat format_ = QAudioFormat::Float;
};

namespace {

// Room the sink keeps ahead of the speaker: short, so that STOP is heard at once.
constexpr qint64 kBufferUs = 100000;
// Polling period while playing, and how long past the sound's end a sink may
// take before the sound counts as played anyway.
constexpr int kPollMs = 20;
constexpr qint64 kDrainGraceMs = 1000;

}  // namespace

SinkPlayer::SinkPlayer(QObject* parent) : AudioPlayer(parent) {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &SinkPlayer::poll);
}

SinkPlayer::~SinkPlayer() {
  stop();
}

std::optional<QString> SinkPlayer::start(const QString& path) {
  stop();
  try {
    source_ = std::make_unique<SoundSource>(path);
  } catch (const BaseError& error) {
    return QString::fromLocal8Bit(error.what());
  }
  const QAudioDevice device = QMediaDevices::defaultAudioOutput();
  if (device.isNull()) {
    source_.reset();
    return QString::fromLatin1(kNoAudioOutput);
  }
  QAudioFormat format;
  format.setSampleRate(source_->sampleRate());
  format.setChannelCount(source_->channels());
  format.setSampleFormat(QAudioFormat::Float);
  if (!device.isFormatSupported(format)) format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format)) {
    const QString text = QString::fromLatin1(kAudioFormatRefused)
                             .arg(source_->sampleRate())
                             .arg(source_->channels());
    source_.reset();
    return text;
  }
  source_->setSampleFormat(format.sampleFormat());
  source_->open(QIODevice::ReadOnly);
  durationUs_ = source_->frames() * 1000000 / std::max(1, source_->sampleRate());
  drainDeadlineMs_ = 0;

  sink_ = std::make_unique<QAudioSink>(device, format);
  sink_->setBufferSize(static_cast<qsizetype>(format.bytesForDuration(kBufferUs)));
  sink_->start(source_.get());
  if (sink_->error() == QAudio::OpenError || sink_->state() == QAudio::StoppedState) {
    stop();
    return QString::fromLatin1(kAudioOutputFailed);
  }
  poll_.start();
  return std::nullopt;
}

void SinkPlayer::stop() {
  poll_.stop();
  if (sink_) {
    sink_->stop();
    sink_.reset();
  }
  source_.reset();
}

void SinkPlayer::poll() {
  if (!sink_ || !source_) return;
  if (!source_->atEnd()) return;
  // Everything has been handed over; the sound has ended once the sink has
  // played it all (processedUSecs counts what was played). A sink that stalls
  // still ends a little after the sound would have.
  const qint64 played = sink_->processedUSecs();
  const qint64 now = QDateTime::currentMSecsSinceEpoch();
  if (drainDeadlineMs_ == 0)
    drainDeadlineMs_ = now + std::max<qint64>(0, durationUs_ - played) / 1000 + kDrainGraceMs;
  if (played < durationUs_ && now < drainDeadlineMs_) return;
  stop();
  emit finished();
}
