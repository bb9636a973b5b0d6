/*
 * Builds the Vocoder dialog and turns its values into VocoderParams for a run, a copied command
 * line or a preview. limitChannels holds the channel count to half the chosen band count. It runs
 * when the bands or channels box loses focus and again at the start of checkBeforeRun.
 * checkBeforeRun validates window, bands, overlap and channels, and also the typed gain but only
 * when not normalizing, keeping that gain in gainDb_. currentParams depends on those checks having
 * passed. The normalize toggle enables the preferences button and disables the gain field.
 */
#include "effects/vocoder/VocoderDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "dsp/SpectralFrame.h"
#include "effects/vocoder/VocoderPreview.h"
#include "effects/vocoder/VocoderRun.h"
#include "effects/vocoder/VocoderSchema.h"
#include "ui/LeadingInteger.h"
#include "ui/MessageBoxes.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

VocoderDialog::VocoderDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kVocoderCaption, kVocoderSection, kVocoderSchema, kAUnhandledError,
                   parent) {
  auto* files = new QGridLayout;
  carrier_ = &addFileField(files, 0, QStringLiteral("&Carrier"), kVocoderCarrierName,
                           kVocoderCarrierPath, kChooseCarrierTitle, ChooserKind::Open);
  modulator_ = &addFileField(files, 1, QStringLiteral("&Modulator"), kVocoderModulatorName,
                             kVocoderModulatorPath, kChooseModulatorTitle, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseAnOutputTitle, ChooserKind::Save);

  bands_ = new QComboBox(this);
  window_ = new QComboBox(this);
  overlap_ = typedCombo(4, this);
  channels_ = typedCombo(6, this);
  auto* analysis = new QGridLayout;
  addSpectralLists(analysis, bands_, window_, 1, overlap_, this);
  analysis->addWidget(label("# Vocoder Channels:", this), 1, 2, Qt::AlignRight);
  analysis->addWidget(channels_, 1, 3);

  gain_ = spin(5, this);
  // The gain field takes the schema key as its object name. It is built from data and size because
  // the key is a view, not a terminated string.
  gain_->setObjectName(QString::fromLatin1(kVocoderGain.key.data(), kVocoderGain.key.size()));
  QPushButton* normalize = toggle("32-bit Normalize", this);
  preferences_ = makePreferencesButton();
  QHBoxLayout* gain = gainRow(gain_, normalize, preferences_);

  QCheckBox* play = makePlayWhenDone();
  setRows({files, analysis, gain, actionsRow(play)});
  // The controls' order in the original layout, PROCESS and DONE first, the
  // play buttons from the bottom up.
  tabThrough({compareButton(),
              copyCommandButton(),
              previewButton(),
              abButton(),
              processButton(),
              doneButton(),
              carrier_->choose,
              carrier_->edit,
              modulator_->choose,
              modulator_->edit,
              output_->choose,
              output_->edit,
              bands_,
              overlap_,
              window_,
              output_->play,
              modulator_->play,
              carrier_->play,
              play,
              channels_,
              gain_,
              preferences_,
              normalize});

  // Channels is exchanged as combo text, so a typed count that is not in the list still reaches
  // values_.
  exchange_.check(kPlayWhenDone, play);
  exchange_.check(kVocoderNormalize, normalize);
  exchange_.choice(kVocoderBands, bands_);
  exchange_.choice(kVocoderWindow, window_);
  exchange_.comboText(kVocoderOverlap, overlap_);
  exchange_.comboText(kVocoderChannels, channels_);

  // Re-evaluates the enable rules as soon as normalize is toggled, so the gain and preferences
  // states follow it at once.
  connect(normalize, &QPushButton::clicked, this, [this] { updateEnableStates(); });
  // Both boxes are watched so limitChannels can run when either loses focus.
  bands_->installEventFilter(this);
  channels_->installEventFilter(this);
  initialise();
}

// Focus-out on bands or channels trims the channel count. The event always goes on to the base
// class afterwards, so normal handling still happens.
bool VocoderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == bands_ || watched == channels_))
    limitChannels();
  return EffectDialog::eventFilter(watched, event);
}

void VocoderDialog::prepareControls() {
  fillWindowList(window_);
  fillBandsList(bands_);
  fillBandsList(channels_);  // the same powers of two
  fillOverlapList(overlap_);
  // The gain field allows -120 to 120 and opens at 0.
  gain_->setSpinRange(-120, 120);
  gain_->setSpinPosition(0);
  gain_->setText(QStringLiteral("0"));
}

