/*
 * Builds the EQ Matcher window, binds each control to a schema value through exchange_, and turns
 * those values into EqMatcherParams for processing, preview, the copied command, Save Curve and
 * the compare view. The overridden EffectDialog hooks split the work. prepareControls sets ranges
 * and lists, applyEnableRules ties the preferences button to normalize, requiredFiles and
 * checkBeforeRun decide whether a run may start, and run passes currentParams to runEqMatcher.
 * Every preview job holds a copy of the shared curves_ pointer, so they all use the same cache of
 * analyses.
 */
#include "effects/eqmatcher/EqMatcherDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "dsp/LongTermSpectrum.h"
#include "dsp/SpectralFrame.h"
#include "effects/eqmatcher/EqMatcherCurve.h"
#include "effects/eqmatcher/EqMatcherPreview.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "effects/eqmatcher/EqMatcherSchema.h"
#include "ui/CompareView.h"
#include "ui/LeadingInteger.h"
#include "ui/MessageBoxes.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

// Lays out four rows (files, analysis, gates with normalize, actions), sets the tab order, binds
// the values, then calls initialise once everything exists.
EqMatcherDialog::EqMatcherDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kEqMatcherCaption, kEqMatcherSection, kEqMatcherSchema,
                   kAUnhandledError, parent) {
  auto* files = new QGridLayout;
  // The files go in grid rows 0, 1 and 2. The model and input use open choosers and the output
  // uses a save chooser.
  model_ = &addFileField(files, 0, QStringLiteral("&Model"), kEqModelName, kEqModelPath,
                         kChooseModelTitle, ChooserKind::Open);
  input_ = &addFileField(files, 1, QStringLiteral("&Input"), kInputName, kInputPath,
                         kChooseInputTitle, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), kOutputName, kOutputPath,
                          kChooseAnOutputTitle, ChooserKind::Save);

  bands_ = new QComboBox(this);
  window_ = new QComboBox(this);
  overlap_ = typedCombo(4, this);
  smear_ = spin(4, this);
  strength_ = spin(6, this);
  gain_ = spin(6, this);

  auto* analysis = new QGridLayout;
  addSpectralLists(analysis, bands_, window_, 2, overlap_, this);
  analysis->addWidget(label("Smearing %:", this), 1, 2, Qt::AlignRight);
  analysis->addWidget(smear_, 1, 3);
  analysis->addWidget(label("Strength%:", this), 2, 2, Qt::AlignRight);
  analysis->addWidget(strength_, 2, 3);
  analysis->addWidget(label("Gain Adjust:", this), 3, 2, Qt::AlignRight);
  analysis->addWidget(gain_, 3, 3);
  analysis->addWidget(label("dB", this), 3, 4);
  // Column 5 takes all spare width, so the spin boxes and their labels stay packed to the left.
  analysis->setColumnStretch(5, 1);

  auto* gates = new QGroupBox(QStringLiteral("Spectral Gate Threshold (dB)"), this);
  modelGate_ = spin(5, gates);
  sourceGate_ = spin(5, gates);
  auto* gateLayout = new QHBoxLayout(gates);
  gateLayout->addWidget(label("Model:", gates));
  gateLayout->addWidget(modelGate_);
  gateLayout->addSpacing(8);
  gateLayout->addWidget(label("Input:", gates));
  gateLayout->addWidget(sourceGate_);
  gateLayout->addStretch(1);

  QPushButton* normalize = toggle("32-bit Normalize", this);
  preferences_ = makePreferencesButton();
  auto* normalizing = new QHBoxLayout;
  // The gate box gets stretch 1, so the normalize and preferences buttons keep their natural size
  // at the right.
  normalizing->addWidget(gates, 1);
  normalizing->addWidget(normalize);
  normalizing->addWidget(preferences_);

  QCheckBox* play = makePlayWhenDone();
  auto* saveCurve = new QPushButton(QStringLiteral("Save Curve\u2026"), this);
  saveCurve->setObjectName(QStringLiteral("SaveCurve"));
  // Without auto-default, Enter does not go to Save Curve just because it has focus.
  saveCurve->setAutoDefault(false);
  saveCurve->setToolTip(
      QStringLiteral("Save the correction as an impulse (WAV) to convolve other sounds with"));
  QHBoxLayout* actions = actionsRow(play);
  // Inserted at the process button's index, so Save Curve sits just to its left.
  actions->insertWidget(actions->indexOf(processButton()), saveCurve);
  setRows({files, analysis, normalizing, actions});
  // The controls' order in the original layout: the files, their play
  // buttons, the analysis, the gates, then the buttons at the bottom.
  tabThrough({model_->choose,  model_->edit,
              input_->choose,  input_->edit,
              output_->choose, output_->edit,
              model_->play,    input_->play,
              output_->play,   bands_,
              window_,         overlap_,
              smear_,          strength_,
              gain_,           modelGate_,
              sourceGate_,     normalize,
              preferences_,    play,
              compareButton(), copyCommandButton(),
              previewButton(), abButton(),
              saveCurve,       processButton(),
              doneButton()});

  // Taken in this order: a failing range names the first culprit.
  exchange_.number(kEqSmear, smear_);
  exchange_.number(kEqModelGate, modelGate_);
  exchange_.number(kEqSourceGate, sourceGate_);
  exchange_.number(kEqGain, gain_);
  exchange_.number(kEqStrength, strength_);
  // The normalize toggle and the play check are bound as booleans, and window and bands as list
  // choices.
  exchange_.check(kEqNormalize, normalize);
  exchange_.check(kPlayWhenDone, play);
  exchange_.choice(kEqWindow, window_);
  exchange_.choice(kEqBands, bands_);
  // Overlap is bound by its text, because checkBeforeRun and currentParams read a leading integer
  // from it.
  exchange_.comboText(kEqOverlap, overlap_);

  // Re-runs the enable rules on each click, so the preferences button follows the toggle at once.
  connect(normalize, &QPushButton::clicked, this, [this] { updateEnableStates(); });
  connect(saveCurve, &QPushButton::clicked, this, &EqMatcherDialog::saveCurve);
  initialise();
}

