#include "ui/PreferencesDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "framework/TempFile.h"
#include "ui/FileChooser.h"
#include "ui/Icons.h"
#include "ui/SettingsStore.h"

PreferencesDialog::PreferencesDialog(Services& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("Preferences"));
  setWindowTitle(QString::fromLatin1(kPreferencesCaption));
  setWindowIcon(applicationIcon());

  auto* choose = new QPushButton(QStringLiteral("&Temp File"), this);
  choose->setObjectName(QStringLiteral("ChooseTemp"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(
      QString::fromLatin1(kSharedTemp.key.data(), static_cast<qsizetype>(kSharedTemp.key.size())));
  edit_->setReadOnly(true);
  edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 44);
  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("OK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("Cancel"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(choose, 0, 0);
  layout->addWidget(edit_, 0, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addLayout(buttons, 1, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(choose, &QPushButton::clicked, this, &PreferencesDialog::chooseTemp);
  connect(ok, &QPushButton::clicked, this, &PreferencesDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);

  temp_ = storedTempPath(services_.settings);
  edit_->setText(temp_);
}

void PreferencesDialog::chooseTemp() {
  // The chooser opens where the file really is: a relative name lives in the
  // system's temporary directory.
  const QString where = pathFromNative(resolveTempPath(nativePath(temp_)));
  FileChooser chooser(temp_, where);
  chooser.ChooseSave(services_.choosers, this, QString::fromLatin1(kChooseTempTitle));
  if (chooser.fullPath != where) temp_ = chooser.fullPath;
  edit_->setText(temp_);
}

void PreferencesDialog::accept() {
  storeTempPath(services_.settings, temp_);
  QDialog::accept();
}
