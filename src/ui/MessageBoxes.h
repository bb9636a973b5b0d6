#pragma once

#include <QString>

class QWidget;

// Caption of the application's own message boxes: validation prompts, errors,
// the cancel question.
inline constexpr char kMessageCaption[] = "KEX";

enum class MessageIcon { Exclamation, None };

// Message boxes and Yes/No questions. Every box is modal; the desktop shows a
// QMessageBox, tests a recording double that answers from a script.
class MessageBoxes {
 public:
  virtual ~MessageBoxes() = default;
  // A box with one OK button.
  virtual void show(QWidget* owner, const QString& caption, const QString& text,
                    MessageIcon icon = MessageIcon::Exclamation) = 0;
  // A question with Yes and No; true for Yes.
  virtual bool askYesNo(QWidget* owner, const QString& caption, const QString& text) = 0;
};

class QtMessageBoxes final : public MessageBoxes {
 public:
  void show(QWidget* owner, const QString& caption, const QString& text, MessageIcon icon) override;
  bool askYesNo(QWidget* owner, const QString& caption, const QString& text) override;
};