void EqMatcherDialog::prepareControls() {
  // Smearing takes whole percent from 0 to 100, gain −120 to 120 dB, gates −120 to 0 dB and
  // strength 0 to 100 percent.
  smear_->setSpinRange(0, 100);
  smear_->setSpinPosition(80);
  gain_->setSpinRange(-120, 120);
  gain_->setSpinPosition(0);
  for (SpinEdit* gate : {modelGate_, sourceGate_}) {
    gate->setSpinRange(-120, 0);
    gate->setSpinPosition(0);
  }
  strength_->setSpinRange(0, 100);
  strength_->setSpinPosition(0);
  fillWindowList(window_);
  fillBandsList(bands_);
  fillOverlapList(overlap_);
}

void EqMatcherDialog::applyEnableRules() {
  // Preferences apply only to the normalized path, so the button is enabled only while normalize
  // is on.
  preferences_->setEnabled(values_.integer(kEqNormalize) != 0);
}

std::vector<EffectDialog::RequiredFile> EqMatcherDialog::requiredFiles() const {
  // Each file field is paired with the message shown when its name is empty; saveCurve walks this
  // list too.
  return {{model_, kEqNoModel}, {input_, kNoInputName}, {output_, kNoOutputName}};
}

// Stored texts are matched against the list entries by prefix. refuse shows the message, moves
// focus to the failing control and returns false.
bool EqMatcherDialog::checkBeforeRun() {
  const auto refuse = [this](QWidget* control, const char* text) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), QString::fromLatin1(text));
    control->setFocus(Qt::OtherFocusReason);
    return false;
  };
  if (findEntryByPrefix(window_, values_.text(kEqWindow)) < 0)
    return refuse(window_, kNoSuchWindow);
  if (findEntryByPrefix(bands_, values_.text(kEqBands)) < 0) return refuse(bands_, kNoSuchBands);
  // The engine divides by the overlap; refused here, before any file is touched.
  if (leadingInteger(values_.text(kEqOverlap)) < 1) return refuse(overlap_, kOverlapBelowOne);
  return true;
}

// Window and bands become the item data of the entry their stored text prefixes, which
// checkBeforeRun has already required to exist. Smear and gates are taken as integers (whole
// percent and whole dB), and gain and strength as reals.
EqMatcherParams EqMatcherDialog::currentParams() const {
  EqMatcherParams params;
  params.options = runOptions();
  params.model = pathOf(kEqModelPath);
  params.input = pathOf(kInputPath);
  params.output = pathOf(kOutputPath);
  params.temp = nativePath(tempPath());
  params.overlap = leadingInteger(values_.text(kEqOverlap));
  params.frameSize = bands_->itemData(findEntryByPrefix(bands_, values_.text(kEqBands))).toInt();
  params.windowCode =
      window_->itemData(findEntryByPrefix(window_, values_.text(kEqWindow))).toInt();
  params.smearPercent = values_.integer(kEqSmear);
  params.gainDb = static_cast<float>(values_.real(kEqGain));
  params.modelGateDb = values_.integer(kEqModelGate);
  params.sourceGateDb = values_.integer(kEqSourceGate);
  params.strengthPercent = static_cast<float>(values_.real(kEqStrength));
  params.normalize = values_.integer(kEqNormalize) != 0;
  return params;
}

