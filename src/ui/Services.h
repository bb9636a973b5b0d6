#pragma once

#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "base/Progress.h"

class AudioPlayer;
class FileChoosers;
class MessageBoxes;
class QWidget;
class SettingsStore;

// What the dialogs need from the platform, each behind a small interface: the
// desktop hands in the Qt implementations, tests hand in doubles so that no
// modal loop ever waits for a person.
struct Services {
  SettingsStore& settings;
  MessageBoxes& messages;
  FileChoosers& choosers;
  AudioPlayer& player;
  // Opens a web page or a mailto: address in the user's programs; false when that failed.
  std::function<bool(const QUrl&)> openUrl;
  // The progress shown during one pass, owned by the window `owner`; empty for
  // the progress dialog.
  std::function<std::unique_ptr<Progress>(QWidget* owner)> progressFactory;

  std::unique_ptr<Progress> makeProgress(QWidget* owner);
};

// A path as the file API wants it (the file system's bytes), and back.
std::string nativePath(const QString& path);
QString pathFromNative(const std::string& path);
// A BaseError's (or any core) text for display.
QString messageText(const char* text);
