#include "effects/convolve/ConvolveDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QToolButton>

#include "base/BaseError.h"
#include "effects/convolve/ConvolveEngine.h"
#include "effects/convolve/ConvolveSchema.h"
#include "framework/FileIdentity.h"
#include "framework/TempFile.h"
#include "sound/SoundFile.h"
#include "sound/SoundStream.h"
#include "ui/MessageBoxes.h"
#include "ui/SettingsStore.h"
#include "ui/SpectralLists.h"
#include "ui/SpinEdit.h"

ConvolveDialog::ConvolveDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kConvolveCaption, kConvolveSection, kConvolveSchema, kAUnhandledError,
                   parent) {
  auto* files = new QGridLayout;
  input_ = &addFileField(files, 0, QStringLiteral("I&nput"), "Input", "InputFull",
                         kChooseConvolveInputTitle, ChooserKind::Open);
  impulse_ = &addFileField(files, 1, QStringLiteral("I&mpulse"), "Impulse", "ImpulseFull",
                           kChooseImpulseTitle, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), "Output", "OutputFull",
                          kChooseConvolveOutputTitle, ChooserKind::Save);

  auto* moving = new QCheckBox(QStringLiteral("Mo&ving"), this);
  scale_ = new QCheckBox(QStringLiteral("S&cale Impulse"), this);
  auto* brighten = new QCheckBox(QStringLiteral("&Brighten"), this);
  auto* options = new QHBoxLayout;
  options->addWidget(moving);
  options->addWidget(scale_);
  options->addWidget(brighten);
  options->addStretch(1);

  auto* normalize = new QCheckBox(QStringLiteral("32-bit No&rmalize"), this);
  mixBack_ = new QCheckBox(QStringLiteral("Mi&x Back Input"), this);
  preferences_ = makePreferencesButton();
  auto* normalizing = new QHBoxLayout;
  normalizing->addWidget(normalize);
  normalizing->addWidget(mixBack_);
  normalizing->addStretch(1);
  normalizing->addWidget(preferences_);

  // Wide enough for the longer of its two texts, so the field does not move.
  valueLabel_ = new QLabel(QStringLiteral("Output Gain Adjust Percentage:"), this);
  valueLabel_->setObjectName(QStringLiteral("ValueLabel"));
  valueLabel_->setMinimumWidth(valueLabel_->sizeHint().width());
  value_ = spin(6, this);
  auto* valueRow = new QHBoxLayout;
  valueRow->addWidget(valueLabel_);
  valueRow->addStretch(1);
  valueRow->addWidget(value_);

  window_ = new QComboBox(this);
  auto* windowRow = new QHBoxLayout;
  windowRow->addWidget(label(" Window:", this));
  windowRow->addWidget(window_, 1);

  length_ = spin(10, this);
  lengthFromFile_ = new QToolButton(this);
  lengthFromFile_->setObjectName(QStringLiteral("ImpulseLengthFromFile"));
  lengthFromFile_->setIcon(style()->standardIcon(QStyle::SP_FileDialogDetailedView));
  lengthFromFile_->setToolTip(QStringLiteral("Impulse length from the impulse file"));
  auto* lengthRow = new QHBoxLayout;
  lengthRow->addWidget(label("Impulse Length:", this));
  lengthRow->addWidget(length_, 1);
  lengthRow->addWidget(lengthFromFile_);

  QCheckBox* play = makePlayWhenDone();
  setRows({files, options, normalizing, valueRow, windowRow, lengthRow, actionsRow(play)});

  // Taken in this order: a failing range names the first culprit.
  exchange_.check("Mode", normalize);
  exchange_.check("Moving", moving);
  exchange_.check("Mix", mixBack_);
  exchange_.check("Brighten", brighten);
  exchange_.number("Gain", value_);
  exchange_.check("Play", play);
  exchange_.choice("Window", window_);
  exchange_.check("Scale", scale_);
  exchange_.number("ImpulseLength", length_);

  for (QCheckBox* box : {normalize, moving, mixBack_})
    connect(box, &QCheckBox::clicked, this, [this] { updateEnableStates(); });
  // After a chooser has stored its file (connected after the framework's own
  // handler): the impulse-length button follows the file names.
  for (const FileField* field : {input_, impulse_})
    connect(field->choose, &QPushButton::clicked, this, [this] { applyEnableRules(); });
  connect(lengthFromFile_, &QToolButton::clicked, this, &ConvolveDialog::takeImpulseLength);
  initialise();
}

