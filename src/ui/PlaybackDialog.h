#pragma once

#include <QDialog>

class AudioPlayer;
class MessageBoxes;
class QPushButton;

inline constexpr char kPlaybackCaption[] = "KEX";
inline constexpr char kPlaybackErrorCaption[] = "MCI Error";
inline constexpr char kUnknownPlaybackError[] = "Unknown Error";

// The small modal window shown while a sound plays: "CLICK STOP TO" / "HALT
// PLAYBACK" and STOP. It closes itself when the sound has ended. Escape closes
// it too, and silences the sound.
class PlaybackDialog final : public QDialog {
  Q_OBJECT

 public:
  PlaybackDialog(AudioPlayer& player, MessageBoxes& messages, QWidget* parent = nullptr);
  ~PlaybackDialog() override;

  // Plays `path` and returns when the sound has ended or STOP was pressed. A
  // file that cannot be played beeps, shows why under "MCI Error" and returns
  // at once, the window never shown.
  void play(const QString& path);

 private:
  void stopPressed();

  AudioPlayer& player_;
  MessageBoxes& messages_;
  QPushButton* stop_;
};
