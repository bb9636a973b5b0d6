#include "ui/PreferencesDialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>

#include "framework/TempFile.h"
#include "ui/FileChooser.h"
#include "ui/Icons.h"
#include "ui/SettingsStore.h"

namespace {

QString latin1(std::string_view text) {
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

PreferencesDialog::PreferencesDialog(Services& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("Preferences"));
  setWindowTitle(QString::fromLatin1(kPreferencesCaption));
  setWindowIcon(applicationIcon());
  const Parameter& temp = kSharedSchema[0];

  auto* choose = new QPushButton(QStringLiteral("&Temp File"), this);
  choose->setObjectName(QStringLiteral("ChooseTemp"));
  edit_ = new QLineEdit(this);
  edit_->setObjectName(latin1(temp.key));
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

  temp_ = services_.settings.GetProfileString(QString::fromLatin1(kSharedSection), latin1(temp.key),
                                              latin1(temp.defaultValue));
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
  services_.settings.WriteProfileString(QString::fromLatin1(kSharedSection),
                                        latin1(kSharedSchema[0].key), temp_);
  QDialog::accept();
}
