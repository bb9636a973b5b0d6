#include "app/LauncherDialog.h"

#include <QAction>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPushButton>
#include <QToolButton>
#include <vector>

#include "app/AboutDialog.h"
#include "app/Icons.h"
#include "app/PreferencesDialog.h"
#include "effects/convolve/ConvolveDialog.h"
#include "effects/decimate/DecimateDialog.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/phasevocoder/PhaseVocoderDialog.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/spectralmicroscope/SpectralMicroscopeDialog.h"
#include "effects/vocoder/VocoderDialog.h"

namespace {

template <typename Dialog>
std::unique_ptr<QDialog> make(Services& services, QWidget* parent) {
  return std::make_unique<Dialog>(services, parent);
}

// An effect's button comes alive by naming its dialog here.
const LauncherEntry kConvolve = {"Convolve", "&Convolve", make<ConvolveDialog>};
const LauncherEntry kEqMatch = {"EQMatch", "&EQ Match", make<EqMatcherDialog>};
const LauncherEntry kRingModulate = {"RingModulate", "&Ring Modulate", make<RingModulateDialog>};
const LauncherEntry kDecimate = {"Decimate", "&Decimate", make<DecimateDialog>};
const LauncherEntry kFrequencyExtractor = {"FrequencyExtractor", "&Frequency Extractor",
                                           make<FreqExtractorDialog>};
const LauncherEntry kVocoder = {"Vocoder", "&Vocoder", make<VocoderDialog>};
// Offered by no release: hidden and disabled, unreachable by mnemonic too.
const LauncherEntry kPhaseVocoder = {"PhaseVocoder", "&Phase Vocoder", make<PhaseVocoderDialog>,
                                     true};
const LauncherEntry kSpectralMicroscope = {"SpectralMicroscope", "&Spectral Microscope",
                                           make<SpectralMicroscopeDialog>, true};

const LauncherEntry* const kEntries[] = {
    &kConvolve,           &kEqMatch, &kRingModulate, &kDecimate,
    &kFrequencyExtractor, &kVocoder, &kPhaseVocoder, &kSpectralMicroscope};

}  // namespace

DialogFactory launcherFactory(std::string_view name) {
  for (const LauncherEntry* entry : kEntries)
    if (name == entry->name) return entry->make;
  return nullptr;
}

LauncherDialog::LauncherDialog(Services& services, QWidget* parent)
    : QDialog(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      services_(services) {
  setObjectName(QStringLiteral("Launcher"));
  setWindowTitle(QString::fromLatin1(kLauncherCaption));
  setWindowIcon(applicationIcon());

  auto button = [this](const LauncherEntry& entry) {
    auto* b = new QPushButton(QString::fromLatin1(entry.text), this);
    b->setObjectName(QString::fromLatin1(entry.name));
    b->setAutoDefault(false);
    const DialogFactory factory = entry.make;
    b->setEnabled(factory != nullptr && !entry.hidden);
    b->setVisible(!entry.hidden);
    if (factory && !entry.hidden) {
      connect(b, &QPushButton::clicked, this, [this, factory] { runEffect(factory); });
    }
    return b;
  };
  QPushButton* convolve = button(kConvolve);
  QPushButton* eqMatch = button(kEqMatch);
  QPushButton* ringModulate = button(kRingModulate);
  QPushButton* decimate = button(kDecimate);
  QPushButton* extractor = button(kFrequencyExtractor);
  QPushButton* vocoder = button(kVocoder);
  QPushButton* phaseVocoder = button(kPhaseVocoder);
  QPushButton* microscope = button(kSpectralMicroscope);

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

  const int effectWidth = fontMetrics().horizontalAdvance(QStringLiteral("Frequency Extractor")) +
                          fontMetrics().averageCharWidth() * 6;
  for (QPushButton* b : {convolve, eqMatch, ringModulate, decimate, extractor, vocoder})
    b->setMinimumWidth(effectWidth);
  const int rowHeight = done->sizeHint().height();
  for (QToolButton* b : {preferences, about}) b->setFixedSize(rowHeight + 8, rowHeight);

  auto* layout = new QGridLayout(this);
  layout->addWidget(convolve, 0, 0);
  layout->addWidget(eqMatch, 0, 1);
  layout->addWidget(ringModulate, 1, 0);
  layout->addWidget(decimate, 1, 1);
  layout->addWidget(extractor, 2, 0);
  layout->addWidget(vocoder, 2, 1);
  auto* bottom = new QHBoxLayout;
  bottom->addWidget(phaseVocoder);
  bottom->addWidget(microscope);
  bottom->addStretch(1);
  bottom->addWidget(preferences);
  bottom->addWidget(about);
  bottom->addWidget(done);
  layout->addLayout(bottom, 3, 0, 1, 2);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  const std::vector<QWidget*> tabOrder = {done,       convolve, eqMatch,      ringModulate,
                                          about,      decimate, phaseVocoder, extractor,
                                          microscope, vocoder,  preferences};
  for (size_t i = 1; i < tabOrder.size(); ++i) setTabOrder(tabOrder[i - 1], tabOrder[i]);
  done->setFocus();

  about_ = new QAction(QString::fromLatin1(kAboutEntry), this);
  about_->setObjectName(QStringLiteral("AboutEntry"));
  connect(about_, &QAction::triggered, this, &LauncherDialog::runAbout);
  addAction(about_);
  setContextMenuPolicy(Qt::ActionsContextMenu);
}

void LauncherDialog::runEffect(DialogFactory make) {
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