// Normalizing enables the preferences button and disables gain. Not normalizing does the reverse.
void VocoderDialog::applyEnableRules() {
  const bool norm = values_.integer(kVocoderNormalize) != 0;
  preferences_->setEnabled(norm);
  gain_->setEnabled(!norm);
}

// Does nothing if the controls cannot be taken into values_ or the bands text matches no entry. It
// only ever lowers the count. For example, bands 256 and channels "200" give half = 128, so
// channels becomes "128" and is pushed back to the controls.
void VocoderDialog::limitChannels() {
  if (!exchange_.toMembers()) return;
  const int index = findEntryByPrefix(bands_, values_.text(kVocoderBands));
  if (index < 0) return;
  const int half = bands_->itemData(index).toInt() / 2;
  if (half < leadingInteger(values_.text(kVocoderChannels))) {
    values_.setText(kVocoderChannels, QString::number(half));
    exchange_.toControls();
  }
}

std::vector<EffectDialog::RequiredFile> VocoderDialog::requiredFiles() const {
  return {
      {carrier_, kVocoderNoCarrier}, {modulator_, kVocoderNoModulator}, {output_, kNoOutputName}};
}

bool VocoderDialog::checkBeforeRun() {
  // Enter runs PROCESS without the focus leaving the channels box.
  limitChannels();
  // Shows the message, puts focus on the offending control and selects a spin field's text. It
  // returns false, so each return refuse(...) both reports the problem and stops the run.
  const auto refuse = [this](QWidget* control, const QString& text) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), text);
    control->setFocus(Qt::OtherFocusReason);
    if (auto* spin = qobject_cast<SpinEdit*>(control)) spin->selectAll();
    return false;
  };
  // The checks run in order, and only the first failure is reported.
  if (findEntryByPrefix(window_, values_.text(kVocoderWindow)) < 0)
    return refuse(window_, QString::fromLatin1(kNoSuchWindow));
  if (findEntryByPrefix(bands_, values_.text(kVocoderBands)) < 0)
    return refuse(bands_, QString::fromLatin1(kNoSuchBands));
  if (leadingInteger(values_.text(kVocoderOverlap)) < 1)
    return refuse(overlap_, QString::fromLatin1(kOverlapBelowOne));
  if (leadingInteger(values_.text(kVocoderChannels)) < 1)
    return refuse(channels_, QString::fromLatin1(kNoVocoderChannels));
  // The gain is read only where it counts: normalizing, its field is disabled.
  gainDb_ = 0.0;
  if (values_.integer(kVocoderNormalize) == 0) {
    bool ok = false;
    // The C locale always uses '.' as the decimal point, so a typed "2.5" parses the same whatever
    // the user's locale is.
    const double typed = QLocale::c().toDouble(gain_->text().trimmed(), &ok);
    // Text that does not parse, or parses to a non-finite value, is refused before the range test.
    if (!ok || !std::isfinite(typed)) return refuse(gain_, QString::fromLatin1(kEnterNumber));
    if (!kVocoderGain.inRange(typed))
      return refuse(gain_, QString::fromLatin1(kEnterNumberBetween)
                               .arg(kVocoderGain.minimum)
                               .arg(kVocoderGain.maximum));
    gainDb_ = typed;
  }
  return true;
}

VocoderParams VocoderDialog::currentParams() const {
  VocoderParams params;
  params.options = runOptions();
  params.carrier = pathOf(kVocoderCarrierPath);
  params.modulator = pathOf(kVocoderModulatorPath);
  params.output = pathOf(kOutputPath);
  params.temp = nativePath(tempPath());
  params.overlap = leadingInteger(values_.text(kVocoderOverlap));
  // The index is not checked here. checkBeforeRun has already refused any bands or window text
  // that matches no entry.
  params.bands = bands_->itemData(findEntryByPrefix(bands_, values_.text(kVocoderBands))).toInt();
  params.window =
      window_->itemData(findEntryByPrefix(window_, values_.text(kVocoderWindow))).toInt();
  params.vchans = leadingInteger(values_.text(kVocoderChannels));
  params.gain = static_cast<int>(gainDb_);  // truncated to whole decibels
  params.normalize = values_.integer(kVocoderNormalize) != 0;
  return params;
}

void VocoderDialog::run() {
  const VocoderParams params = currentParams();
  const std::unique_ptr<Progress> progress = makeProgress();
  runVocoder(params, *progress, TempName::Pattern);
}

std::vector<std::string> VocoderDialog::runCommandWords() const {
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan VocoderDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // The preview is referenced to the modulator, offset by the delay, and renders a copy of params.
  return {params.modulator, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewVocoder(params, request, progress);
          }};
}
