/*
 * Helpers for driving dialogs in tests: watchers poll every 5 ms for a new modal window and act on
 * it, or reject all modal dialogs after a timeout so the test cannot hang. A test's cleanup
 * cancels the remaining watchers and fails if one timed out or a window is still open. Further
 * helpers click and type into named controls, read list entries, write test tones and walk the tab
 * order.
 */
#include "GuiTesting.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <cmath>
#include <numbers>
#include <vector>

#include "SoundFixtures.h"
#include "ui/SpinEdit.h"

namespace {

// Shared by all watchers: any one that gives up sets it, and modalTimedOut() reads and clears it.
bool timedOut = false;
// How long a watcher waits, 10000 ms, before closing modal dialogs.
constexpr int kModalWaitMs = 10000;
// The watchers still polling, so that cancelModalWatchers() can drop them.
std::vector<QTimer*> watchers;

void forget(QTimer* timer) {
  std::erase(watchers, timer);
  timer->stop();
  // deleteLater rather than delete, because forget() is called from inside the timer's own timeout
  // handler.
  timer->deleteLater();
}

}  // namespace

void whenModalOpens(std::function<void(QWidget*)> action) {
  // Only a modal window other than the one on top now counts, so the watcher can be set before the
  // exec() of the dialog it expects.
  QWidget* below = QApplication::activeModalWidget();
  auto* timer = new QTimer;
  watchers.push_back(timer);
  QElapsedTimer clock;
  clock.start();
  QObject::connect(timer, &QTimer::timeout, [timer, clock, below, action] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal && modal != below && modal->isVisible()) {
      // The watcher is dropped before the action runs, so the action runs once even if it opens
      // further modal windows.
      forget(timer);
      action(modal);
      return;
    }
    if (clock.elapsed() > kModalWaitMs) {
      timedOut = true;
      forget(timer);
      // Rejecting every modal dialog ends their exec() loops, so the test returns and fails
      // instead of hanging.
      for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isModal()) dialog->reject();
      }
    }
  });
  timer->start(5);
}

void cancelModalWatchers() {
  while (!watchers.empty()) forget(watchers.back());
}

bool modalTimedOut() {
  const bool result = timedOut;
  timedOut = false;
  return result;
}

QWidgetList remainingWindows() {
  // Deleting deferred objects first keeps windows already scheduled for deletion from counting as
  // still open.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  QCoreApplication::processEvents();
  return QApplication::topLevelWidgets();
}

void checkNothingLeftOpen() {
  cancelModalWatchers();
  QVERIFY(!modalTimedOut());
  QVERIFY(remainingWindows().isEmpty());
}

void writeTone(const std::string& path, int channels, int bits, int frames, float amplitude,
               double frequency) {
  std::vector<float> samples;
  for (int i = 0; i < frames; ++i) {
    // Sample i is amplitude times sin(2π·frequency·i/44100); for example, 441 Hz repeats every 100
    // frames. The same value goes into each channel, so the channels are interleaved.
    const auto x =
        static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequency * i / 44100.0));
    for (int c = 0; c < channels; ++c) samples.push_back(x);
  }
  writeSound(path, channels, 44100, bits, samples);
}

void process(QWidget* dialog) {
  QTest::mouseClick(child<QPushButton>(dialog, QStringLiteral("Process")), Qt::LeftButton);
}

void click(QWidget* dialog, const char* name) {
  click(dialog, QString::fromLatin1(name));
}

void click(QWidget* dialog, const QString& name) {
  QTest::mouseClick(child<QAbstractButton>(dialog, name), Qt::LeftButton);
}

void setText(QWidget* dialog, const char* name, const QString& text) {
  setText(dialog, QString::fromLatin1(name), text);
}

void setText(QWidget* dialog, const QString& name, const QString& text) {
  child<SpinEdit>(dialog, name)->setText(text);
}

QStringList entries(const QComboBox* list) {
  QStringList texts;
  for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
  return texts;
}

ListEntries entriesWithData(const QComboBox* list) {
  ListEntries result;
  for (int i = 0; i < list->count(); ++i)
    result.append({list->itemText(i), list->itemData(i).toInt()});
  return result;
}

ListEntries windowEntries() {
  return {{"RECTANGLE", 26}, {"TRIANGLE", 25},        {"HAMMING", 21}, {"VON_HANN", 22},
          {"BLACKMAN", 23},  {"BLACKMAN_HARRIS", 24}, {"KAISER", 27}};
}

ListEntries powersOfTwo(int first, int last) {
  ListEntries result;
  // The entries double from `first`: (64, 512) gives 64, 128, 256, 512; (64, 600) also stops at
  // 512.
  for (int n = first; n <= last; n *= 2) result.append({QString::number(n), n});
  return result;
}

QStringList tabWalk(QWidget* dialog, const QString& first) {
  dialog->show();
  dialog->activateWindow();
  if (!QTest::qWaitForWindowActive(dialog)) return {QStringLiteral("(the dialog never came up)")};
  const auto nameOf = [](QWidget* w) {
    // Climbs from unnamed or qt_-prefixed inner widgets to the named control they belong to.
    while (w && (w->objectName().isEmpty() || w->objectName().startsWith(QStringLiteral("qt_"))))
      w = w->parentWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
  };
  QWidget* start = dialog->findChild<QWidget*>(first);
  if (!start) return {QStringLiteral("(no control called %1)").arg(first)};
  start->setFocus(Qt::TabFocusReason);
  // The focus is read back because setFocus may land on an inner edit, and the walk ends when that
  // widget has the focus again.
  start = QApplication::focusWidget();  // the inner edit of a control that has one
  QStringList names;
  // At most 100 names, so a tab cycle that never returns to `start` still ends.
  for (QWidget* focused = start; focused && names.size() < 100;) {
    names << nameOf(focused);
    QTest::keyClick(focused, Qt::Key_Tab);
    focused = QApplication::focusWidget();
    if (focused == start) break;
  }
  return names;
}
