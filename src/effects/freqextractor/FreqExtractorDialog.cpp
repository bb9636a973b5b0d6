/*
 * Builds the Frequency Extractor dialog. It has three file fields, the spectral lists, two
 * extraction toggles, three thresholds and two profile sides, each bound to a schema parameter
 * through exchange_. prepareControls fills the lists and spin ranges, and applyEnableRules enables
 * each side from the stored values. currentParams turns those values into FreqExtractorParams and
 * throws BaseError when nothing is extracted or the spectral choice is refused. Running, the
 * command words and the preview all go through currentParams. The compare view shows each output
 * as per-channel spectra.
 */
#include "effects/freqextractor/FreqExtractorDialog.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <climits>

#include "base/BaseError.h"
#include "effects/freqextractor/FreqExtractorPreview.h"
#include "effects/freqextractor/FreqExtractorRun.h"
#include "effects/freqextractor/FreqExtractorSchema.h"
#include "ui/CompareView.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

FreqExtractorDialog::FreqExtractorDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kFreqExtractorCaption, kFreqExtractorSection, kFreqExtractorSchema,
                   kAUnhandledError, parent) {
  auto* files = new QGridLayout;
  // The field pointers are kept for the required-file checks, the tab order and the compare view.
  input_ = &addFileField(files, 0, QStringLiteral("&Input"), kInputName, kInputPath,
                         kChooseInputTitle, ChooserKind::Open);
  lr_ = &addFileField(files, 1, QStringLiteral("&L/R Output"), kExtractorLRName, kExtractorLRPath,
                      kChooseLRTitle, ChooserKind::Save);
  io_ = &addFileField(files, 2, QStringLiteral("&I/O Output"), kExtractorIOName, kExtractorIOPath,
                      kChooseIOTitle, ChooserKind::Save);

  bands_ = new QComboBox(this);
  window_ = new QComboBox(this);
  overlap_ = typedCombo(4, this);
  QHBoxLayout* frame = spectralListsLine(bands_, window_, overlap_, this);

  // The two toggles are not kept as members; exchange_ and the click connections below hold them.
  QPushButton* doInPhase = toggle("Extract In-Phase", this);
  QPushButton* doOutPhase = toggle("Extract Out-Of-Phase", this);
  auto* sides = new QHBoxLayout;
  sides->addWidget(doInPhase);
  sides->addWidget(doOutPhase);

  auto* thresholds = new QGroupBox(QStringLiteral("Extraction Thresholds [dB]"), this);
  lrThresh_ = spin(6, thresholds);
  iThresh_ = spin(6, thresholds);
  oThresh_ = spin(6, thresholds);
  auto* thresholdRow = new QHBoxLayout(thresholds);
  thresholdRow->addWidget(label("L/R:", thresholds));
  thresholdRow->addWidget(lrThresh_);
  thresholdRow->addStretch(1);
  thresholdRow->addWidget(label("In-Phase:", thresholds));
  thresholdRow->addWidget(iThresh_);
  thresholdRow->addStretch(1);
  thresholdRow->addWidget(label("Out-Of-Phase:", thresholds));
  thresholdRow->addWidget(oThresh_);

  // One profile side: Use File, the chooser row, Invert; smearing and trigger below.
  auto* profiles = new QGroupBox(QStringLiteral("Frequency Profiles"), this);
  auto* profileGrid = new QGridLayout(profiles);
  // Builds one profile side on two grid rows. The new widgets are handed back through the
  // reference parameters into the dialog's members, and the file field is returned for the caller
  // to keep.
  auto profileSide = [&](int row, const char* button, const Parameter& name, const Parameter& path,
                         const char* title, QAbstractButton*& use, QAbstractButton*& invert,
                         SpinEdit*& smear, SpinEdit*& trigger) {
    use = toggle("Use File", profiles);
    auto* chooser = new QGridLayout;
    const FileField& field =
        addFileField(chooser, 0, QString::fromLatin1(button), name, path, title, ChooserKind::Open);
    // Keeps the chooser from turning into the default button when focused, so Enter does not open
    // a file chooser.
    field.choose->setAutoDefault(false);
    invert = toggle("Invert", profiles);
    smear = spin(5, profiles);
    trigger = spin(6, profiles);
    auto* top = new QHBoxLayout;
    top->addWidget(use);
    top->addLayout(chooser, 1);
    top->addWidget(invert);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    bottom->addWidget(label("Smearing %:", profiles));
    bottom->addWidget(smear);
    bottom->addSpacing(10);
    bottom->addWidget(label("Triggering Thresh.(dB):", profiles));
    bottom->addWidget(trigger);
    profileGrid->addLayout(top, row, 0);
    profileGrid->addLayout(bottom, row + 1, 0);
    return &field;
  };
  inProfile_ = profileSide(0, "I", kExtractorInProfileName, kExtractorInProfilePath,
                           kInPhaseModelTitle, useI_, invertI_, iSmear_, itThresh_);
  // A spacer row between the sides; the out-of-phase side takes rows 3 and 4.
  profileGrid->setRowMinimumHeight(2, 8);
  outProfile_ = profileSide(3, "O", kExtractorOutProfileName, kExtractorOutProfilePath,
                            kOutOfPhaseModelTitle, useO_, invertO_, oSmear_, otThresh_);

  setRows({files, frame, sides, thresholds, profiles, actionsRow(nullptr)});
  // The controls' order in the original layout: the files, their play
  // buttons, the analysis, what is extracted, then each profile side.
  tabThrough({input_->choose,
              input_->edit,
              lr_->choose,
              lr_->edit,
              io_->choose,
              io_->edit,
              input_->play,
              lr_->play,
              io_->play,
              bands_,
              window_,
              overlap_,
              doInPhase,
              doOutPhase,
              lrThresh_,
              iThresh_,
              oThresh_,
              useI_,
              inProfile_->choose,
              inProfile_->edit,
              inProfile_->play,
              invertI_,
              iSmear_,
              itThresh_,
              useO_,
              outProfile_->choose,
              outProfile_->edit,
              outProfile_->play,
              invertO_,
              oSmear_,
              otThresh_,
              compareButton(),
              copyCommandButton(),
              previewButton(),
              abButton(),
              processButton(),
              doneButton()});

  // Taken in this order: a failing range names the first culprit.
  exchange_.choice(kExtractorBands, bands_);
  exchange_.choice(kExtractorWindow, window_);
  exchange_.comboText(kExtractorOverlap, overlap_);
  exchange_.check(kExtractorDoInPhase, doInPhase);
  exchange_.check(kExtractorDoOutPhase, doOutPhase);
  exchange_.number(kExtractorLRThreshold, lrThresh_);
  exchange_.number(kExtractorInThreshold, iThresh_);
  exchange_.number(kExtractorOutThreshold, oThresh_);
  // Each profile's Use and Invert checks are bound right after its side's threshold, with smear
  // and trigger after them.
  exchange_.check(kExtractorUseInProfile, useI_);
  exchange_.check(kExtractorInvertInProfile, invertI_);
  exchange_.number(kExtractorInSmear, iSmear_);
  exchange_.number(kExtractorInTrigger, itThresh_);
  exchange_.check(kExtractorUseOutProfile, useO_);
  exchange_.check(kExtractorInvertOutProfile, invertO_);
  exchange_.number(kExtractorOutSmear, oSmear_);
  exchange_.number(kExtractorOutTrigger, otThresh_);

  // Only these buttons change which controls are enabled, so only their clicks re-run the rules;
  // the spins and lists do not.
  for (QAbstractButton* b :
       {useI_, useO_, invertI_, invertO_, static_cast<QAbstractButton*>(doInPhase),
        static_cast<QAbstractButton*>(doOutPhase)})
    connect(b, &QAbstractButton::clicked, this, [this] { updateEnableStates(); });
  // Called after every control is bound, so the values it sets reach each of them.
  initialise();
}

