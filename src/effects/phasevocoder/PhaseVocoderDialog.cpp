/*
 * Builds the Phase Vocoder dialog on EffectDialog: input and output file fields, lists for bands,
 * overlap and window, disabled pitch fields and a time-ratio spin, with exchange_ binding the
 * schema's keys to the controls before initialise(). currentParams() turns the controls into
 * PhaseVocoderParams, and run(), the copied command words and the preview plan all start from it,
 * so each meets the same refusal.
 */
#include "effects/phasevocoder/PhaseVocoderDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include "base/BaseError.h"
#include "effects/phasevocoder/PhaseVocoderPreview.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "effects/phasevocoder/PhaseVocoderSchema.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

PhaseVocoderDialog::PhaseVocoderDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kPhaseVocoderCaption, kPhaseVocoderName, kPhaseVocoderSchema,
                   kAnUnhandledError, parent) {
  auto* files = new QGridLayout;
  for (const FileField* field : {&addFileField(files, 0, QStringLiteral("&Input"), kInputName,
                                               kInputPath, kChooseInputTitle, ChooserKind::Open),
                                 &addFileField(files, 1, QStringLiteral("&Output"), kOutputName,
                                               kOutputPath, kChooseOutputTitle, ChooserKind::Save)})
    field->play->hide();  // this dialog plays nothing

  bands_ = new QComboBox(this);
  overlap_ = new QComboBox(this);
  window_ = new QComboBox(this);
  auto* frame = new QGridLayout;
  frame->addWidget(label("# of Bands:", this), 0, 0);
  frame->addWidget(bands_, 0, 1);
  auto* overlapRow = new QHBoxLayout;
  overlapRow->addStretch(1);
  overlapRow->addWidget(label("Overlap:", this));
  overlapRow->addWidget(overlap_);
  frame->addLayout(overlapRow, 0, 2);
  frame->addWidget(label(" Window:", this), 1, 0);
  frame->addWidget(window_, 1, 1, 1, 2);

  // The pitch spins are disabled and bound to no key, so nothing they hold reaches the params.
  semitones_ = spin(4, this);
  cents_ = spin(4, this);
  semitones_->setEnabled(false);
  cents_->setEnabled(false);
  semitones_->setObjectName(QStringLiteral("Semitones"));
  cents_->setObjectName(QStringLiteral("Cents"));
  auto* pitch = new QHBoxLayout;
  pitch->addWidget(label("Ptich Adjust:", this));
  pitch->addWidget(semitones_);
  pitch->addWidget(label("Semitones", this));
  pitch->addSpacing(6);
  pitch->addWidget(cents_);
  pitch->addWidget(label("Cents", this));
  pitch->addStretch(1);

  timeRatio_ = spin(6, this);
  auto* time = new QHBoxLayout;
  time->addWidget(label("Time Adjust Ratio:", this));
  time->addWidget(timeRatio_);
  time->addStretch(1);

  // Read-only and bound to no key, it only displays; its width fits about eight average
  // characters.
  pitchRatio_ = new QLineEdit(this);
  pitchRatio_->setObjectName(QStringLiteral("PitchRatio"));
  pitchRatio_->setReadOnly(true);
  pitchRatio_->setFixedWidth(pitchRatio_->fontMetrics().averageCharWidth() * 8);
  processButton()->setText(QStringLiteral("OK"));
  doneButton()->setText(QStringLiteral("Cancel"));
  auto* last = new QHBoxLayout;
  last->addWidget(label("Pitch Ratio:", this));
  last->addWidget(pitchRatio_);
  last->addStretch(1);
  last->addWidget(compareButton());
  last->addWidget(copyCommandButton());
  last->addWidget(previewButton());
  last->addWidget(abButton());
  last->addWidget(processButton());
  last->addWidget(doneButton());

  // Rows from top to bottom: files, frame lists, pitch, time, then the buttons.
  setRows({files, frame, pitch, time, last});

  // Each binding lets values_ read its control by key; all four are in place before initialise()
  // is called.
  exchange_.choice(kPhaseVocoderWindow, window_);
  exchange_.choice(kPhaseVocoderBands, bands_);
  exchange_.choice(kPhaseVocoderOverlap, overlap_);
  exchange_.number(kPhaseVocoderTimeRatio, timeRatio_);
  initialise();
}

void PhaseVocoderDialog::prepareControls() {
  fillWindowList(window_);
  fillBandsList(bands_);
  fillOverlapList(overlap_);
  // The spin starts at 100 because the engine throws kTimeRatioBelow100 for any ratio under 100.
  timeRatio_->setSpinRange(100, 100000);
  timeRatio_->setSpinPosition(100);
}

PhaseVocoderParams PhaseVocoderDialog::currentParams() const {
  QString refusal;
  // Returns no choice and fills refusal when the window, bands or overlap text is not accepted;
  // the overlap is capped at kPhaseVocoderOverlap's maximum, 256.
  const std::optional<SpectralChoice> choice = takeSpectralChoice(
      window_, values_.text(kPhaseVocoderWindow), bands_, values_.text(kPhaseVocoderBands),
      values_.text(kPhaseVocoderOverlap), static_cast<int>(kPhaseVocoderOverlap.maximum), refusal);
  // Thrown before any params are built, so run, preview and copy-command stop on the same message.
  if (!choice) throw BaseError(refusal.toStdString());
  PhaseVocoderParams params;
  params.options = runOptions();
  params.input = pathOf(kInputPath);
  params.output = pathOf(kOutputPath);
  params.frameSize = choice->frameSize;
  params.windowCode = choice->windowCode;
  params.overlap = choice->overlap;
  // Narrowed to float, the type the engine takes its ratio in.
  params.timeRatio = static_cast<float>(values_.real(kPhaseVocoderTimeRatio));
  return params;
}

void PhaseVocoderDialog::run() {
  const PhaseVocoderParams params = currentParams();
  const std::unique_ptr<Progress> progress = makeProgress();
  runPhaseVocoder(params, *progress);
}

std::vector<std::string> PhaseVocoderDialog::runCommandWords() const {
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan PhaseVocoderDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // The lambda captures params by value, so the preview runs with the controls as they stood when
  // the plan was made.
  return {params.input, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewPhaseVocoder(params, request, progress);
          }};
}
