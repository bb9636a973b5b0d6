/*
 * Every message box, chooser call and playback request made through these doubles is recorded, and
 * questions and choosers are answered from scripts that are popped from the front, one entry per
 * call.
 */
#include "GuiDoubles.h"

#include <QTimer>

void RecordingMessages::show(QWidget*, const QString& caption, const QString& text,
                             MessageIcon icon) {
  boxes.push_back({caption, text, icon, false});
}

bool RecordingMessages::askYesNo(QWidget*, const QString& caption, const QString& text) {
  boxes.push_back({caption, text, MessageIcon::None, true});
  // An exhausted script answers Yes, so a test need script only the answers up to its last No.
  if (answers.empty()) return true;
  const bool answer = answers.front();
  answers.pop_front();
  return answer;
}

QStringList RecordingMessages::texts() const {
  QStringList all;
  for (const Box& box : boxes) all << box.text;
  return all;
}

std::optional<QString> ScriptedChoosers::chooseOpen(QWidget*, const QString& title,
                                                    const QString& startPath) {
  return next(ChooserKind::Open, title, startPath);
}

std::optional<QString> ScriptedChoosers::chooseSave(QWidget*, const QString& title,
                                                    const QString& startPath) {
  return next(ChooserKind::Save, title, startPath);
}

std::optional<QString> ScriptedChoosers::next(ChooserKind kind, const QString& title,
                                              const QString& startPath) {
  // The call is recorded before any result is taken, so cancelled choosers appear in `calls` too.
  calls.push_back({kind, title, startPath});
  if (results.empty()) return std::nullopt;
  const QString result = results.front();
  results.pop_front();
  // An empty entry cancels this chooser but still uses up its turn, so later entries go to later
  // choosers.
  if (result.isEmpty()) return std::nullopt;
  return result;
}

std::optional<QString> FakePlayer::start(const QString& path) {
  return startAt(path, 0);
}

std::optional<QString> FakePlayer::startAt(const QString& path, double seconds) {
  started << path;
  startSeconds.push_back(seconds);
  position = seconds;
  // A refused start is still recorded with its path and seconds, but `playing` stays false, so
  // positionSeconds() reports -1.
  if (failWith) return failWith;
  playing = true;
  // The zero-delay timer ends the sound only once the event loop runs, so the caller sees it
  // playing after start() returns.
  if (finishAtOnce) QTimer::singleShot(0, this, &FakePlayer::finish);
  return std::nullopt;
}

void FakePlayer::stop() {
  ++stops;
  playing = false;
}

void FakePlayer::finish() {
  // A sound that was stopped or never started emits no finished().
  if (!playing) return;
  playing = false;
  emit finished();
}
