#include <signal.h>
#include <sys/prctl.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <cmath>
#include <functional>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "SoundFixtures.h"
#include "ui/PlaybackDialog.h"
#include "ui/SinkPlayer.h"

// Real sound through QAudioSink, into a PulseAudio server of the test's own
// with a null sink, whose monitor is recorded and measured with sox.
class AudioOutputTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir runtime_;
  QProcess server_;
  QString socket_;

  // The server and the recorder go with the test, even when it is killed.
  static void endWithTheTest(QProcess& process) {
    process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
  }

  QProcessEnvironment audioEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime_.path());
    env.insert(QStringLiteral("HOME"), runtime_.path());
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + socket_);
    return env;
  }
  std::string shellEnvironment() const {
    return "PULSE_SERVER=" + shellQuote(("unix:" + socket_).toStdString()) +
           " HOME=" + shellQuote(runtime_.path().toStdString()) + " ";
  }

  // sox's "stat" of the recording with silence trimmed at both ends.
  static QMap<QString, double> measure(const QString& raw) {
    QProcess sox;
    sox.start(QStringLiteral("sox"),
              {"-t",      "raw",     "-r", "44100", "-e",      "signed",  "-b",    "16",
               "-c",      "1",       raw,  "-n",    "silence", "1",       "0.005", "2%",
               "reverse", "silence", "1",  "0.005", "2%",      "reverse", "stat"});
    sox.waitForFinished(30000);
    QMap<QString, double> values;
    const QString text = QString::fromLocal8Bit(sox.readAllStandardError());
    static const QRegularExpression line(QStringLiteral("^([A-Za-z ()]+):\\s+(-?[0-9.]+)\\s*$"),
                                         QRegularExpression::MultilineOption);
    for (auto it = line.globalMatch(text); it.hasNext();) {
      const auto match = it.next();
      values.insert(match.captured(1).simplified(), match.captured(2).toDouble());
    }
    return values;
  }

  // Seconds from the first to the last 10 ms of the recording that hold sound.
  static double soundSeconds(const QString& raw) {
    QFile file(raw);
    if (!file.open(QIODevice::ReadOnly)) return 0;
    const QByteArray bytes = file.readAll();
    const auto* samples = reinterpret_cast<const int16_t*>(bytes.constData());
    const qsizetype count = bytes.size() / 2;
    constexpr qsizetype kWindow = 441;
    qsizetype first = -1, last = -1;
    for (qsizetype w = 0; (w + 1) * kWindow <= count; ++w) {
      double energy = 0;
      for (qsizetype i = w * kWindow; i < (w + 1) * kWindow; ++i)
        energy += double(samples[i]) * samples[i];
      if (std::sqrt(energy / kWindow) / 32768.0 < 0.02) continue;
      if (first < 0) first = w;
      last = w;
    }
    return first < 0 ? 0 : (last - first + 1) * 0.01;
  }

  // Records the null sink's monitor into `raw` while `play` runs, with a
  // little lead and a tail of `tailMs`; false when the recorder did not start.
  // Asked for a short latency, the recorder gets the sound as it plays: what
  // the file holds at a moment is what had been heard by then.
  bool record(const QString& raw, const std::function<void()>& play, int tailMs = 300) {
    QProcess recorder;
    recorder.setProcessEnvironment(audioEnvironment());
    endWithTheTest(recorder);
    recorder.setStandardOutputFile(raw);
    recorder.start(QStringLiteral("parec"),
                   {"--device=null.monitor", "--raw", "--rate=44100", "--channels=1",
                    "--format=s16le", "--latency-msec=20"});
    if (!recorder.waitForStarted(10000)) return false;
    QTest::qWait(300);
    play();
    QTest::qWait(tailMs);
    recorder.terminate();
    return recorder.waitForFinished(10000);
  }

 private slots:
  void initTestCase() {
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    if (pulseaudio.isEmpty()) QSKIP("pulseaudio is not installed");
    QVERIFY(runtime_.isValid());
    socket_ = runtime_.filePath(QStringLiteral("pulse/native"));
    server_.setProcessEnvironment(audioEnvironment());
    endWithTheTest(server_);
    server_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server_.setStandardOutputFile(QProcess::nullDevice());
    // The null sink never rewinds: what it rendered stays as recorded, as from
    // a speaker, where a rewind would drop the start of a sound.
    QStringList arguments = {"--load=module-null-sink norewinds=1",
                             "--load=module-native-protocol-unix", "--exit-idle-time=-1",
                             "--daemonize=no", "--log-level=error"};
    if (geteuid() == 0) arguments.prepend(QStringLiteral("-n"));
    server_.start(pulseaudio, arguments);
    QVERIFY(server_.waitForStarted(10000));
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(socket_), 15000);
    // The process's own audio goes to that server from now on.
    qputenv("PULSE_SERVER", ("unix:" + socket_).toLocal8Bit());
    qputenv("HOME", runtime_.path().toLocal8Bit());
  }

  void cleanupTestCase() {
    if (server_.state() != QProcess::NotRunning) {
      server_.terminate();
      if (!server_.waitForFinished(5000)) server_.kill();
    }
  }

  void cleanup() { checkNothingLeftOpen(); }

  void theToneIsHeardAndTheWindowClosesByItself() {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    // 24 bits: played through KEX's own reader.
    writeTone(tone.toStdString(), 2, 24, 26460, 0.5f, 1000.0);  // 0.6 s

    const QString raw = dir.filePath(QStringLiteral("heard.raw"));
    RecordingMessages messages;
    SinkPlayer player;
    bool shown = false;
    qint64 elapsed = 0;
    QVERIFY(record(raw, [&] {
      whenModalOpens([&](QWidget*) { shown = true; });  // and nobody clicks
      QElapsedTimer clock;
      clock.start();
      PlaybackDialog(player, messages).play(tone);
      elapsed = clock.elapsed();
    }));
    QVERIFY2(messages.boxes.empty(), qPrintable(messages.texts().join('|')));
    QVERIFY(shown);
    QVERIFY2(elapsed >= 550 && elapsed < 8000, qPrintable(QString::number(elapsed)));
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) QSKIP("no sox to measure");
    const QMap<QString, double> heard = measure(raw);
    QVERIFY2(heard.contains(QStringLiteral("Length (seconds)")), "sox measured nothing");
    const double length = heard.value(QStringLiteral("Length (seconds)"));
    const double rms = heard.value(QStringLiteral("RMS amplitude"));
    const double frequency = heard.value(QStringLiteral("Rough frequency"));
    QVERIFY2(length > 0.55 && length < 1.2, qPrintable(QString::number(length)));
    QVERIFY2(rms > 0.25 && rms < 0.4, qPrintable(QString::number(rms)));  // 0.5/√2
    QVERIFY2(std::abs(frequency - 1000.0) < 50.0, qPrintable(QString::number(frequency)));
  }

  // The server holds up to a buffer of what the player handed over: a sound
  // shorter than that is heard only if the player waits for it to come out.
  void aVeryShortSoundIsHeard() {
    if (QStandardPaths::findExecutable(QStringLiteral("sox")).isEmpty()) QSKIP("no sox to measure");
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("click.wav"));
    writeTone(tone.toStdString(), 2, 16, 2646, 0.5f, 1000.0);  // 60 ms
    const QString raw = dir.filePath(QStringLiteral("heard.raw"));
    SinkPlayer player;
    bool finished = false;
    QVERIFY(record(raw, [&] {
      QSignalSpy spy(&player, &AudioPlayer::finished);
      finished = !player.start(tone).has_value() && spy.wait(8000);
    }));
    QVERIFY(finished);
    const QMap<QString, double> heard = measure(raw);
    const double peak = heard.value(QStringLiteral("Maximum amplitude"));
    QVERIFY2(peak > 0.3, qPrintable(QString::number(peak)));
  }

  void floatFilesPlayToTheirEnd() {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("float.wav"));
    writeTone(tone.toStdString(), 1, 32, 8820, 0.3f, 440.0);  // 0.2 s
    SinkPlayer player;
    QVERIFY(!player.start(tone).has_value());
    QSignalSpy finished(&player, &AudioPlayer::finished);
    QVERIFY(finished.wait(8000));
  }

  // Starting part-way plays only the rest, and the position counts from the
  // file's start.
  void startAtPlaysTheRestOfTheFile() {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("tone.wav"));
    writeTone(tone.toStdString(), 1, 16, 44100, 0.4f, 440.0);  // 1 s
    const QString raw = dir.filePath(QStringLiteral("heard.raw"));
    SinkPlayer player;
    QSignalSpy finished(&player, &AudioPlayer::finished);
    double position = -1;
    QVERIFY(record(raw, [&] {
      QVERIFY(!player.startAt(tone, 0.6).has_value());
      position = player.positionSeconds();
      QVERIFY(finished.wait(8000));
    }));
    QVERIFY2(position >= 0.6 && position < 1.0, qPrintable(QString::number(position)));
    QCOMPARE(player.positionSeconds(), -1.0);
    const double heard = soundSeconds(raw);
    QVERIFY2(heard > 0.3 && heard < 0.5, qPrintable(QString::number(heard)));
  }

  // STOP silences at once: the second of sound the player keeps queued ahead
  // of the speaker is dropped, not played out, and the window closes.
  void stopSilencesAtOnce() {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("long.wav"));
    writeTone(tone.toStdString(), 1, 16, 441000, 0.3f, 440.0);  // 10 s
    const QString raw = dir.filePath(QStringLiteral("heard.raw"));
    RecordingMessages messages;
    SinkPlayer player;
    double heardAtStop = 0;
    QElapsedTimer sinceStop;
    qint64 closedAfter = 0;
    QVERIFY(record(
        raw,
        [&] {
          whenModalOpens([&](QWidget* window) {
            // Pressed once the tone has been heard for a while.
            QElapsedTimer waited;
            waited.start();
            while (soundSeconds(raw) < 0.5 && !waited.hasExpired(10000)) QTest::qWait(20);
            heardAtStop = soundSeconds(raw);
            sinceStop.start();
            QTest::mouseClick(child<QPushButton>(window, QStringLiteral("Stop")), Qt::LeftButton);
          });
          PlaybackDialog(player, messages).play(tone);
          closedAfter = sinceStop.elapsed();
        },
        1500));  // long enough to hear what a drained queue would still play
    QVERIFY2(heardAtStop >= 0.5, "the tone was not heard");
    QVERIFY2(closedAfter < 3000, qPrintable(QString::number(closedAfter)));
    const double heard = soundSeconds(raw);
    QVERIFY2(heard < heardAtStop + 0.3,
             qPrintable(QStringLiteral("%1 s had been heard when STOP was pressed, %2 s in all")
                            .arg(heardAtStop)
                            .arg(heard)));
  }

  void playCommandReturnsWhenTheSoundHasPlayed() {
    QTemporaryDir dir;
    const std::string tone = dir.filePath(QStringLiteral("tone.wav")).toStdString();
    writeTone(tone, 1, 8, 13230, 0.4f, 500.0);  // 0.3 s, 8 bits
    QElapsedTimer clock;
    clock.start();
    std::string errors;
    QCOMPARE(runCommand(shellEnvironment() + shellQuote(KEX_BINARY) + " play " + shellQuote(tone),
                        &errors),
             0);
    QVERIFY(errors.empty());
    QVERIFY2(clock.elapsed() >= 300, qPrintable(QString::number(clock.elapsed())));
  }

  void playCommandFailures_data() {
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<bool>("missingFile");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing file") << QString() << true << QString();
    QTest::newRow("no audio server") << "PULSE_SERVER=unix:/nonexistent/kex/native " << false
                                     << QString::fromLatin1(kNoAudioOutput);
  }
  void playCommandFailures() {
    QFETCH(QString, prefix);
    QFETCH(bool, missingFile);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("tone.wav")).toStdString();
    if (!missingFile) writeTone(path, 1, 16, 4410, 0.4f, 500.0);
    std::string errors;
    const std::string env = prefix.isEmpty() ? shellEnvironment() : prefix.toStdString();
    QCOMPARE(runCommand(env + shellQuote(KEX_BINARY) + " play " + shellQuote(path), &errors), 1);
    const std::string expected =
        (missingFile ? "Failed to open " + path + " . (No such file or directory)"
                     : message.toStdString()) +
        "\n";
    QCOMPARE(errors, expected);
  }

  // A server that goes away mid-sound ends the playback, rather than leaving
  // the STOP window to wait for an end that never comes. Last: it kills the
  // test's server.
  void losingTheAudioServerEndsThePlayback() {
    QTemporaryDir dir;
    const QString tone = dir.filePath(QStringLiteral("long.wav"));
    writeTone(tone.toStdString(), 1, 16, 441000, 0.3f, 440.0);  // 10 s
    SinkPlayer player;
    QSignalSpy finished(&player, &AudioPlayer::finished);
    QVERIFY(!player.start(tone).has_value());
    QTest::qWait(500);
    server_.kill();
    QVERIFY(server_.waitForFinished(5000));
    QVERIFY(finished.wait(8000));  // well before the sound's own end
  }
};

QTEST_MAIN(AudioOutputTest)
#include "AudioOutputTest.moc"
