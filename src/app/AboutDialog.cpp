/*
 * Builds a frameless About box in which a raised, boxed frame inside a zero-margin outer layout
 * stands in for the window border. The frame holds a centred row of three badges, text lines, an
 * icon-only OK button and two flat, link-coloured buttons. The link buttons go through open(),
 * which asks the injected Services to open a web or mailto URL and shows a message if no handler
 * is set or the handler fails. A fixed-size constraint makes the dialog take exactly its contents'
 * size.
 */
#include "app/AboutDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "ui/Icons.h"
#include "ui/MessageBoxes.h"

namespace {

QLabel* centredLabel(const char* text, QWidget* parent) {
  auto* label = new QLabel(QString::fromLatin1(text), parent);
  label->setAlignment(Qt::AlignCenter);
  return label;
}

// Draws a flat button whose text takes the palette's Link colour, so it looks like a hyperlink. It
// is kept from becoming the auto-default, so Enter stays with OK.
QPushButton* linkButton(const char* text, const char* name, QWidget* parent) {
  auto* button = new QPushButton(QString::fromLatin1(text), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setFlat(true);
  button->setAutoDefault(false);
  button->setCursor(Qt::PointingHandCursor);
  QPalette palette = button->palette();
  palette.setColor(QPalette::ButtonText, palette.color(QPalette::Link));
  button->setPalette(palette);
  return button;
}

}  // namespace

AboutDialog::AboutDialog(Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint), services_(services) {
  setObjectName(QStringLiteral("About"));
  setWindowTitle(QString::fromLatin1("KEX"));
  setWindowIcon(applicationIcon());

  // No title bar: the frame alone marks the window.
  auto* frame = new QFrame(this);
  frame->setFrameShape(QFrame::Box);
  frame->setFrameShadow(QFrame::Raised);
  frame->setLineWidth(2);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(frame);

  auto* badges = new QHBoxLayout;
  badges->addStretch(1);
  // Sizes scale with the font height; for example, a 16 px font gives 32 px badges.
  const int badgeSize = fontMetrics().height() * 2;
  for (int i = 0; i < 3; ++i) {
    auto* badge = new QLabel(frame);
    badge->setPixmap(aboutBadge(i, badgeSize));
    badges->addWidget(badge);
  }
  badges->addStretch(1);

  auto* ok = new QPushButton(frame);
  ok->setObjectName(QStringLiteral("OK"));
  ok->setIcon(applicationIcon());
  // The icon is three font heights and the button 12 px larger for its border; for example, a 16
  // px font gives a 48 px icon in a 60 × 60 button.
  const int iconSize = fontMetrics().height() * 3;
  ok->setIconSize(QSize(iconSize, iconSize));
  ok->setFixedSize(iconSize + 12, iconSize + 12);
  // As the default button, OK is what Enter activates, and it closes the dialog through accept.
  ok->setDefault(true);
  ok->setToolTip(tr("Close"));
  connect(ok, &QPushButton::clicked, this, &QDialog::accept);

  QPushButton* web = linkButton(kAboutWebPage, "WebPage", frame);
  QPushButton* mail = linkButton(kAboutMail, "Mail", frame);
  connect(web, &QPushButton::clicked, this,
          [this] { open(QUrl(QString::fromLatin1(kAboutWebPage))); });
  connect(mail, &QPushButton::clicked, this,
          [this] { open(QUrl(QStringLiteral("mailto:") + QString::fromLatin1(kAboutMail))); });

  auto* layout = new QVBoxLayout(frame);
  layout->setSpacing(2);
  layout->addLayout(badges);
  layout->addWidget(centredLabel(kAboutTagline, frame));
  layout->addSpacing(6);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  layout->addSpacing(6);
  layout->addWidget(centredLabel(kAboutThanks, frame));
  layout->addWidget(centredLabel(kAboutThanksClosing, frame));
  layout->addWidget(web, 0, Qt::AlignHCenter);
  layout->addWidget(mail, 0, Qt::AlignHCenter);
  layout->addWidget(centredLabel(kAboutCredit, frame));
  layout->addWidget(centredLabel(kAboutClosing, frame));
  // SetFixedSize pins the dialog to its layout's size hint, so it cannot be resized.
  outer->setSizeConstraint(QLayout::SetFixedSize);
  ok->setFocus();
}

void AboutDialog::open(const QUrl& url) {
  // The box stays open either way.
  if (!services_.openUrl || !services_.openUrl(url)) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption),
                            QString::fromLatin1(kFailedLaunchWebsite), MessageIcon::None);
  }
}
