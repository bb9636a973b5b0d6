#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <optional>
#include <vector>

#include "ui/AudioPlayer.h"
#include "ui/FileChooser.h"
#include "ui/MessageBoxes.h"
#include "ui/Services.h"
#include "ui/SettingsStore.h"

// Message boxes that record what they were asked to show and answer questions
// from a script (Yes when the script has run out).
class RecordingMessages final : public MessageBoxes {
 public:
  struct Box {
    QString caption;
    QString text;
    MessageIcon icon;
    bool question;
  };
  void show(QWidget* owner, const QString& caption, const QString& text, MessageIcon icon) override;
  bool askYesNo(QWidget* owner, const QString& caption, const QString& text) override;

  QStringList texts() const;
  std::vector<Box> boxes;
  std::deque<bool> answers;
};

// File choosers that return scripted paths; an empty script, or an empty
// entry, is a cancelled chooser.
class ScriptedChoosers final : public FileChoosers {
 public:
  struct Call {
    ChooserKind kind;
    QString title;
    QString startPath;
  };
  std::optional<QString> chooseOpen(QWidget* owner, const QString& title,
                                    const QString& startPath) override;
  std::optional<QString> chooseSave(QWidget* owner, const QString& title,
                                    const QString& startPath) override;

  std::vector<Call> calls;
  std::deque<QString> results;

 private:
  std::optional<QString> next(ChooserKind kind, const QString& title, const QString& startPath);
};

// A player that records what it was asked to play. By default the sound ends
// as soon as the event loop runs; with finishAtOnce off it ends on finish().
class FakePlayer final : public AudioPlayer {
 public:
  std::optional<QString> start(const QString& path) override;
  std::optional<QString> startAt(const QString& path, double seconds) override;
  double positionSeconds() const override { return playing ? position : -1; }
  void stop() override;
  void finish();

  QStringList started;
  std::vector<double> startSeconds;  // where each start began, beside `started`
  double position = 0;               // what positionSeconds() says while playing
  int stops = 0;
  bool playing = false;
  bool finishAtOnce = true;
  std::optional<QString> failWith;  // start() refuses with this text
};

// Every seam replaced by its double, with an in-memory store.
struct GuiDoubles {
  MemorySettingsStore settings;
  RecordingMessages messages;
  ScriptedChoosers choosers;
  FakePlayer player;
  std::vector<QUrl> opened;
  bool openSucceeds = true;
  Services services{settings,
                    messages,
                    choosers,
                    player,
                    [this](const QUrl& url) {
                      opened.push_back(url);
                      return openSucceeds;
                    },
                    {}};
};
