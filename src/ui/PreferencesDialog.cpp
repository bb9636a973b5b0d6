/*
 * Edits and stores the settings shared by runs: the temp file, output depth, level target,
 * true-peak ceiling, alignment and mix. storedRunOptions and storeRunOptions convert between
 * RunOptions and the store's shared section, with an out-of-range stored value replaced by its
 * parameter's default. PreferencesDialog loads the same stored values into its widgets and keeps
 * the target controls enabled to match the chosen kind. It writes the temp path and runOptions
 * back only on accept, so Cancel leaves the store untouched.
 */
#include "ui/PreferencesDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <algorithm>

#include "framework/TempFile.h"
#include "ui/FileChooser.h"
#include "ui/Icons.h"
#include "ui/SettingsStore.h"

namespace {

QString latin1(std::string_view text) {
  // Uses the view's size, so the view need not be null-terminated.
  return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
}

QString sharedSection() {
  return QString::fromLatin1(kSharedSection);
}

int storedInt(const SettingsStore& store, const Parameter& parameter) {
  const int value = store.GetProfileInt(sharedSection(), latin1(parameter.key),
                                        static_cast<int>(parameter.defaultNumber()));
  // An out-of-range stored value falls back to the default rather than being clamped to the range.
  return parameter.inRange(value) ? value : static_cast<int>(parameter.defaultNumber());
}

double storedReal(const SettingsStore& store, const Parameter& parameter) {
  // Reals are stored as text and read back with parseProfileReal; a missing key yields the
  // default's text.
  const double value = parseProfileReal(store.GetProfileString(
      sharedSection(), latin1(parameter.key), latin1(parameter.defaultValue)));
  return parameter.inRange(value) ? value : parameter.defaultNumber();
}

// The value a target kind starts from when it is chosen.
double startingValue(int kind) {
  // Loudness starts at -23 LUFS; every other kind starts at -1.
  return kind == kTargetLoudness ? -23.0 : -1.0;
}

// The values each kind takes, as the command line's options take them.
double lowestValue(int kind) {
  // Loudness goes down to -70 and the other kinds down to -100; the target spin box's range always
  // ends at 0.
  return kind == kTargetLoudness ? -70.0 : -100.0;
}

// The options of a depth and a target as Preferences hold them: a kind, its
// value, and for loudness an optional true-peak ceiling.
RunOptions runOptionsOf(int depth, int kind, double value, bool ceiling, double ceilingValue) {
  RunOptions options;
  // The index is cast straight to Depth, so the depth combo's item order must follow Depth.
  options.depth = static_cast<Depth>(depth);
  switch (kind) {
    case kTargetPeak:
      options.target.peakDbfs = value;
      break;
    case kTargetTruePeak:
      options.target.truePeakDbtp = value;
      break;
    case kTargetLoudness:
      // A loudness below -70 is raised: -80 becomes -70. Peak values pass through unchanged.
      options.target.loudnessLufs = std::max(value, lowestValue(kTargetLoudness));
      // The ceiling applies only to loudness; for the other kinds the checkbox is ignored.
      if (ceiling) options.target.truePeakDbtp = ceilingValue;
      break;
    // None, or an unknown kind, leaves the target empty.
    default:
      break;
  }
  return options;
}

}  // namespace

RunOptions storedRunOptions(const SettingsStore& store) {
  RunOptions options =
      runOptionsOf(storedInt(store, kSharedDepth), storedInt(store, kSharedTarget),
                   storedReal(store, kSharedTargetValue), storedInt(store, kSharedCeiling) != 0,
                   storedReal(store, kSharedCeilingValue));
  options.align = storedInt(store, kSharedAlign) != 0;
  options.mixPercent = storedReal(store, kSharedMix);
  return options;
}