void FreqExtractorDialog::prepareControls() {
  fillBandsList(bands_);
  fillWindowList(window_);
  fillOverlapList(overlap_);
  for (SpinEdit* threshold : {lrThresh_, iThresh_, oThresh_, itThresh_, otThresh_}) {
    // Every threshold and trigger uses the same dB range; the command's help calls -240 off.
    threshold->setSpinRange(-240, 0);
    threshold->setSpinPosition(1);
  }
  for (SpinEdit* smear : {iSmear_, oSmear_}) {
    // Smearing is a percentage, so the range is 0 to 100.
    smear->setSpinRange(0, 100);
    smear->setSpinPosition(1);
  }
}

void FreqExtractorDialog::applyEnableRules() {
  auto side = [](bool extract, bool use, QAbstractButton* useFile, SpinEdit* threshold,
                 const FileField* profile, QAbstractButton* invert, SpinEdit* trigger,
                 SpinEdit* smear) {
    // Use File and the side's threshold follow extraction alone, while the profile controls need
    // both toggles. For example, with In-Phase extracted and Use File off, the In-Phase threshold
    // stays enabled but the chooser, Invert, smear and trigger are disabled.
    useFile->setEnabled(extract);
    threshold->setEnabled(extract);
    const bool withProfile = extract && use;
    for (QWidget* w : std::initializer_list<QWidget*>{profile->edit, invert, profile->choose,
                                                      profile->play, trigger, smear})
      w->setEnabled(withProfile);
  };
  side(values_.integer(kExtractorDoInPhase) != 0, values_.integer(kExtractorUseInProfile) != 0,
       useI_, iThresh_, inProfile_, invertI_, itThresh_, iSmear_);
  side(values_.integer(kExtractorDoOutPhase) != 0, values_.integer(kExtractorUseOutProfile) != 0,
       useO_, oThresh_, outProfile_, invertO_, otThresh_, oSmear_);
  exchange_.toControls();
}

