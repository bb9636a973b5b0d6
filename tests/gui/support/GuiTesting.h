#pragma once

#include <QApplication>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <utility>

class QComboBox;

// Runs `action` on the next modal window that opens above the current one (a
// dialog run with exec()), from the event loop that window's exec() runs. If
// none opens within a few seconds, every modal window is closed so that the
// test fails instead of hanging, and modalTimedOut() says so.
void whenModalOpens(std::function<void(QWidget*)> action);
bool modalTimedOut();
// Drops the watchers whose window never came (a test's cleanup calls it).
void cancelModalWatchers();

// The top-level windows still in existence, after deferred deletions ran.
QWidgetList remainingWindows();

// A test's cleanup: drops the watchers left waiting, then fails the test if
// one timed out or a window is still open.
void checkNothingLeftOpen();

// The child of `parent` called `name`, of type T; null when there is none.
template <typename T>
T* child(const QObject* parent, const QString& name) {
  return parent->findChild<T*>(name);
}

// Text of the sound files the tests write: 44.1 kHz, `frames` long.
void writeTone(const std::string& path, int channels, int bits, int frames, float amplitude,
               double frequency);

// Clicks PROCESS.
void process(QWidget* dialog);
// Clicks the button called `name`.
void click(QWidget* dialog, const char* name);
void click(QWidget* dialog, const QString& name);
// Types `text` into the number edit called `name`.
void setText(QWidget* dialog, const char* name, const QString& text);
void setText(QWidget* dialog, const QString& name, const QString& text);
// The texts of a list's entries, in order.
QStringList entries(const QComboBox* list);
// Shows `dialog`, puts the focus on the control called `first` and presses
// Tab until the focus comes round again: the names of the controls it reached
// (an unnamed inner edit stands for the control it belongs to).
QStringList tabWalk(QWidget* dialog, const QString& first);
// A list's entries as text and item data, in order.
using ListEntries = QList<std::pair<QString, int>>;
ListEntries entriesWithData(const QComboBox* list);
// The seven windows as the dialogs list them, each with its code.
ListEntries windowEntries();
// first, 2 first, 4 first ... last, each entry carrying its number.
ListEntries powersOfTwo(int first, int last);
