// Copy as Command in every effect dialog: the clipboard gets the command line
// of the run PROCESS would start, which is also what the output then records,
// and that line run from a shell makes the same file again.

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QPushButton>
#include <QTest>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "effects/Effects.h"
#include "sound/SndFile.h"
#include "ui/EffectDialog.h"

namespace {

// One effect's dialog: its launcher name, and the file fields filled with the
// stereo input, the second input, and the outputs.
struct DialogCase {
  const char* effect;
  std::vector<std::pair<const char*, const char*>> files;  // key, file in the test folder
  std::vector<const char*> outputs;
};

const std::vector<DialogCase> kCases = {
    {"Convolve", {{"Input", "in.wav"}, {"Impulse", "b.wav"}, {"Output", "out.wav"}}, {"out.wav"}},
    {"EQMatch", {{"Model", "b.wav"}, {"Input", "in.wav"}, {"Output", "out.wav"}}, {"out.wav"}},
    {"RingModulate",
     {{"Input1", "in.wav"}, {"Input2", "b.wav"}, {"Output", "out.wav"}},
     {"out.wav"}},
    {"Decimate", {{"Input", "in.wav"}, {"Output", "out.wav"}}, {"out.wav"}},
    {"FrequencyExtractor",
     {{"Input", "in.wav"}, {"LR", "lr out.wav"}, {"IO", "io.wav"}},
     {"lr out.wav", "io.wav"}},
    {"Vocoder",
     {{"Carrier", "in.wav"}, {"Modulator", "b.wav"}, {"Output", "out.wav"}},
     {"out.wav"}},
    {"SpectralMicroscope", {{"Input", "in.wav"}, {"Output", "out.wav"}}, {"out.wav"}},
    {"PhaseVocoder", {{"Input", "in.wav"}, {"Output", "out.wav"}}, {"out.wav"}},
};

}  // namespace

class CopyAsCommandTest : public QObject {
  Q_OBJECT

 private slots:
  void clipboardHoldsWhatTheOutputRecords() {
    for (const DialogCase& c : kCases) {
      const TempDir dir;
      GuiDoubles doubles;
      doubles.services.progressFactory = [](QWidget*) {
        return std::make_unique<ScriptedProgress>();
      };
      writeTone(dir.file("in.wav"), 2, 16, 6000, 0.5f, 440.0);
      writeTone(dir.file("b.wav"), 1, 16, 5000, 0.4f, 97.0);
      const Effect* effect = findEffect(c.effect);
      QVERIFY2(effect && effect->dialog, c.effect);
      const std::unique_ptr<QDialog> dialog = effect->dialog(doubles.services, nullptr);
      // The files are chosen as a person chooses them (the Phase Vocoder keeps no settings).
      for (const auto& [key, name] : c.files) {
        doubles.choosers.results.push_back(QString::fromStdString(dir.file(name)));
        click(dialog.get(), "Choose" + QString::fromLatin1(key));
      }
      auto* copy = child<QPushButton>(dialog.get(), QStringLiteral("CopyAsCommand"));
      QVERIFY2(copy && copy->isEnabled(), c.effect);
      QCOMPARE(copy->text(), QString::fromLatin1(kCopyAsCommandText));
      QGuiApplication::clipboard()->clear();
      click(dialog.get(), "CopyAsCommand");
      const QString copied = QGuiApplication::clipboard()->text();
      QVERIFY2(copied.startsWith(QStringLiteral("kex ")), qPrintable(copied));
      // Copying runs nothing.
      for (const char* output : c.outputs) QVERIFY(!std::filesystem::exists(dir.file(output)));

      process(dialog.get());
      QVERIFY2(doubles.messages.boxes.empty(),
               qPrintable(c.effect + QStringLiteral(": ") + doubles.messages.texts().join('\n')));
      std::vector<Sound> made;
      for (const char* output : c.outputs) {
        const Provenance record = openSoundFile(dir.file(output))->provenance;
        QCOMPARE(QString::fromStdString(record.command), copied);
        made.push_back(readSound(dir.file(output)));
      }

      // Pasted into a shell (kex standing for the built program), the same files again.
      for (const char* output : c.outputs) std::filesystem::remove(dir.file(output));
      std::string err;
      // The command takes its options in any order: --quiet goes first, after the command's name.
      const std::string command = copied.toStdString();
      const size_t nameEnd = command.find(' ', 4);
      const std::string shellLine = shellQuote(KEX_BINARY) + command.substr(3, nameEnd - 3) +
                                    " --quiet" + command.substr(nameEnd);
      QCOMPARE(runCommand(shellLine, &err), 0);
      for (size_t i = 0; i < c.outputs.size(); ++i)
        QVERIFY2(readSound(dir.file(c.outputs[i])).samples == made[i].samples, c.effect);
    }
  }

  void refusedValuesCopyNothing() {
    const TempDir dir;
    GuiDoubles doubles;
    const Effect* effect = findEffect("Decimate");
    const std::unique_ptr<QDialog> dialog = effect->dialog(doubles.services, nullptr);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    click(dialog.get(), "CopyAsCommand");
    // No input named: the message PROCESS gives, and the clipboard as it was.
    QCOMPARE(doubles.messages.boxes.size(), size_t{1});
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
  }

  void cleanup() { checkNothingLeftOpen(); }
};

QTEST_MAIN(CopyAsCommandTest)
#include "CopyAsCommandTest.moc"