void storeRunOptions(SettingsStore& store, const RunOptions& options) {
  const LevelTarget& target = options.target;
  int kind = kTargetNone;
  // With no target, the parameter's default is written as the value.
  double value = kSharedTargetValue.defaultNumber();
  // When several target fields are set, the order of these checks picks the kind: peak, then
  // loudness, then true peak alone. Loudness with truePeakDbtp set is stored as loudness with a
  // ceiling.
  if (target.peakDbfs) {
    kind = kTargetPeak;
    value = *target.peakDbfs;
  } else if (target.loudnessLufs) {
    kind = kTargetLoudness;
    value = *target.loudnessLufs;
  } else if (target.truePeakDbtp) {
    kind = kTargetTruePeak;
    value = *target.truePeakDbtp;
  }
  const bool ceiling = kind == kTargetLoudness && target.truePeakDbtp;
  store.WriteProfileInt(sharedSection(), latin1(kSharedDepth.key), static_cast<int>(options.depth));
  store.WriteProfileInt(sharedSection(), latin1(kSharedTarget.key), kind);
  store.WriteProfileString(sharedSection(), latin1(kSharedTargetValue.key),
                           formatProfileReal(value));
  store.WriteProfileInt(sharedSection(), latin1(kSharedCeiling.key), ceiling ? 1 : 0);
  // Without a ceiling, the old ceiling value stays in the store, and the spin box shows it again
  // next time.
  if (ceiling) {
    store.WriteProfileString(sharedSection(), latin1(kSharedCeilingValue.key),
                             formatProfileReal(*target.truePeakDbtp));
  }
  store.WriteProfileInt(sharedSection(), latin1(kSharedAlign.key), options.align ? 1 : 0);
  store.WriteProfileString(sharedSection(), latin1(kSharedMix.key),
                           formatProfileReal(options.mixPercent));
}

