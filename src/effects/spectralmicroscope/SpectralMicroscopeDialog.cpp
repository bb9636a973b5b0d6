/*
 * Builds the Spectral Microscope dialog and turns its controls into SpectralMicroscopeParams for a
 * run, a copied command line or a preview. Two value sets are kept. values_ goes through exchange_
 * and is stored with the section. unstored_ goes through unstoredExchange_ and starts from the
 * schema defaults each time the dialog opens. Only the files, bands, window, overlap and band
 * limits reach the params. The method buttons, odds and variance are shown but go nowhere, and
 * smearing is only truncated and kept. currentParams validates the spectral lists, so run,
 * runCommandWords and previewPlan all refuse the same way.
 */
#include "effects/spectralmicroscope/SpectralMicroscopeDialog.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

#include "base/BaseError.h"
#include "effects/spectralmicroscope/SpectralMicroscopePreview.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

SpectralMicroscopeDialog::SpectralMicroscopeDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kSpectralMicroscopeCaption, kSpectralMicroscopeSection,
                   kSpectralMicroscopeSchema, kAUnhandledError, parent),
      unstored_(kSpectralMicroscopeSection, kMicroscopeUnstored),
      unstoredExchange_(unstored_, services.messages, this) {
  // Row 0 holds the input file and row 1 the output.
  auto* files = new QGridLayout;
  input_ = &addFileField(files, 0, QStringLiteral("&Input"), kInputName, kInputPath,
                         kChooseInputTitle, ChooserKind::Open);
  output_ = &addFileField(files, 1, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseAnOutputTitle, ChooserKind::Save);

  bands_ = new QComboBox(this);
  window_ = new QComboBox(this);
  overlap_ = typedCombo(4, this);
  QHBoxLayout* frame = spectralListsLine(bands_, window_, overlap_, this);

  lower_ = spin(7, this);
  upper_ = spin(7, this);
  auto* band = new QHBoxLayout;
  band->addWidget(label("Lower (Hz):", this));
  band->addWidget(lower_);
  band->addSpacing(10);
  band->addWidget(label("Upper (Hz):", this));
  band->addWidget(upper_);
  band->addStretch(1);

  // The method buttons carry no value and no action.
  auto* methodBox = new QGroupBox(QStringLiteral("Method"), this);
  method_ = new QButtonGroup(this);
  method_->setObjectName(QStringLiteral("Method"));
  auto* methods = new QHBoxLayout(methodBox);
  // Each entry pairs a button's caption with its object name. The loop sets the name on the
  // button, adds it to the group and lays it out in the Method box.
  const struct {
    const char* text;
    const char* name;
  } methodButtons[] = {{"POINTALISTIC", "MethodPointalistic"},
                       {"FILL", "MethodFill"},
                       {"SMEAR", "MethodSmear"},
                       {"RANDOMIZE", "MethodRandomize"}};
  for (const auto& m : methodButtons) {
    QPushButton* button = toggle(m.text, methodBox);
    button->setObjectName(QString::fromLatin1(m.name));
    // QButtonGroup is exclusive by default, so at most one checkable button in it stays checked.
    method_->addButton(button);
    methods->addWidget(button);
  }

  auto* smearBox = new QGroupBox(QStringLiteral("Smear"), this);
  smearing_ = spin(4, smearBox);
  auto* smearLayout = new QHBoxLayout(smearBox);
  smearLayout->addWidget(label("Smearing %:", smearBox));
  smearLayout->addWidget(smearing_);
  auto* randomizeBox = new QGroupBox(QStringLiteral("Randomize"), this);
  odds_ = spin(4, randomizeBox);
  variance_ = spin(5, randomizeBox);
  auto* randomizeLayout = new QHBoxLayout(randomizeBox);
  randomizeLayout->addWidget(label("Odds %:", randomizeBox));
  randomizeLayout->addWidget(odds_);
  randomizeLayout->addSpacing(8);
  randomizeLayout->addWidget(label("Variance [dB]:", randomizeBox));
  randomizeLayout->addWidget(variance_);
  auto* shaping = new QHBoxLayout;
  shaping->addWidget(smearBox);
  shaping->addWidget(randomizeBox, 1);

  QCheckBox* play = makePlayWhenDone();
  setRows({files, frame, band, methodBox, shaping, actionsRow(play)});

  // These four go through unstoredExchange_ rather than exchange_. That split decides which values
  // are saved with the section and which restart at 0.
  unstoredExchange_.number(kMicroscopeLower, lower_);
  unstoredExchange_.number(kMicroscopeUpper, upper_);
  unstoredExchange_.number(kMicroscopeOdds, odds_);
  unstoredExchange_.number(kMicroscopeVariance, variance_);
  exchange_.check(kPlayWhenDone, play);
  exchange_.choice(kMicroscopeBands, bands_);
  exchange_.choice(kMicroscopeWindow, window_);
  exchange_.comboText(kMicroscopeOverlap, overlap_);
  exchange_.number(kMicroscopeSmearing, smearing_);
  initialise();
  // This runs after initialise(), so lower, upper, odds and variance end up showing the values
  // held in unstored_.
  unstoredExchange_.toControls();
}

