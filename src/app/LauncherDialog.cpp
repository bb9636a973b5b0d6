/*
 * Builds the main window from the effects table: offered effects as buttons two to a row in a
 * grid, and a bottom row holding the hidden effects' buttons, preferences, about and DONE. Each
 * effect button captures its dialog factory and opens that dialog modally with the shared
 * Services; preferences and about open their own dialogs the same way. DONE accepts the launcher,
 * which ends its exec. The about action is also placed in the window's context menu.
 * launcherFactory lets other code find an effect's dialog by the same name the button carries.
 */
#include "app/LauncherDialog.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <vector>

#include "app/AboutDialog.h"
#include "ui/Icons.h"
#include "ui/PreferencesDialog.h"

namespace {

// The order focus moves in, by objectName; buttons not named here follow in
// the effects' order.
constexpr const char* kTabOrder[] = {"Done",
                                     "Convolve",
                                     "EQMatch",
                                     "RingModulate",
                                     "About",
                                     "Decimate",
                                     "PhaseVocoder",
                                     "FrequencyExtractor",
                                     "SpectralMicroscope",
                                     "Vocoder",
                                     "Preferences"};

}  // namespace

// Hidden effects are in the table too, so their factory is returned; null when the name matches no
// effect or the effect has no dialog.
DialogFactory launcherFactory(std::string_view name) {
  const Effect* effect = findEffect(name);
  return effect ? effect->dialog : nullptr;
}

LauncherDialog::LauncherDialog(Services& services, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      services_(services) {
  setObjectName(QStringLiteral("Launcher"));
  setWindowTitle(QString::fromLatin1(kLauncherCaption));
  setWindowIcon(applicationIcon());

  auto* preferences = new QToolButton(this);
  preferences->setObjectName(QStringLiteral("Preferences"));
  preferences->setIcon(preferencesIcon());
  preferences->setToolTip(tr("Preferences"));
  auto* about = new QToolButton(this);
  about->setObjectName(QStringLiteral("About"));
  about->setIcon(aboutIcon());
  about->setToolTip(tr("About KEX"));
  auto* done = new QPushButton(QStringLiteral("DONE"), this);
  done->setObjectName(QStringLiteral("Done"));
  done->setDefault(true);
  connect(preferences, &QToolButton::clicked, this, &LauncherDialog::runPreferences);
  connect(about, &QToolButton::clicked, this, &LauncherDialog::runAbout);
  connect(done, &QPushButton::clicked, this, &QDialog::accept);

  // Offered effects two to a row; hidden ones in the bottom row, where they take no room.
  auto* layout = new QGridLayout(this);
  auto* bottom = new QHBoxLayout;
  // The longest caption plus six average characters, used as every offered button's minimum width
  // so both columns line up.
  const int effectWidth = fontMetrics().horizontalAdvance(QStringLiteral("Frequency Extractor")) +
                          fontMetrics().averageCharWidth() * 6;
  std::vector<QWidget*> effectButtons;
  int offered = 0;
  for (const Effect& effect : effects()) {
    auto* b = new QPushButton(QString::fromLatin1(effect.buttonText), this);
    b->setObjectName(QString::fromLatin1(effect.name));
    // Only DONE is the default button, so Enter closes the launcher instead of clicking the
    // focused effect.
    b->setAutoDefault(false);
    // Hidden buttons still exist, disabled and invisible, so a name lookup or the tab order still
    // finds them.
    b->setEnabled(!effect.hidden);
    b->setVisible(!effect.hidden);
    if (effect.hidden) {
      bottom->addWidget(b);
    } else {
      // The factory is copied into the lambda; the Effect reference is not captured.
      const DialogFactory factory = effect.dialog;
      connect(b, &QPushButton::clicked, this, [this, factory] { runEffect(factory); });
      b->setMinimumWidth(effectWidth);
      // Row and column from the count so far: the 0th offered button goes to (0,0), the 1st to
      // (0,1), the 2nd to (1,0).
      layout->addWidget(b, offered / 2, offered % 2);
      ++offered;
    }
    effectButtons.push_back(b);
  }
  const int rowHeight = done->sizeHint().height();
  // The tool buttons take DONE's height and are 8 pixels wider than tall, so the bottom row has
  // one height.
  for (QToolButton* b : {preferences, about}) b->setFixedSize(rowHeight + 8, rowHeight);

  bottom->addStretch(1);
  bottom->addWidget(preferences);
  bottom->addWidget(about);
  bottom->addWidget(done);
  // (offered + 1) / 2 is the first row below the grid: 5 offered effects fill rows 0 to 2 and the
  // bottom row lands on row 3; 4 fill rows 0 and 1 and it lands on row 2. It spans both columns.
  layout->addLayout(bottom, (offered + 1) / 2, 0, 1, 2);
  // The window takes the layout's size and cannot be resized.
  layout->setSizeConstraint(QLayout::SetFixedSize);

  std::vector<QWidget*> tabOrder;
  for (const char* name : kTabOrder)
    tabOrder.push_back(findChild<QWidget*>(QString::fromLatin1(name)));
  // Effect buttons not named in kTabOrder are appended in the table's order; std::find keeps any
  // button from appearing twice.
  for (QWidget* b : effectButtons)
    if (std::find(tabOrder.begin(), tabOrder.end(), b) == tabOrder.end()) tabOrder.push_back(b);
  // Chains consecutive pairs, so focus moves through the list in order.
  for (size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  done->setFocus();

  about_ = new QAction(QString::fromLatin1(kAboutEntry), this);
  about_->setObjectName(QStringLiteral("AboutEntry"));
  connect(about_, &QAction::triggered, this, &LauncherDialog::runAbout);
  addAction(about_);
  // Right-clicking the window shows its actions, here only the about entry.
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void LauncherDialog::runEffect(DialogFactory make) {
  // The dialog is deleted when exec returns and the unique_ptr leaves scope.
  const std::unique_ptr<QDialog> dialog = make(services_, this);
  dialog->exec();
}

void LauncherDialog::runPreferences() {
  PreferencesDialog dialog(services_, this);
  dialog.exec();
}

void LauncherDialog::runAbout() {
  AboutDialog dialog(services_, this);
  dialog.exec();
}
