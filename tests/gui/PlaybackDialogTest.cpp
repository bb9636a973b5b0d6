/*
 * Tests the playback window against a player double and a message recorder. Each case first
 * registers, through whenModalOpens, what happens while the window is up, and then calls play.
 * That callback has run by the time play returns, since the cases check `shown` and the double's
 * state afterwards. A player that fails to start skips the window and reports a single message box
 * instead. The last case drives the real SinkPlayer, which fails on opening the file before it
 * reaches any audio device.
 */
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "GuiDoubles.h"
#include "GuiTesting.h"
#include "ui/PlaybackDialog.h"
#include "ui/SinkPlayer.h"

// The playback window with the player double; the real player against a real
// audio server is in AudioOutputTest.
class PlaybackDialogTest : public QObject {
  Q_OBJECT

 private slots:
  // Qt Test calls cleanup after every test function and every data row, so this check follows each
  // case below.
  void cleanup() { checkNothingLeftOpen(); }

  void closesByItselfWhenTheSoundEnds() {
    RecordingMessages messages;
    FakePlayer player;
    bool shown = false;
    // Registered before play because the callback runs inside play, while the window is shown;
    // `shown` proves it ran.
    whenModalOpens([&](QWidget* window) {
      shown = true;
      QCOMPARE(window->windowTitle(), QStringLiteral("KEX"));
      QStringList texts;
      // Texts are gathered in findChildren order, so the comparison also fixes the order of the
      // two lines.
      for (QLabel* label : window->findChildren<QLabel*>()) texts << label->text();
      QCOMPARE(texts,
               QStringList({QStringLiteral("CLICK STOP TO"), QStringLiteral("HALT PLAYBACK")}));
      QCOMPARE(child<QPushButton>(window, QStringLiteral("Stop"))->text(), QStringLiteral("&STOP"));
      player.finish();  // the sound ends; nobody clicks
    });
    // Cleared before play, so the double's sound ends only through finish() in the callback.
    player.finishAtOnce = false;
    PlaybackDialog dialog(player, messages);
    dialog.play(QStringLiteral("/snd/a.wav"));
    QVERIFY(shown);
    QCOMPARE(player.started, QStringList{QStringLiteral("/snd/a.wav")});
    QVERIFY(messages.boxes.empty());
    QVERIFY(!dialog.isVisible());
  }

  // One column, two rows: the same body runs once with the Stop button and once with the Escape
  // key.
  void stopAndEscapeSilenceTheSound_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("STOP") << false;
    QTest::newRow("Escape") << true;
  }
  void stopAndEscapeSilenceTheSound() {
    QFETCH(bool, escape);
    RecordingMessages messages;
    FakePlayer player;
    player.finishAtOnce = false;
    whenModalOpens([&](QWidget* window) {
      // Checked from inside the modal loop: the sound is still running while the window is up.
      QVERIFY(player.playing);
      if (escape)
        QTest::keyClick(window, Qt::Key_Escape);
      else
        QTest::mouseClick(child<QPushButton>(window, QStringLiteral("Stop")), Qt::LeftButton);
    });
    PlaybackDialog dialog(player, messages);
    dialog.play(QStringLiteral("/snd/long.wav"));
    QVERIFY(!player.playing);
    // At least one stop rather than exactly one, so a dialog that stops again while closing still
    // passes.
    QVERIFY(player.stops >= 1);
    QVERIFY(!dialog.isVisible());
  }

  void aSoundThatCannotPlayShowsAnMciErrorAndNoWindow_data() {
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("shown");
    QTest::newRow("with a reason") << QStringLiteral("Failed to open /snd/none.wav .")
                                   << QStringLiteral("Failed to open /snd/none.wav .");
    // A null error string is a failure with no reason; the box then shows the fixed text "Unknown
    // Error".
    QTest::newRow("without a reason") << QString() << QStringLiteral("Unknown Error");
  }
  void aSoundThatCannotPlayShowsAnMciErrorAndNoWindow() {
    QFETCH(QString, error);
    QFETCH(QString, shown);
    RecordingMessages messages;
    FakePlayer player;
    player.failWith = error;
    PlaybackDialog dialog(player, messages);
    dialog.play(QStringLiteral("/snd/none.wav"));  // returns at once: no modal loop
    QVERIFY(!dialog.isVisible());
    // 1u because boxes.size() is unsigned, and QCOMPARE needs both sides of one type.
    QCOMPARE(messages.boxes.size(), 1u);
    QCOMPARE(messages.boxes[0].caption, QStringLiteral("MCI Error"));
    QCOMPARE(messages.boxes[0].text, shown);
    QCOMPARE(messages.boxes[0].icon, MessageIcon::Exclamation);
  }

  // The real player opens the file before any audio device, so these need no server.
  void realPlayerRefusesWhatItCannotRead_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing file") << QStringLiteral("/nonexistent/kex/none.wav");
    // An empty path fails the same way, and the expected message's %1 is empty too.
    QTest::newRow("empty path") << QString();
  }
  void realPlayerRefusesWhatItCannotRead() {
    QFETCH(QString, path);
    SinkPlayer player;
    // An engaged optional is the failure; its text is what the dialog would put in the box.
    const std::optional<QString> error = player.start(path);
    QVERIFY(error.has_value());
    QCOMPARE(*error, QStringLiteral("Failed to open %1 . (No such file or directory)").arg(path));
  }
};

// QTEST_MAIN creates a full application object, which these cases need because they open windows.
QTEST_MAIN(PlaybackDialogTest)
#include "PlaybackDialogTest.moc"
