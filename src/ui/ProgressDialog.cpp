#include "ui/ProgressDialog.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWindow>

#include "ui/MessageBoxes.h"

ProgressDialog::ProgressDialog(QWidget* owner, MessageBoxes& messages)
    // No Qt parent: disabling the owner would disable its child windows too.
    : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      messages_(messages) {
  setObjectName(QStringLiteral("ProgressDialog"));
  setWindowTitle(QString::fromLatin1(kProcessingCaption));

  status_ = new QLabel(this);
  status_->setObjectName(QStringLiteral("Status"));
  status_->setAlignment(Qt::AlignCenter);
  status_->setMinimumWidth(status_->fontMetrics().averageCharWidth() * 36);
  percentage_ = new QLabel(QStringLiteral(" 0 %"), this);
  percentage_->setObjectName(QStringLiteral("Percentage"));
  percentage_->setAlignment(Qt::AlignCenter);
  bar_ = new QProgressBar(this);
  bar_->setObjectName(QStringLiteral("Bar"));
  bar_->setRange(kLower, kUpper);
  bar_->setValue(kLower);
  bar_->setTextVisible(false);
  cancel_ = new QPushButton(tr("Cancel"), this);
  cancel_->setObjectName(QStringLiteral("Cancel"));
  // Enter must not cancel: only a click, Space on the button, or Escape do.
  cancel_->setAutoDefault(false);
  connect(cancel_, &QPushButton::clicked, this, [this] { cancelled_ = true; });

  auto* layout = new QGridLayout(this);
  layout->addWidget(status_, 0, 0, 1, 3);
  layout->addWidget(percentage_, 1, 0, 1, 3);
  layout->addWidget(bar_, 2, 0, 1, 3);
  layout->addWidget(cancel_, 3, 1);
  layout->setColumnStretch(0, 1);
  layout->setColumnStretch(2, 1);
  layout->setSizeConstraint(QLayout::SetFixedSize);
  cancel_->setFocus();

  owner_ = owner;
  if (!owner_) owner_ = QApplication::activeModalWidget();
  if (!owner_) owner_ = QApplication::activeWindow();
  if (owner_) {
    owner_ = owner_->window();
    if (owner_->isEnabled()) {
      ownerFocus_ = owner_->focusWidget();
      owner_->setEnabled(false);
      ownerDisabled_ = true;
    }
    // Stacked above its owner, as a child window would be.
    winId();
    if (QWindow* window = windowHandle()) window->setTransientParent(owner_->windowHandle());
    adjustSize();
    move(owner_->geometry().center() - rect().center());
  }
  // Modal on top of the effect dialog's own modal run, so nothing blocks it.
  setWindowModality(Qt::ApplicationModal);
  show();
  QCoreApplication::processEvents();
}

ProgressDialog::~ProgressDialog() {
  if (ownerDisabled_ && owner_) {
    owner_->setEnabled(true);
    if (ownerFocus_ && ownerFocus_->isEnabled()) ownerFocus_->setFocus(Qt::OtherFocusReason);
  }
}

void ProgressDialog::setStatus(const std::string& text) {
  status_->setText(QString::fromStdString(text));
}

QString ProgressDialog::percentText(int position) {
  int p = (position - kLower) * 100 / (kUpper - kLower);
  // Only a full bar says 100%; anything beyond wraps round.
  if (p != 100) p %= 100;
  return QString::asprintf("%d%c", p, '%');
}

void ProgressDialog::setPos(int percent) {
  QCoreApplication::processEvents();
  bar_->setValue(percent);
  const QString text = percentText(percent);
  // Rewritten only when it changes, which keeps it from flickering.
  if (percentage_->text() != text) percentage_->setText(text);
}

bool ProgressDialog::checkCancel() {
  QCoreApplication::processEvents();
  const bool cancelled = cancelled_;
  cancelled_ = false;
  return cancelled;
}

bool ProgressDialog::confirm(const std::string& question) {
  return messages_.askYesNo(this, QString::fromLatin1(kMessageCaption),
                            QString::fromStdString(question));
}

void ProgressDialog::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Enter:
    case Qt::Key_Return:
      event->accept();  // does nothing, on purpose
      return;
    case Qt::Key_Escape:
      cancelled_ = true;
      event->accept();
      return;
    default:
      QDialog::keyPressEvent(event);
  }
}

void ProgressDialog::closeEvent(QCloseEvent* event) {
  // The window goes with its pass, never before: a close request is a Cancel.
  cancelled_ = true;
  event->ignore();
}

void ProgressDialog::reject() {
  cancelled_ = true;
}
