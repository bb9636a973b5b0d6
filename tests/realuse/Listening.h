#pragma once

#include <QProcess>
#include <QString>

// Records what the session's PulseAudio null sink plays (its monitor), as
// 44.1 kHz mono 16-bit raw samples.
class SinkRecorder {
 public:
  explicit SinkRecorder(const QString& rawPath);
  ~SinkRecorder();
  SinkRecorder(const SinkRecorder&) = delete;
  SinkRecorder& operator=(const SinkRecorder&) = delete;

  bool started() const { return started_; }
  // Stops recording after a short tail, so the end of the sound is in.
  void stop();

 private:
  QProcess parec_;
  bool started_ = false;
};

// sox's measure of a sound mixed to mono, silence trimmed at both ends.
struct Heard {
  bool measured = false;
  double seconds = 0;
  double rms = 0;
  QString soxText;  // what sox said, for failure messages
};
Heard measureRecording(const QString& rawPath);
Heard measureFile(const QString& wavPath);