PreferencesDialog::PreferencesDialog(Services& services, QWidget* parent)
    : QDialog(parent), services_(services) {
  setObjectName(QStringLiteral("Preferences"));
  setWindowTitle(QString::fromLatin1(kPreferencesCaption));
  setWindowIcon(applicationIcon());

  auto* choose = new QPushButton(QStringLiteral("&Temp File"), this);
  choose->setObjectName(QStringLiteral("ChooseTemp"));
  edit_ = new QLineEdit(this);
  // The widgets' object names are their settings keys.
  edit_->setObjectName(latin1(kSharedTemp.key));
  edit_->setReadOnly(true);
  edit_->setMinimumWidth(edit_->fontMetrics().averageCharWidth() * 44);

  depth_ = new QComboBox(this);
  depth_->setObjectName(latin1(kSharedDepth.key));
  // In the order of Depth.
  depth_->addItems({tr("As specified"), tr("16 bits"), tr("24 bits"), tr("32 bits"), tr("Float")});
  auto* depthLabel = new QLabel(tr("Output &depth"), this);
  depthLabel->setBuddy(depth_);

  target_ = new QComboBox(this);
  target_->setObjectName(latin1(kSharedTarget.key));
  target_->addItems({tr("None"), tr("Peak (dBFS)"), tr("True peak (dBTP)"), tr("Loudness (LUFS)")});
  targetValue_ = new QDoubleSpinBox(this);
  targetValue_->setObjectName(latin1(kSharedTargetValue.key));
  targetValue_->setDecimals(1);
  targetValue_->setSingleStep(0.5);
  auto* targetLabel = new QLabel(tr("&Level"), this);
  targetLabel->setBuddy(target_);

  ceiling_ = new QCheckBox(tr("True-peak &ceiling (dBTP)"), this);
  ceiling_->setObjectName(latin1(kSharedCeiling.key));
  ceilingValue_ = new QDoubleSpinBox(this);
  ceilingValue_->setObjectName(latin1(kSharedCeilingValue.key));
  ceilingValue_->setDecimals(1);
  ceilingValue_->setSingleStep(0.5);
  // The ceiling's range is fixed by its parameter; the target's range depends on the kind and is
  // set below.
  ceilingValue_->setRange(kSharedCeilingValue.minimum, kSharedCeilingValue.maximum);

  align_ = new QCheckBox(tr("&Align outputs with their input (drop the analysis delay)"), this);
  align_->setObjectName(latin1(kSharedAlign.key));
  mix_ = new QDoubleSpinBox(this);
  mix_->setObjectName(latin1(kSharedMix.key));
  mix_->setDecimals(1);
  mix_->setRange(kSharedMix.minimum, kSharedMix.maximum);
  auto* mixLabel = new QLabel(tr("Effect &mix (%)"), this);
  mixLabel->setBuddy(mix_);

  auto* ok = new QPushButton(tr("OK"), this);
  ok->setObjectName(QStringLiteral("OK"));
  ok->setDefault(true);
  auto* cancel = new QPushButton(tr("Cancel"), this);
  cancel->setObjectName(QStringLiteral("Cancel"));

  auto* layout = new QGridLayout(this);
  layout->addWidget(choose, 0, 0);
  layout->addWidget(edit_, 0, 1, 1, 2);
  layout->addWidget(depthLabel, 1, 0);
  layout->addWidget(depth_, 1, 1);
  layout->addWidget(targetLabel, 2, 0);
  layout->addWidget(target_, 2, 1);
  layout->addWidget(targetValue_, 2, 2);
  layout->addWidget(ceiling_, 3, 1);
  layout->addWidget(ceilingValue_, 3, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(ok);
  layout->addWidget(align_, 4, 0, 1, 3);
  layout->addWidget(mixLabel, 5, 0);
  layout->addWidget(mix_, 5, 1);
  layout->addLayout(buttons, 6, 0, 1, 3);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  connect(choose, &QPushButton::clicked, this, &PreferencesDialog::chooseTemp);
  connect(ok, &QPushButton::clicked, this, &PreferencesDialog::accept);
  connect(cancel, &QPushButton::clicked, this, &PreferencesDialog::reject);
  // Toggling the ceiling changes only which controls are enabled.
  connect(ceiling_, &QCheckBox::toggled, this, &PreferencesDialog::showTarget);

  temp_ = storedTempPath(services_.settings);
  edit_->setText(temp_);

  // The stored choices, then the reaction to the user's: choosing a kind
  // starts its value afresh, restoring one must not.
  depth_->setCurrentIndex(storedInt(services_.settings, kSharedDepth));
  const int kind = storedInt(services_.settings, kSharedTarget);
  target_->setCurrentIndex(kind);
  // The range is set before the value, so the spin box clamps the value to the kind: a stored -80
  // with loudness shows -70.
  targetValue_->setRange(lowestValue(kind), 0.0);
  targetValue_->setValue(storedReal(services_.settings, kSharedTargetValue));
  ceiling_->setChecked(storedInt(services_.settings, kSharedCeiling) != 0);
  ceilingValue_->setValue(storedReal(services_.settings, kSharedCeilingValue));
  align_->setChecked(storedInt(services_.settings, kSharedAlign) != 0);
  mix_->setValue(storedReal(services_.settings, kSharedMix));
  showTarget();
  // This is connected only after the stored kind has been set, so restoring it does not reach
  // targetChosen.
  connect(target_, &QComboBox::currentIndexChanged, this, &PreferencesDialog::targetChosen);
}

void PreferencesDialog::targetChosen(int kind) {
  targetValue_->setRange(lowestValue(kind), 0.0);
  // A kind the user picks starts from its starting value: loudness at -23, the others at -1.
  targetValue_->setValue(startingValue(kind));
  showTarget();
}

void PreferencesDialog::showTarget() {
  const int kind = target_->currentIndex();
  targetValue_->setEnabled(kind != kTargetNone);
  ceiling_->setEnabled(kind == kTargetLoudness);
  // The ceiling value is editable only for loudness, and only with the box ticked.
  ceilingValue_->setEnabled(kind == kTargetLoudness && ceiling_->isChecked());
}

RunOptions PreferencesDialog::runOptions() const {
  // This goes through runOptionsOf, as storedRunOptions does, so the dialog and the store build
  // options the same way.
  RunOptions options =
      runOptionsOf(depth_->currentIndex(), target_->currentIndex(), targetValue_->value(),
                   ceiling_->isChecked(), ceilingValue_->value());
  options.align = align_->isChecked();
  options.mixPercent = mix_->value();
  return options;
}

void PreferencesDialog::chooseTemp() {
  // The chooser opens where the file really is: a relative name lives in the
  // system's temporary directory.
  const QString where = pathFromNative(resolveTempPath(nativePath(temp_)));
  FileChooser chooser(temp_, where);
  chooser.ChooseSave(services_.choosers, this, QString::fromLatin1(kChooseTempTitle));
  // After a cancel, fullPath is still where, so temp_ keeps its stored, possibly relative, form;
  // choosing that same resolved path keeps it too.
  if (chooser.fullPath != where) temp_ = chooser.fullPath;
  edit_->setText(temp_);
}

void PreferencesDialog::accept() {
  // The store is written only here, so Cancel leaves it as it was.
  storeTempPath(services_.settings, temp_);
  storeRunOptions(services_.settings, runOptions());
  QDialog::accept();
}