// Fills the three spectral lists before values reach the controls. It also makes smearing a whole
// number, so a stored 3.7 shows as 3.
void SpectralMicroscopeDialog::prepareControls() {
  fillBandsList(bands_);
  fillWindowList(window_);
  fillOverlapList(overlap_);
  // A whole percentage: what was stored with "%e" reads back truncated.
  values_.setReal(kMicroscopeSmearing, std::trunc(values_.real(kMicroscopeSmearing)));
}

// Copies the unstored controls into unstored_ and passes toMembers' success or failure straight
// back to the base class.
bool SpectralMicroscopeDialog::takeUnstoredValues() {
  return unstoredExchange_.toMembers();
}

// Pairs each file field with the name used to report it when it is left empty.
std::vector<EffectDialog::RequiredFile> SpectralMicroscopeDialog::requiredFiles() const {
  return {{input_, kNoInputName}, {output_, kNoOutputName}};
}

// takeSpectralChoice checks the window and bands text against their lists and the overlap text
// against 1 to INT_MAX. On failure it fills refusal, which is thrown as a BaseError. The band
// limits come from unstored_, not values_, and are narrowed to float.
SpectralMicroscopeParams SpectralMicroscopeDialog::currentParams() const {
  QString refusal;
  const std::optional<SpectralChoice> choice = takeSpectralChoice(
      window_, values_.text(kMicroscopeWindow), bands_, values_.text(kMicroscopeBands),
      values_.text(kMicroscopeOverlap), static_cast<int>(kMicroscopeOverlap.maximum), refusal);
  if (!choice) throw BaseError(refusal.toStdString());
  SpectralMicroscopeParams params;
  params.options = runOptions();
  params.input = pathOf(kInputPath);
  params.output = pathOf(kOutputPath);
  params.frameSize = choice->frameSize;
  params.windowCode = choice->windowCode;
  params.overlap = choice->overlap;
  params.lowerHz = static_cast<float>(unstored_.real(kMicroscopeLower));
  params.upperHz = static_cast<float>(unstored_.real(kMicroscopeUpper));
  return params;
}

// currentParams is built first, so a refused choice throws before smearing is touched or a
// progress display is made. Smearing is truncated again here, so 12.9 becomes 12.
void SpectralMicroscopeDialog::run() {
  const SpectralMicroscopeParams params = currentParams();
  values_.setReal(kMicroscopeSmearing, std::trunc(values_.real(kMicroscopeSmearing)));
  const std::unique_ptr<Progress> progress = makeProgress();
  runSpectralMicroscope(params, *progress);
}

std::vector<std::string> SpectralMicroscopeDialog::runCommandWords() const {
  return commandWords(currentParams());
}

// Without align, the preview is offset by outputDelay. For example, 512 bands at overlap 4 give
// 512 - 128 = 384 frames, and overlap 1 gives 0.
EffectDialog::PreviewPlan SpectralMicroscopeDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // The lambda holds its own copy of params, so the preview renders the settings as they were when
  // the plan was made.
  return {params.input, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewSpectralMicroscope(params, request, progress);
          }};
}
