#pragma once

#include <QObject>
#include <QString>
#include <optional>

// Plays one sound file at a time, asynchronously, and says when it has ended.
// The desktop plays through Qt Multimedia (SinkPlayer); tests use a double
// that records the path and finishes on demand.
class AudioPlayer : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  // Starts playing; stops whatever was playing before. The error's text when
  // the file or the audio output cannot be opened (it may be empty when there
  // is nothing better to say). finished() is never emitted from inside start().
  virtual std::optional<QString> start(const QString& path) = 0;
  // The same, `seconds` into the file (a start at or past its end plays
  // nothing but still finishes). Previews and clicks on a waveform start here.
  virtual std::optional<QString> startAt(const QString& path, double seconds) = 0;
  // Where the sound being heard is, in seconds from the file's start; negative
  // when nothing plays.
  virtual double positionSeconds() const = 0;
  // Silences the sound at once; finished() is not emitted.
  virtual void stop() = 0;

 signals:
  // The whole sound has been heard.
  void finished();
};
