/*
 * Tests the application shell with Qt Test: the launcher's buttons and menus, the preferences
 * dialog, the about box, and the built binary run as a child process. Dialogs take
 * doubles.services from GuiDoubles, whose recorders for file choosers, settings, opened URLs and
 * message boxes let tests check calls without real choosers or a browser. A modal window that
 * opens during a click is handled by a callback registered with whenModalOpens before the click,
 * which notes the window and closes it so the click returns. cleanup checks after each test that
 * nothing is left open.
 */
#include <QAction>
#include <QDir>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "SoundFixtures.h"
#include "app/AboutDialog.h"
#include "app/LauncherDialog.h"
#include "ui/PreferencesDialog.h"

// The application shell: launcher, preferences, about box, the desktop start
// and the screenshots.
class ShellTest : public QObject {
  Q_OBJECT

 private slots:
  void cleanup() { checkNothingLeftOpen(); }

  // Each row gives a button's object name, its label with mnemonic, and whether it is shown and
  // enabled; Phase Vocoder and Spectral Microscope must be present but hidden and disabled.
  void launcherButtons_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("Convolve") << "Convolve"
                              << "&Convolve" << true << true;
    QTest::newRow("EQ Match") << "EQMatch"
                              << "&EQ Match" << true << true;
    QTest::newRow("Ring Modulate") << "RingModulate"
                                   << "&Ring Modulate" << true << true;
    QTest::newRow("Decimate") << "Decimate"
                              << "&Decimate" << true << true;
    QTest::newRow("Frequency Extractor") << "FrequencyExtractor"
                                         << "&Frequency Extractor" << true << true;
    QTest::newRow("Vocoder") << "Vocoder"
                             << "&Vocoder" << true << true;
    QTest::newRow("Phase Vocoder") << "PhaseVocoder"
                                   << "&Phase Vocoder" << false << false;
    QTest::newRow("Spectral Microscope") << "SpectralMicroscope"
                                         << "&Spectral Microscope" << false << false;
    QTest::newRow("DONE") << "Done"
                          << "DONE" << true << true;
  }
  void launcherButtons() {
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(bool, visible);
    QFETCH(bool, enabled);
    GuiDoubles doubles;
    LauncherDialog launcher(doubles.services);
    launcher.show();
    QCOMPARE(launcher.windowTitle(), QStringLiteral("KEX v.071v BETA"));
    auto* button = child<QPushButton>(&launcher, name);
    QVERIFY(button);
    QCOMPARE(button->text(), text);
    QCOMPARE(button->isVisible(), visible);
    QCOMPARE(button->isEnabled(), enabled);
  }

  // Alt+P and Alt+S are the mnemonics of the two hidden buttons; the short wait lets any dialog
  // they might open arrive before the check that none did.
  void hiddenEffectsAreUnreachable() {
    GuiDoubles doubles;
    LauncherDialog launcher(doubles.services);
    launcher.show();
    QVERIFY(QTest::qWaitForWindowActive(&launcher));
    bool opened = false;
    whenModalOpens([&](QWidget* window) {
      opened = true;
      window->close();
    });
    QTest::keyClick(&launcher, Qt::Key_P, Qt::AltModifier);
    QTest::keyClick(&launcher, Qt::Key_S, Qt::AltModifier);
    QTest::qWait(50);
    QVERIFY(!opened);
    // Nor can the keyboard reach them.
    auto* phase = child<QPushButton>(&launcher, QStringLiteral("PhaseVocoder"));
    auto* microscope = child<QPushButton>(&launcher, QStringLiteral("SpectralMicroscope"));
    // Twenty-four Tab presses go well past the eleven buttons the tests name, so a hidden button
    // that could take focus would be reached.
    for (int i = 0; i < 24; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      QVERIFY(QApplication::focusWidget() != phase);
      QVERIFY(QApplication::focusWidget() != microscope);
    }
    // The watcher never fired, so it is removed here lest it catch a window opened by a later
    // test.
    cancelModalWatchers();  // the watcher above was never meant to fire
  }

  // The caption is the opened dialog's title, which is "RingModulate" without a space but
  // "Frequency Extractor" with one.
  void effectButtonsRunTheirDialogs_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("caption");
    QTest::newRow("Ring Modulate") << "RingModulate"
                                   << "RingModulate";
    QTest::newRow("Decimate") << "Decimate"
                              << "Decimate";
    QTest::newRow("Frequency Extractor") << "FrequencyExtractor"
                                         << "Frequency Extractor";
  }
  void effectButtonsRunTheirDialogs() {
    QFETCH(QString, button);
    QFETCH(QString, caption);
    GuiDoubles doubles;
    LauncherDialog launcher(doubles.services);
    launcher.show();
    QString seen;
    whenModalOpens([&](QWidget* window) {
      seen = window->windowTitle();
      // The launcher may be active while the dialog shows only if the dialog is modal.
      QVERIFY(!launcher.isActiveWindow() || window->isModal());
      QTest::mouseClick(child<QPushButton>(window, QStringLiteral("Done")), Qt::LeftButton);
    });
    // The click returns only after the watcher has pressed Done in the dialog, so seen is set by
    // the time it is compared.
    QTest::mouseClick(child<QPushButton>(&launcher, button), Qt::LeftButton);
    QCOMPARE(seen, caption);
    QVERIFY(launcher.isVisible());  // the launcher stays open beneath
  }

  void preferencesAndAboutOpenFromTheLauncher() {
    GuiDoubles doubles;
    LauncherDialog launcher(doubles.services);
    launcher.show();
    QStringList seen;
    // Rejecting each dialog closes it at once; the object names gathered show which dialog opened
    // each time.
    auto closeAndNote = [&](QWidget* window) {
      seen << window->objectName();
      static_cast<QDialog*>(window)->reject();
    };
    // A watcher is registered before each of the three openings.
    whenModalOpens(closeAndNote);
    QTest::mouseClick(child<QToolButton>(&launcher, QStringLiteral("Preferences")), Qt::LeftButton);
    whenModalOpens(closeAndNote);
    QTest::mouseClick(child<QToolButton>(&launcher, QStringLiteral("About")), Qt::LeftButton);
    // The about entry, in the context menu where X11 has no window menu.
    QCOMPARE(launcher.aboutAction()->text(), QStringLiteral("&About KEX..."));
    QVERIFY(launcher.actions().contains(launcher.aboutAction()));
    // With ActionsContextMenu the launcher's own actions, among them the about action, form its
    // right-click menu.
    QCOMPARE(launcher.contextMenuPolicy(), Qt::ActionsContextMenu);
    whenModalOpens(closeAndNote);
    launcher.aboutAction()->trigger();
    QCOMPARE(seen, QStringList({QStringLiteral("Preferences"), QStringLiteral("About"),
                                QStringLiteral("About")}));
  }

  // exec runs the launcher modally, so the watcher catches the launcher itself and presses its
  // Done button, which must end exec with Accepted.
  void doneEndsTheLauncher() {
    GuiDoubles doubles;
    LauncherDialog launcher(doubles.services);
    whenModalOpens([&](QWidget* window) {
      QTest::mouseClick(child<QPushButton>(window, QStringLiteral("Done")), Qt::LeftButton);
    });
    QCOMPARE(launcher.exec(), int(QDialog::Accepted));
  }

  void preferencesShowTheDefaultTempFile() {
    GuiDoubles doubles;
    PreferencesDialog preferences(doubles.services);
    QCOMPARE(preferences.windowTitle(), QStringLiteral("KEX Prefrences"));
    auto* edit = child<QLineEdit>(&preferences, QStringLiteral("Temp"));
    QCOMPARE(edit->text(), QStringLiteral("kex-temp.wav"));
    QVERIFY(edit->isReadOnly());
  }

  // Three cases: OK after a choice stores it, Cancel keeps the old path even after a choice, and
  // OK after a chooser that returned nothing also keeps it.
  void preferencesStoreTheChosenFileOnlyOnOk_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("chooserCancelled");
    QTest::addColumn<QString>("stored");
    QTest::newRow("OK stores the choice") << true << false << "/snd/t/my-temp.wav";
    QTest::newRow("Cancel forgets it") << false << false << "/old/temp.wav";
    QTest::newRow("cancelled chooser keeps the path") << true << true << "/old/temp.wav";
  }
  void preferencesStoreTheChosenFileOnlyOnOk() {
    QFETCH(bool, ok);
    QFETCH(bool, chooserCancelled);
    QFETCH(QString, stored);
    GuiDoubles doubles;
    doubles.settings.WriteProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Temp"),
                                        QStringLiteral("/old/temp.wav"));
    // Leaving results empty makes the chooser come back with nothing, as the cancelled row needs.
    if (!chooserCancelled) doubles.choosers.results = {QStringLiteral("/snd/t/my-temp.wav")};
    PreferencesDialog preferences(doubles.services);
    QTest::mouseClick(child<QPushButton>(&preferences, QStringLiteral("ChooseTemp")),
                      Qt::LeftButton);
    // Exactly one Save chooser must be shown, starting from the stored path, before OK or Cancel
    // decides whether the choice is kept.
    QCOMPARE(doubles.choosers.calls.size(), 1u);
    QCOMPARE(doubles.choosers.calls[0].title, QStringLiteral("Choose an Temp File"));
    QCOMPARE(doubles.choosers.calls[0].kind, ChooserKind::Save);
    QCOMPARE(doubles.choosers.calls[0].startPath, QStringLiteral("/old/temp.wav"));
    QTest::mouseClick(
        child<QPushButton>(&preferences, ok ? QStringLiteral("OK") : QStringLiteral("Cancel")),
        Qt::LeftButton);
    QCOMPARE(doubles.settings.GetProfileString(QStringLiteral("KEX Shared"), QStringLiteral("Temp"),
                                               QString()),
             stored);
  }

  // With the relative default name stored, the chooser starts at that name inside TMPDIR, while
  // the dialog keeps the relative name when nothing is chosen.
  void relativeTempFileIsChosenInTheTemporaryDirectory() {
    QTemporaryDir dir;
    qputenv("TMPDIR", dir.path().toLocal8Bit());
    GuiDoubles doubles;
    PreferencesDialog preferences(doubles.services);
    QTest::mouseClick(child<QPushButton>(&preferences, QStringLiteral("ChooseTemp")),
                      Qt::LeftButton);
    QCOMPARE(doubles.choosers.calls[0].startPath, dir.path() + QStringLiteral("/kex-temp.wav"));
    QCOMPARE(preferences.tempPath(), QStringLiteral("kex-temp.wav"));  // cancelled: unchanged
    qunsetenv("TMPDIR");
  }

  // Each row pairs an about-box button with the exact URL it must hand to the opener.
  void aboutBoxLinks_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("url");
    QTest::newRow("web page") << "WebPage"
                              << "https://kex.example.org/";
    QTest::newRow("mail") << "Mail"
                          << "mailto:kex@example.org";
  }
  void aboutBoxLinks() {
    QFETCH(QString, button);
    QFETCH(QString, url);
    GuiDoubles doubles;
    AboutDialog about(doubles.services);
    about.show();
    QVERIFY(about.windowFlags() & Qt::FramelessWindowHint);
    // The first click succeeds: one URL is opened and no message box is shown.
    QTest::mouseClick(child<QPushButton>(&about, button), Qt::LeftButton);
    QCOMPARE(doubles.opened.size(), 1u);
    QCOMPARE(doubles.opened[0], QUrl(url));
    QVERIFY(doubles.messages.boxes.empty());
    // When nothing can open it, one plain box says so and the about box stays.
    doubles.openSucceeds = false;
    QTest::mouseClick(child<QPushButton>(&about, button), Qt::LeftButton);
    QCOMPARE(doubles.messages.boxes.size(), 1u);
    QCOMPARE(doubles.messages.boxes[0].text, QStringLiteral("Failed launch website.\n"));
    QCOMPARE(doubles.messages.boxes[0].caption, QStringLiteral("KEX"));
    QCOMPARE(doubles.messages.boxes[0].icon, MessageIcon::None);
    QVERIFY(about.isVisible());
    QTest::mouseClick(child<QPushButton>(&about, QStringLiteral("OK")), Qt::LeftButton);
    QVERIFY(!about.isVisible());
  }

  // Runs the built binary with every display variable removed; it must exit with status 1 and
  // mention "no display" in its error output.
  void withoutADisplayTheApplicationSaysSo() {
    std::string errors;
    const int status = runCommand(
        "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + shellQuote(KEX_BINARY), &errors);
    QCOMPARE(status, 1);
    QVERIFY2(errors.find("no display") != std::string::npos, errors.c_str());
  }

  // The screenshots command must write a PNG for each of the fourteen windows; each must load and
  // be larger than 100 by 50, so a missing or tiny image fails under its own name.
  void screenshotsCommandWritesEveryWindow() {
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("shots"));
    std::string output;
    QCOMPARE(runCommand(shellQuote(KEX_BINARY) + " screenshots " + shellQuote(out.toStdString()),
                        nullptr, &output),
             0);
    for (const char* name : {"launcher", "ringmod", "convolve", "eqmatcher", "decimate",
                             "freqextractor", "spectralmicroscope", "phasevocoder", "vocoder",
                             "preferences", "about", "progress", "playback", "preview"}) {
      const QImage image(QDir(out).filePath(QString::fromLatin1(name) + QStringLiteral(".png")));
      QVERIFY2(!image.isNull(), name);
      QVERIFY2(image.width() > 100 && image.height() > 50, name);
    }
  }
};

QTEST_MAIN(ShellTest)
#include "ShellTest.moc"
