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

  // Once the server records for us: what plays from then on is kept.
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

// The recording set against the file, sample by sample: the file is found in
// it by cross-correlation, and each 50 ms of the file compared with what was
// heard at that place. A gap (sound dropped, or silence let in) shifts all
// that follows it and leaves a residual as loud as the sound itself; a later
// start only moves the offset.
struct Alignment {
  bool aligned = false;
  QString problem;             // why not, for failure messages
  double offsetSeconds = 0;    // where the file's first sample lies in the recording
  double gain = 0;             // heard over file, by least squares
  double worstResidualDb = 0;  // the worst window's heard-minus-file, against the file's RMS
  double worstAtSeconds = 0;   // where that window starts in the file
  double afterSeconds = 0;     // how long the recording runs on past the file's end
};
Alignment alignRecording(const QString& rawPath, const QString& wavPath);
