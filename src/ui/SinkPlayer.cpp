#include "ui/SinkPlayer.h"

#include <QAudioFormat>
#include <QAudioSink>
#include <QFile>
#include <QIODevice>
#include <QMediaDevices>
#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/BaseError.h"
#include "sound/SoundStream.h"

// A sound file as a stream of interleaved samples in the sink's format,
// followed by endless silence: the sink keeps playing after the file's end, so
// that everything it holds reaches the speaker before the player stops it.
class SoundSource final : public QIODevice {
 public:
  SoundSource(const QString& path, double startSeconds)
      : reader_(QFile::encodeName(path).toStdString(), kRiffType, 8192),
        remaining_(reader_.file->frameCount) {
    const qint64 skip = std::clamp<qint64>(
        static_cast<qint64>(std::llround(startSeconds * sampleRate())), 0, remaining_);
    reader_.Skip(skip);
    remaining_ -= skip;
    length_ = static_cast<double>(reader_.file->frameCount) / sampleRate();
  }

  // The file's length in seconds.
  double length() const { return length_; }

  int channels() const { return reader_.file->channels; }
  int sampleRate() const { return reader_.file->sampleRate; }

  void setSampleFormat(QAudioFormat::SampleFormat format) { format_ = format; }

  // Frames handed to the sink so far, sound and silence: it moves while the
  // sink plays.
  qint64 framesRead() const { return framesRead_; }
  // Frames of silence handed over since the file's last one; 0 until then.
  qint64 framesPastEnd() const { return framesPastEnd_; }

  bool isSequential() const override { return true; }
  bool atEnd() const override { return false; }
  qint64 bytesAvailable() const override {
    return std::max<qint64>(remaining_, 1) * bytesPerFrame() + QIODevice::bytesAvailable();
  }

 protected:
  qint64 readData(char* data, qint64 maxSize) override {
    const qint64 wanted = maxSize / bytesPerFrame();
    const qint64 count = std::min(remaining_, wanted);
    try {
      for (qint64 i = 0; i < count; ++i) {
        reader_.ReadFrame();
        for (int c = 0; c < channels(); ++c) data = put(data, reader_.samples[c]);
      }
      remaining_ -= count;
    } catch (const BaseError&) {
      // A read error mid-way (a file cut short under our feet) ends the sound:
      // this read gives nothing, and silence follows what went before.
      remaining_ = 0;
      return 0;
    }
    // Zero bits are silence both as floats and as integers.
    const qint64 silence = remaining_ == 0 ? wanted - count : 0;
    std::memset(data, 0, static_cast<size_t>(silence * bytesPerFrame()));
    framesPastEnd_ += silence;
    framesRead_ += count + silence;
    return (count + silence) * bytesPerFrame();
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
  double length_ = 0;
  qint64 framesRead_ = 0;
  qint64 framesPastEnd_ = 0;
  QAudioFormat::SampleFormat format_ = QAudioFormat::Float;
};

namespace {

// Sound the sink keeps queued ahead of the speaker, from the server's stream
// buffer to the device: a second, so that the sound plays on without a gap
// while a machine busy on every core leaves the player waiting for its turn.
// STOP is still heard at once: stopping the sink drops what it holds.
constexpr qint64 kBufferUs = 1000000;
// Silence that must follow the file into the sink, beyond a full buffer of it,
// before the file's last sample counts as played: it covers the output
// device's own latency behind the server.
constexpr qint64 kTailMarginUs = 100000;
constexpr int kPollMs = 20;
// A sink that takes nothing for this long is dead (a frozen or vanished server).
constexpr qint64 kStallMs = 5000;

}  // namespace

SinkPlayer::SinkPlayer(QObject* parent) : AudioPlayer(parent) {
  poll_.setInterval(kPollMs);
  connect(&poll_, &QTimer::timeout, this, &SinkPlayer::poll);
}

SinkPlayer::~SinkPlayer() {
  stop();
}

std::optional<QString> SinkPlayer::start(const QString& path) {
  return startAt(path, 0);
}

double SinkPlayer::positionSeconds() const {
  if (!sink_ || !source_) return -1;
  // What the sink has played, not what it was handed: the buffer ahead of
  // the speaker is not heard yet.
  return std::min(startSeconds_ + static_cast<double>(sink_->processedUSecs()) / 1e6,
                  source_->length());
}

std::optional<QString> SinkPlayer::startAt(const QString& path, double seconds) {
  stop();
  try {
    source_ = std::make_unique<SoundSource>(path, std::max(seconds, 0.0));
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
  // Unbuffered: what was read is what the sink took, with no read-ahead.
  source_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);

  sink_ = std::make_unique<QAudioSink>(device, format);
  sink_->setBufferSize(static_cast<qsizetype>(format.bytesForDuration(kBufferUs)));
  sink_->start(source_.get());
  if (sink_->error() == QAudio::OpenError || sink_->state() == QAudio::StoppedState) {
    stop();
    return QString::fromLatin1(kAudioOutputFailed);
  }
  // The sink may have been given more room than asked for.
  tailFrames_ = format.framesForBytes(
                    std::max<qsizetype>(sink_->bufferSize(), format.bytesForDuration(kBufferUs))) +
                format.framesForDuration(kTailMarginUs);
  lastFramesRead_ = -1;
  startSeconds_ = std::clamp(seconds, 0.0, source_->length());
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
  // The server takes data only as fast as it plays it, and holds at most a
  // buffer of it: once that much silence (and a margin) has followed the file,
  // its last sample has been heard. Counting what was handed over, rather
  // than trusting the sink's clock, keeps this true when the server starts late.
  bool over = source_->framesPastEnd() >= tailFrames_;
  // A sink that stopped on an error, or takes nothing any more, will never
  // play the rest: the playback ends there.
  if (sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError) over = true;
  if (source_->framesRead() != lastFramesRead_) {
    lastFramesRead_ = source_->framesRead();
    progress_.start();
  } else if (progress_.hasExpired(kStallMs)) {
    over = true;
  }
  if (!over) return;
  stop();
  emit finished();
}