void EqMatcherDialog::run() {
  const std::unique_ptr<Progress> progress = makeProgress();
  // The progress lives in the unique_ptr and so lasts for the whole run.
  runEqMatcher(currentParams(), *progress, TempName::Pattern);
}

void EqMatcherDialog::saveCurve() {
  // The values and checks of PROCESS, but for the output, which the curve does
  // not need. Nothing is saved: the settings follow PROCESS runs only.
  if (!exchange_.toMembers()) return;
  // Same order and messages as requiredFiles, but the output field is skipped.
  for (const RequiredFile& required : requiredFiles()) {
    if (required.field == output_) continue;
    if (values_.text(*required.field->name).isEmpty()) {
      services_.messages.show(this, QString::fromLatin1(kMessageCaption),
                              QString::fromLatin1(required.message));
      // Focus goes to that field's chooser button, so the user can pick the missing file straight
      // away.
      required.field->choose->setFocus(Qt::OtherFocusReason);
      return;
    }
  }
  if (!checkBeforeRun()) return;
  // Offered beside the input, named after it.
  const QFileInfo input(values_.text(kInputPath));
  const QString start =
      input.absolutePath() + u'/' + input.completeBaseName() + QStringLiteral("-curve.wav");
  const std::optional<QString> chosen =
      services_.choosers.chooseSaveWav(this, QString::fromLatin1(kSaveCurveTitle), start);
  // Cancelling the chooser or choosing an empty name ends here, and no analysis runs.
  if (!chosen || chosen->isEmpty()) return;
  EqMatcherParams curve = currentParams();
  curve.curveOut = nativePath(*chosen);
  // The progress is made inside the guarded call, so it exists only while the curve is being
  // measured and written.
  runGuarded([&] {
    const std::unique_ptr<Progress> progress = makeProgress();
    saveEqMatchCurve(curve, *progress);
  });
}

void EqMatcherDialog::addCompareLayers(CompareView& view) {
  EffectDialog::addCompareLayers(view);
  bool model = false, input = false;
  // The applied-gain layer is added only when both the model and the input are among the compared
  // files.
  for (const CompareFile& file : compareFiles()) {
    model |= file.path == values_.text(*model_->path);
    input |= file.path == values_.text(*input_->path);
  }
  if (!model || !input) return;
  view.addComputedCurve(
      QString::fromLatin1(kAppliedGainCurve),
      [match = currentParams()](Progress& progress) -> std::optional<SpectrumCurve> {
        const std::optional<EqMatcherCurve> curve = analyseEqMatch(match, progress);
        if (!curve || curve->gains.empty()) return std::nullopt;
        // The gains scale amplitudes; the channels' are averaged.
        SpectrumCurve gain;
        gain.name = QString::fromLatin1(kAppliedGainCurve);
        // Hz per bin, for example 44100 / 2048 ≈ 21.5 Hz.
        gain.step = static_cast<double>(curve->sampleRate) / curve->frameSize;
        gain.dashed = true;
        for (size_t k = 0; k < curve->gains[0].size(); ++k) {
          double sum = 0.0;
          for (const std::vector<double>& channel : curve->gains) sum += channel[k];
          const double mean = sum / static_cast<double>(curve->gains.size());
          // A mean gain of 0.5 gives about −6.02 dB. A mean of 0 (bins where the input had no
          // power) and any result below kSilentDb are shown as kSilentDb.
          gain.db.push_back(mean > 0.0
                                ? std::max(kSilentDb, static_cast<float>(20.0 * std::log10(mean)))
                                : kSilentDb);
        }
        return gain;
      });
}

std::vector<std::string> EqMatcherDialog::runCommandWords() const {
  // Built from the same params that PROCESS would use, so the copied command describes the same
  // run.
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan EqMatcherDialog::previewPlan() const {
  // Throws BaseError where PROCESS would refuse, as currentParams does.
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  return {params.input, delay,
          [params, curves = curves_](const PreviewRequest& request, Progress& progress) {
            return previewEqMatcher(params, request, progress, *curves);
          }};
}