void ConvolveDialog::prepareControls() {
  length_->setSpinRange(1, 240);
  length_->setSpinPosition(1);
  value_->setSpinRange(-120, 120);
  value_->setSpinPosition(0);
  fillWindowList(window_);
}

void ConvolveDialog::applyEnableRules() {
  const bool moving = values_.integer("Moving") != 0;
  scale_->setEnabled(moving);
  const bool normalize = values_.integer("Mode") != 0;
  mixBack_->setEnabled(normalize);
  preferences_->setEnabled(normalize);
  if (!normalize) {
    valueLabel_->setText(QString::fromLatin1(kGainLabel));
    value_->setEnabled(true);
  } else if (values_.integer("Mix") != 0) {
    valueLabel_->setText(QString::fromLatin1(kWetDryLabel));
    value_->setEnabled(true);
  } else {
    valueLabel_->clear();
    value_->setEnabled(false);
  }
  // Moving reads the impulse block by block: a length from the file means nothing then.
  lengthFromFile_->setEnabled(!moving && !values_.text("Input").isEmpty() &&
                              !values_.text("Impulse").isEmpty());
}

std::vector<EffectDialog::RequiredFile> ConvolveDialog::requiredFiles() const {
  return {{input_, kConvolveNoInput}, {impulse_, kConvolveNoImpulse}, {output_, kConvolveNoOutput}};
}

bool ConvolveDialog::checkBeforeRun() {
  const QString caption = QString::fromLatin1(kMessageCaption);
  const bool normalize = values_.integer("Mode") != 0;
  // The stored text itself: an empty setting is refused, not resolved to the directory.
  if (normalize && storedTempPath(services_.settings).isEmpty()) {
    services_.messages.show(this, caption, QString::fromLatin1(kConvolveNoTemp));
    preferences_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  const double seconds = values_.real("ImpulseLength");
  if (impulseTooShort(seconds)) {
    services_.messages.show(this, caption, QString::fromLatin1(kImpulseTooShort));
    length_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  if (seconds > kLargeImpulseSeconds &&
      !services_.messages.askYesNo(
          this, caption, QString::fromStdString(formatText(kLargeImpulseQuestion, seconds)))) {
    length_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  if (findEntryByPrefix(window_, values_.text("Window")) < 0) {
    services_.messages.show(this, caption, QString::fromLatin1(kNoSuchWindow));
    window_->setFocus(Qt::OtherFocusReason);
    return false;
  }
  return true;
}

void ConvolveDialog::run() {
  ConvolveParams params;
  params.input = pathOf("InputFull");
  params.impulse = pathOf("ImpulseFull");
  params.output = pathOf("OutputFull");
  params.temp = nativePath(tempPath());
  params.impulseSeconds = static_cast<float>(values_.real("ImpulseLength"));
  params.windowCode = window_->itemData(findEntryByPrefix(window_, values_.text("Window"))).toInt();
  params.moving = values_.integer("Moving") != 0;
  params.scaleImpulse = values_.integer("Scale") != 0;
  params.brighten = values_.integer("Brighten") != 0;
  params.normalize = values_.integer("Mode") != 0;
  params.mixBack = values_.integer("Mix") != 0;
  params.value = static_cast<float>(values_.real("Gain"));

  std::vector<std::string> writes = {params.output};
  if (params.normalize) writes.push_back(params.temp);
  refuseOverwritingInputs(writes, {params.input, params.impulse});
  // The engine throws its errors; the framework shows each one once.
  const std::unique_ptr<Progress> progress = makeProgress();
  ConvolveEngine engine(params, *progress);
}

void ConvolveDialog::takeImpulseLength() {
  // A range prompt may show; the length is replaced regardless.
  const bool taken = exchange_.toMembers();
  if (values_.text("Impulse").isEmpty() || values_.text("Input").isEmpty()) return;
  const QString caption = QString::fromLatin1(kMessageCaption);
  try {
    double seconds = 0;
    {
      SoundStream impulse(pathOf("ImpulseFull"), kRiffType, kReaderBlockLength);
      SoundStream input(pathOf("InputFull"), kRiffType, kReaderBlockLength);
      seconds = static_cast<double>(impulse.file->frameCount) / input.file->sampleRate;
    }
    values_.setReal("ImpulseLength", static_cast<float>(seconds));
    // Only the length when a number was refused: the rest stays as typed.
    if (taken)
      exchange_.toControls();
    else
      exchange_.toControl("ImpulseLength");
  } catch (const BaseError& error) {
    services_.messages.show(this, caption, messageText(error.what()));
  } catch (...) {
    services_.messages.show(this, caption, QString::fromLatin1(kAUnhandledError));
  }
}