std::vector<EffectDialog::RequiredFile> FreqExtractorDialog::requiredFiles() const {
  // The input and both outputs are always required; a profile is added only when its side is both
  // extracted and using a file.
  std::vector<RequiredFile> required = {
      {input_, kNoInputName}, {lr_, kExtractorNoLR}, {io_, kExtractorNoIO}};
  // The focus goes to the profile's own chooser, the one button that fixes it.
  if (values_.integer(kExtractorUseInProfile) != 0 && values_.integer(kExtractorDoInPhase) != 0)
    required.push_back({inProfile_, kExtractorNoInPhaseModel});
  if (values_.integer(kExtractorUseOutProfile) != 0 && values_.integer(kExtractorDoOutPhase) != 0)
    required.push_back({outProfile_, kExtractorNoOutOfPhaseModel});
  return required;
}

FreqExtractorParams FreqExtractorDialog::currentParams() const {
  FreqExtractorParams params;
  params.options = runOptions();
  params.DoInPhase = values_.integer(kExtractorDoInPhase) != 0;
  params.DoOutPhase = values_.integer(kExtractorDoOutPhase) != 0;
  // Checked before the spectral lists, so this refusal comes first when both would fail.
  if (!params.DoInPhase && !params.DoOutPhase) throw BaseError(kExtractorNothingToExtract);
  QString refusal;
  const std::optional<SpectralChoice> choice = takeSpectralChoice(
      window_, values_.text(kExtractorWindow), bands_, values_.text(kExtractorBands),
      values_.text(kExtractorOverlap), INT_MAX, refusal);
  // The refusal text filled in by takeSpectralChoice becomes the error shown to the user.
  if (!choice) throw BaseError(refusal.toStdString());

  params.inputPath = pathOf(kInputPath);
  params.ioPath = pathOf(kExtractorIOPath);
  params.lrPath = pathOf(kExtractorLRPath);
  params.inProfilePath = pathOf(kExtractorInProfilePath);
  params.outProfilePath = pathOf(kExtractorOutProfilePath);
  params.overlap = choice->overlap;
  params.frameSize = choice->frameSize;
  params.windowCode = choice->windowCode;
  params.IThresh = static_cast<float>(values_.real(kExtractorInThreshold));
  params.ITThresh = static_cast<float>(values_.real(kExtractorInTrigger));
  params.OThresh = static_cast<float>(values_.real(kExtractorOutThreshold));
  params.OTThresh = static_cast<float>(values_.real(kExtractorOutTrigger));
  params.LRThresh = static_cast<float>(values_.real(kExtractorLRThreshold));
  // A profile whose side is not extracted is disabled in the dialog; it would
  // change nothing in the outputs, so it is neither opened nor able to fail the run.
  params.UseI = params.DoInPhase && values_.integer(kExtractorUseInProfile) != 0;
  params.UseO = params.DoOutPhase && values_.integer(kExtractorUseOutProfile) != 0;
  // Invert is passed as stored, even for a side whose profile is off.
  params.IExclude = values_.integer(kExtractorInvertInProfile) != 0;
  params.OExclude = values_.integer(kExtractorInvertOutProfile) != 0;
  params.ISmear = static_cast<float>(values_.real(kExtractorInSmear));
  params.OSmear = static_cast<float>(values_.real(kExtractorOutSmear));
  return params;
}

void FreqExtractorDialog::run() {
  // Built before the progress exists, so a refusal throws before any progress is shown.
  const FreqExtractorParams params = currentParams();
  const std::unique_ptr<Progress> progress = makeProgress();
  // The return value is not used here.
  runFreqExtractor(params, *progress);
}

std::vector<EffectDialog::CompareFile> FreqExtractorDialog::compareFiles() const {
  std::vector<CompareFile> files = EffectDialog::compareFiles();
  const QString input = values_.text(*input_->path);
  // Keeps every output and the input file, and drops any other file that is not an output.
  std::erase_if(files, [&](const CompareFile& file) { return !file.output && file.path != input; });
  return files;
}

void FreqExtractorDialog::addCompareLayers(CompareView& view) {
  const QString lr = values_.text(*lr_->path), io = values_.text(*io_->path);
  for (const CompareFile& file : compareFiles()) {
    // The L/R output is shown as one spectrum per channel, labelled as the left and right parts;
    // the I/O output is labelled in-phase and out-of-phase. Every other file gets a single
    // spectrum under its own name.
    if (file.output && file.path == lr)
      view.addChannelSpectra({QString::fromLatin1(kLeftPart), QString::fromLatin1(kRightPart)},
                             file.path);
    else if (file.output && file.path == io)
      view.addChannelSpectra(
          {QString::fromLatin1(kInPhasePart), QString::fromLatin1(kOutOfPhasePart)}, file.path);
    else
      view.addSpectrum(file.name, file.path);
  }
}

std::vector<std::string> FreqExtractorDialog::runCommandWords() const {
  // Uses the same params as a run, so the same refusals surface when the command is copied.
  return commandWords(currentParams());
}

EffectDialog::PreviewPlan FreqExtractorDialog::previewPlan() const {
  const auto params = currentParams();
  // Aligned, the run drops the delay itself.
  const int64_t delay = params.options.align ? 0 : outputDelay(params);
  // The params are captured by value, so the preview runs the settings taken now even if the
  // dialog changes afterwards.
  return {params.inputPath, delay, [params](const PreviewRequest& request, Progress& progress) {
            return previewFreqExtractor(params, request, progress);
          }};
}
