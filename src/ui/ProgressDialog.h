#pragma once

#include <QDialog>
#include <QPointer>

#include "base/Progress.h"

class MessageBoxes;
class QLabel;
class QProgressBar;
class QPushButton;

inline constexpr char kProcessingCaption[] = "processing ...";

// The modeless "processing ..." window of one engine pass: a status line, a
// bar, the percentage and Cancel. The engine runs on the user-interface thread,
// so every report pumps the pending events. The owner window is disabled while
// the dialog exists, so that nothing starts a second run meanwhile.
//
// Cancel (and Escape, and the close request) only raise a flag that the next
// checkCancel() consumes; the dialog stays open. Enter does nothing.
class ProgressDialog final : public QDialog, public Progress {
  Q_OBJECT

 public:
  // `owner` null: the active modal window, or the active window.
  ProgressDialog(QWidget* owner, MessageBoxes& messages);
  ~ProgressDialog() override;

  void setStatus(const std::string& text) override;
  void setPos(int percent) override;
  bool checkCancel() override;
  // Asks through the message boxes, Yes/No, caption "KEX".
  bool confirm(const std::string& question) override;

  // The percentage text of a bar position: "37%".
  static QString percentText(int position);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  static constexpr int kLower = 0;
  static constexpr int kUpper = 100;

  MessageBoxes& messages_;
  QPointer<QWidget> owner_;
  // Disabling the owner takes its focus away; it goes back when the pass ends.
  QPointer<QWidget> ownerFocus_;
  bool ownerDisabled_ = false;
  bool cancelled_ = false;
  QLabel* status_;
  QProgressBar* bar_;
  QLabel* percentage_;
  QPushButton* cancel_;
};
