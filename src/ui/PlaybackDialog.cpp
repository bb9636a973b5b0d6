/*
 * Plays a sound through AudioPlayer while a modal STOP window is shown. play starts the player
 * first and shows the window only if starting succeeded. The window closes through STOP, through
 * the player's finished signal or through Escape. Each way ends with the player stopped, and the
 * destructor stops it too.
 */
#include "ui/PlaybackDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/AudioPlayer.h"
#include "ui/MessageBoxes.h"

PlaybackDialog::PlaybackDialog(AudioPlayer& player, MessageBoxes& messages, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      player_(player),
      messages_(messages) {
  setObjectName(QStringLiteral("PlaybackDialog"));
  setWindowTitle(QString::fromLatin1(kPlaybackCaption));
  auto* first = new QLabel(QStringLiteral("CLICK STOP TO"), this);
  auto* second = new QLabel(QStringLiteral("HALT PLAYBACK"), this);
  first->setAlignment(Qt::AlignCenter);
  second->setAlignment(Qt::AlignCenter);
  stop_ = new QPushButton(QStringLiteral("&STOP"), this);
  stop_->setObjectName(QStringLiteral("Stop"));
  stop_->setDefault(true);
  connect(stop_, &QPushButton::clicked, this, &PlaybackDialog::stopPressed);
  // The end of the sound accepts the dialog, which makes exec in play return.
  connect(&player_, &AudioPlayer::finished, this, &QDialog::accept);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(first);
  layout->addWidget(second);
  layout->addSpacing(4);
  layout->addWidget(stop_, 0, Qt::AlignHCenter);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  setMinimumWidth(fontMetrics().averageCharWidth() * 24);
}

PlaybackDialog::~PlaybackDialog() {
  player_.stop();
}

void PlaybackDialog::play(const QString& path) {
  // start gives an error text when it fails and nullopt when it succeeds; an empty text is
  // replaced by kUnknownPlaybackError.
  if (const std::optional<QString> error = player_.start(path)) {
    QApplication::beep();
    messages_.show(parentWidget(), QString::fromLatin1(kPlaybackErrorCaption),
                   error->isEmpty() ? QString::fromLatin1(kUnknownPlaybackError) : *error);
    return;
  }
  // Runs a nested event loop until accept or reject.
  exec();
  // Escape ends the window without STOP: the sound goes with it.
  player_.stop();
}

void PlaybackDialog::stopPressed() {
  player_.stop();
  accept();
}
