#include <QAbstractButton>
#include <QAbstractItemView>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "GuiTesting.h"
#include "Listening.h"
#include "SoundFixtures.h"
#include "app/Application.h"
#include "app/LauncherDialog.h"
#include "ui/PlaybackDialog.h"

// Every effect used as a person uses it, inside a desktop of its own (an X
// server and a PulseAudio null sink): the launcher's button, the real file
// dialogs typed into, PROCESS with the real progress window and message boxes,
// and the output heard through the real player and compared with the file.
namespace {

// How the output is heard: Play When Done, the play button beside its file
// name, or — for the dialog that has neither — the same player on its own.
enum class Listen { WhenDone, PlayButton, Player };

// One effect's use: the files picked by chooser key, the settings changed
// beyond them, and which output is heard.
struct Use {
  const char* effect;                                      // launcher button and dialog factory
  std::vector<std::pair<const char*, const char*>> files;  // chooser key → example or output
  std::function<void(QWidget*)> set;
  const char* heard;  // the output listened to
  Listen listen = Listen::WhenDone;
  bool keepsSettings = true;
};

QString example(const char* name) {
  return QStringLiteral(KEX_SOURCE_DIR "/examples/") + QString::fromLatin1(name);
}

bool isOutput(const char* name) {
  return !QString::fromLatin1(name).contains(QLatin1Char('/')) && !QFile::exists(example(name));
}

const std::vector<Use>& uses() {
  static const std::vector<Use> table = {
      {"Convolve",
       {{"Input", "speech.wav"}, {"Impulse", "impulse.wav"}, {"Output", "speech-room.wav"}},
       [](QWidget* dialog) {
         // Unnormalized at 0 dB a convolution is some 90 dB down: what a user hears
         // first is the normalized one.
         click(dialog, "ImpulseLengthFromFile");
         click(dialog, "Mode");
       },
       "speech-room.wav"},
      {"EQMatch",
       {{"Model", "pad.wav"}, {"Input", "speech.wav"}, {"Output", "speech-as-pad.wav"}},
       nullptr,
       "speech-as-pad.wav"},
      {"RingModulate",
       {{"Input1", "speech.wav"}, {"Input2", "drums.wav"}, {"Output", "speech-x-drums.wav"}},
       nullptr,
       "speech-x-drums.wav"},
      {"Decimate",
       {{"Input", "drums.wav"}, {"Output", "drums-crushed.wav"}},
       [](QWidget* dialog) {
         click(dialog, "BitReduction");
         setText(dialog, "nBits", QStringLiteral("6"));
         click(dialog, "Downsample");
         click(dialog, "Filter2");
       },
       "drums-crushed.wav"},
      {"FrequencyExtractor",
       {{"Input", "stereo.wav"}, {"LR", "stereo-lr.wav"}, {"IO", "stereo-io.wav"}},
       nullptr,
       "stereo-io.wav",
       Listen::PlayButton},
      {"Vocoder",
       {{"Carrier", "pad.wav"}, {"Modulator", "speech.wav"}, {"Output", "talking-pad.wav"}},
       nullptr,
       "talking-pad.wav"},
      {"SpectralMicroscope",
       {{"Input", "speech.wav"}, {"Output", "speech-microscope.wav"}},
       nullptr,
       "speech-microscope.wav"},
      {"PhaseVocoder",
       {{"Input", "speech.wav"}, {"Output", "speech-phase-vocoder.wav"}},
       nullptr,
       "speech-phase-vocoder.wav",
       Listen::Player,
       false},
  };
  return table;
}

QString describe(QWidget* window) {
  QString text =
      QString::fromLatin1(window->metaObject()->className()) + " \"" + window->windowTitle() + '"';
  if (auto* box = qobject_cast<QMessageBox*>(window)) text += ": " + box->text();
  return text;
}

// Answers a window nobody expected, so the run goes on and the test can fail.
void dismiss(QWidget* window) {
  if (auto* dialog = qobject_cast<QDialog*>(window))
    dialog->reject();
  else
    window->close();
}

// Like whenModalOpens, but passes over the progress window, which is modal
// while a pass runs: `action` gets the next window after it.
void whenModalOpensPastProgress(std::function<void(QWidget*)> action) {
  whenModalOpens([action](QWidget* modal) {
    if (modal->objectName() == QLatin1String("ProgressDialog"))
      whenModalOpensPastProgress(action);
    else
      action(modal);
  });
}

}  // namespace

class RealUseTest : public QObject {
  Q_OBJECT

 public:
  explicit RealUseTest(Services& services) : services_(services) {}

 private:
  Services& services_;
  QTemporaryDir dir_;
  std::unique_ptr<LauncherDialog> launcher_;
  // What went wrong inside a modal loop, where a check cannot end the test.
  QStringList problems_;
  // Closes a message box that nobody answers, so that a surprise fails the
  // test instead of hanging it.
  QTimer guard_;
  QPointer<QWidget> unanswered_;
  QElapsedTimer unansweredFor_;

  void closeUnanswered() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (box != unanswered_) {
      unanswered_ = box;
      unansweredFor_.start();
    } else if (box && unansweredFor_.elapsed() > 5000) {
      problems_ << "nobody expected " + describe(box);
      box->reject();
    }
  }

  QString output(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }
  QString pathOf(const char* name) const { return isOutput(name) ? output(name) : example(name); }

  // Keeps a picture of a window as the X server shows it, when asked to.
  static void keepPicture(QWidget* window, const QString& name) {
    const QString folder = qEnvironmentVariable("KEX_REALUSE_PICTURES");
    if (folder.isEmpty() || !window->screen()) return;
    QDir().mkpath(folder);
    QTest::qWait(100);  // let the server draw it
    window->screen()->grabWindow(window->winId()).save(folder + '/' + name + ".png");
  }

  // Types `path` into the file dialog that the button opens, then Enter.
  void pick(QWidget* dialog, const char* key, const QString& path) {
    whenModalOpens([this, path](QWidget* modal) {
      auto* chooser = qobject_cast<QFileDialog*>(modal);
      auto* name =
          chooser ? chooser->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")) : nullptr;
      if (!name) {
        problems_ << "expected a file dialog with a name field, got " + describe(modal);
        dismiss(modal);
        return;
      }
      // The dialog fills its folder view in the background and then selects
      // the start file, name field included: a person types after that.
      QTest::qWait(400);
      // Pasted whole: typed a key at a time, the completer races the keys.
      name->setText(path);
      QTest::keyClick(name, Qt::Key_Return);
      if (chooser->isVisible()) {
        problems_ << "the file dialog did not take " + path;
        chooser->reject();
      }
    });
    click(dialog, qPrintable(QStringLiteral("Choose") + QString::fromLatin1(key)));
  }

  // Expects the playback window on top of `dialog`; it closes by itself when
  // the sound ends.
  void expectPlayback(bool& played, const QString& picture) {
    whenModalOpensPastProgress([this, &played, picture](QWidget* modal) {
      if (modal->objectName() != QLatin1String("PlaybackDialog")) {
        problems_ << "expected the playback window, got " + describe(modal);
        dismiss(modal);
        return;
      }
      played = true;
      keepPicture(modal, picture);
    });
  }

  // The launcher's button, or the factory behind a hidden one: nobody can
  // click those, but they are built the same way.
  void openFromLauncher(const char* effect) {
    auto* button = launcher_->findChild<QPushButton*>(QString::fromLatin1(effect));
    if (!button) {
      problems_ << QStringLiteral("the launcher has no %1 button").arg(effect);
      return;
    }
    if (button->isVisible()) {
      QTest::mouseClick(button, Qt::LeftButton);
      return;
    }
    if (button->isEnabled()) problems_ << QStringLiteral("%1 is hidden but enabled").arg(effect);
    launcherFactory(effect)(services_, launcher_.get())->exec();
  }

  // Heard as the file holds it: as long, as loud, and the same sound sample by
  // sample once aligned, so that a gap anywhere in the playback shows.
  void compareHeardWithFile(const QString& raw, const QString& file) {
    const Heard heard = measureRecording(raw);
    const Heard expected = measureFile(file);
    QVERIFY2(expected.measured, qPrintable(file + ": " + expected.soxText));
    QVERIFY2(heard.measured, qPrintable("nothing was heard: " + heard.soxText));
    const Alignment alignment = alignRecording(raw, file);
    QVERIFY2(alignment.aligned, qPrintable(alignment.problem));
    const QString figures =
        QStringLiteral(
            "heard %1 s at RMS %2, the file holds %3 s at RMS %4; aligned at %5 s with gain %6, "
            "the worst 50 ms (at %7 s) off by %8 dB, recorded on for %9 s after its end")
            .arg(heard.seconds)
            .arg(heard.rms)
            .arg(expected.seconds)
            .arg(expected.rms)
            .arg(alignment.offsetSeconds)
            .arg(alignment.gain)
            .arg(alignment.worstAtSeconds)
            .arg(alignment.worstResidualDb, 0, 'f', 1)
            .arg(alignment.afterSeconds);
    qInfo("%s", qPrintable(QFileInfo(file).fileName() + ": " + figures));
    QVERIFY2(std::abs(heard.seconds - expected.seconds) < 0.15, qPrintable(figures));
    QVERIFY2(heard.rms > expected.rms * 0.92 && heard.rms < expected.rms * 1.08,
             qPrintable(figures));
    QVERIFY2(alignment.gain > 0.92 && alignment.gain < 1.08, qPrintable(figures));
    QVERIFY2(alignment.worstResidualDb < -40, qPrintable(figures));
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    connect(&guard_, &QTimer::timeout, this, &RealUseTest::closeUnanswered);
    guard_.start(250);
    launcher_ = std::make_unique<LauncherDialog>(services_);
    launcher_->show();
    QVERIFY(QTest::qWaitForWindowExposed(launcher_.get()));
    keepPicture(launcher_.get(), QStringLiteral("launcher"));
  }

  void cleanupTestCase() { launcher_.reset(); }

  void cleanup() {
    cancelModalWatchers();
    QVERIFY(!modalTimedOut());
    problems_.clear();
  }

  void everyEffectRunsFromTheLauncherAndIsHeard_data() {
    QTest::addColumn<int>("use");
    for (size_t i = 0; i < uses().size(); ++i)
      QTest::newRow(uses()[i].effect) << static_cast<int>(i);
  }
  void everyEffectRunsFromTheLauncherAndIsHeard() {
    QFETCH(int, use);
    const Use& u = uses()[use];
    const QString effect = QString::fromLatin1(u.effect);
    const QString raw = output("heard.raw");
    bool played = false;

    SinkRecorder recorder(raw);
    QVERIFY(recorder.started());
    whenModalOpens([&](QWidget* dialog) {
      keepPicture(dialog, effect + "-opened");
      for (const auto& [key, name] : u.files) pick(dialog, key, pathOf(name));
      if (u.set) u.set(dialog);
      if (u.listen == Listen::WhenDone) {
        auto* play = child<QCheckBox>(dialog, QStringLiteral("Play"));
        if (!play->isChecked()) QTest::mouseClick(play, Qt::LeftButton);
        expectPlayback(played, effect + "-playing");
      }
      keepPicture(dialog, effect + "-ready");
      process(dialog);
      if (u.listen == Listen::PlayButton) {
        QString heardKey;
        for (const auto& [key, name] : u.files)
          if (QString::fromLatin1(name) == QString::fromLatin1(u.heard)) heardKey = key;
        auto* play = child<QAbstractButton>(dialog, "Play" + heardKey);
        if (play && play->isVisible()) {
          expectPlayback(played, effect + "-playing");
          QTest::mouseClick(play, Qt::LeftButton);
        } else {
          problems_ << "no play button beside " + heardKey;
        }
      }
      click(dialog, "Done");
    });
    openFromLauncher(u.effect);
    if (u.listen == Listen::Player) {
      expectPlayback(played, effect + "-playing");
      PlaybackDialog(services_.player, services_.messages).play(output(u.heard));
    }
    recorder.stop();
    QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join('\n')));
    QVERIFY(!modalTimedOut());
    QVERIFY2(played, "the output was not played");

    for (const auto& [key, name] : u.files) {
      if (!isOutput(name)) continue;
      const Sound sound = readSound(output(name).toStdString());
      QVERIFY2(sound.frames() > 0, name);
    }
    compareHeardWithFile(raw, output(u.heard));

    // Opened again, the dialog shows what was chosen (the Phase Vocoder keeps nothing).
    QStringList shown;
    whenModalOpens([&](QWidget* dialog) {
      for (const auto& [key, name] : u.files)
        shown << child<QLineEdit>(dialog, QString::fromLatin1(key))->text();
      click(dialog, "Done");
    });
    openFromLauncher(u.effect);
    QStringList chosen;
    for (const auto& [key, name] : u.files)
      chosen << (u.keepsSettings ? QString::fromLatin1(name) : QString());
    QCOMPARE(shown, chosen);
  }

  void theSettingsLiveInTheUsersConfigurationFile() {
    const QString file =
        QSettings(QString::fromLatin1(kCompanyKey), QString::fromLatin1(kApplicationName))
            .fileName();
    QVERIFY2(file.startsWith(qEnvironmentVariable("HOME")), qPrintable(file));
    QFile stored(file);
    QVERIFY2(stored.open(QIODevice::ReadOnly), qPrintable(file));
    const QString text = QString::fromUtf8(stored.readAll());
    QVERIFY2(text.contains(QStringLiteral("speech-room.wav")), qPrintable(text));
    QVERIFY2(!text.contains(QStringLiteral("speech-phase-vocoder.wav")), qPrintable(text));
  }

  void cancellingFromTheProgressWindowKeepsAValidShorterOutput() {
    // Two minutes of noise, so that the run reports many times.
    const QString input = output("long.wav");
    std::vector<float> noise(44100 * 120 * 2);
    uint32_t state = 1;
    for (float& x : noise) {
      state = state * 1664525u + 1013904223u;
      x = static_cast<float>(state >> 8) / 16777216.0f - 0.5f;
    }
    writeSound(input.toStdString(), 2, 44100, 16, noise);
    const QString result = output("long-ringmod.wav");

    bool asked = false;
    QString question;
    whenModalOpens([&](QWidget* dialog) {
      pick(dialog, "Input1", input);
      pick(dialog, "Output", result);
      click(dialog, "ModeOscillator");
      auto* play = child<QCheckBox>(dialog, QStringLiteral("Play"));
      if (play->isChecked()) QTest::mouseClick(play, Qt::LeftButton);
      // Cancel is pressed as soon as the progress window shows, and the
      // question answered Yes.
      whenModalOpens([&](QWidget* progress) {
        if (progress->objectName() != QLatin1String("ProgressDialog")) {
          problems_ << "expected the progress window, got " + describe(progress);
          dismiss(progress);
          return;
        }
        keepPicture(progress, QStringLiteral("progress"));
        whenModalOpens([&](QWidget* modal) {
          auto* box = qobject_cast<QMessageBox*>(modal);
          if (!box) {
            problems_ << "expected the question, got " + describe(modal);
            dismiss(modal);
            return;
          }
          asked = true;
          question = box->text();
          keepPicture(box, QStringLiteral("question"));
          QTest::mouseClick(box->button(QMessageBox::Yes), Qt::LeftButton);
        });
        QTest::mouseClick(progress->findChild<QPushButton*>(QStringLiteral("Cancel")),
                          Qt::LeftButton);
      });
      process(dialog);
      click(dialog, "Done");
    });
    openFromLauncher("RingModulate");
    QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join('\n')));
    QVERIFY(asked);
    QCOMPARE(question, QStringLiteral("Are you sure you want to Cancel?"));
    const Sound sound = readSound(result.toStdString());
    QVERIFY2(sound.frames() < 44100 * 120, qPrintable(QString::number(sound.frames())));
    QCOMPARE(sound.channels, 2);
  }

  void aFileThatIsNotASoundIsReportedInAWarningBox() {
    const QString input = output("notes.wav");
    QFile text(input);
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("these are notes, not a sound\n");
    text.close();

    QString shown;
    bool warning = false;
    whenModalOpens([&](QWidget* dialog) {
      pick(dialog, "Input", input);
      pick(dialog, "Output", output("notes-crushed.wav"));
      whenModalOpensPastProgress([&](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          shown = box->text();
          warning = box->icon() == QMessageBox::Warning;
          keepPicture(box, QStringLiteral("error"));
          QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
        } else {
          problems_ << "expected a message box, got " + describe(modal);
          dismiss(modal);
        }
      });
      process(dialog);
      click(dialog, "Done");
    });
    openFromLauncher("Decimate");
    QVERIFY2(problems_.isEmpty(), qPrintable(problems_.join('\n')));
    QVERIFY2(shown.contains(input), qPrintable(shown));
    QVERIFY(warning);
  }
};

int main(int argc, char** argv) {
  // The product's own wiring: the Qt file dialogs, message boxes, progress
  // window, player and settings file.
  Application application(argc, argv);
  RealUseTest test(application.services());
  return QTest::qExec(&test, argc, argv);
}

#include "RealUseTest.moc"
