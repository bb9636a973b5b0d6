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
#include <QVBoxLayout>
#include <cmath>

#include "dsp/FunctionTable.h"
#include "effects/vocoder/VocoderEngine.h"
#include "effects/vocoder/VocoderSchema.h"
#include "framework/FileIdentity.h"
#include "framework/Normalizer.h"
#include "framework/ui/LeadingInteger.h"
#include "framework/ui/MessageBoxes.h"
#include "framework/ui/SpinEdit.h"

namespace {

QLabel* label(const char* text, QWidget* parent) {
  return new QLabel(QString::fromLatin1(text), parent);
}

QComboBox* typedCombo(int characters, QWidget* parent) {
  auto* combo = new QComboBox(parent);
  combo->setEditable(true);
  combo->setInsertPolicy(QComboBox::NoInsert);
  combo->setMinimumContentsLength(characters);
  combo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  return combo;
}

}  // namespace

VocoderDialog::VocoderDialog(Services& services, QWidget* parent)
    : EffectDialog(services, kVocoderCaption, kVocoderSection, kVocoderSchema, kAUnhandledError,
                   parent) {
  auto* files = new QGridLayout;
  carrier_ = &addFileField(files, 0, QStringLiteral("&Carrier"), "Carrier", "CarrierFull",
                           kChooseCarrierTitle, ChooserKind::Open);
  modulator_ = &addFileField(files, 1, QStringLiteral("&Modulator"), "Modulator", "ModulatorFull",
                             kChooseModulatorTitle, ChooserKind::Open);
  output_ = &addFileField(files, 2, QStringLiteral("&Output"), "Output", "OutputFull",
                          kChooseVocoderOutputTitle, ChooserKind::Save);

  bands_ = new QComboBox(this);
  window_ = new QComboBox(this);
  overlap_ = typedCombo(4, this);
  channels_ = typedCombo(6, this);
  auto* analysis = new QGridLayout;
  analysis->addWidget(label("# Bands:", this), 0, 0);
  analysis->addWidget(bands_, 0, 1);
  analysis->addWidget(label(" Window:", this), 0, 2, Qt::AlignRight);
  analysis->addWidget(window_, 0, 3);
  analysis->addWidget(label("Overlap:", this), 1, 0);
  analysis->addWidget(overlap_, 1, 1);
  analysis->addWidget(label("# Vocoder Channels:", this), 1, 2, Qt::AlignRight);
  analysis->addWidget(channels_, 1, 3);

  gain_ = new SpinEdit(this);
  gain_->setObjectName(QStringLiteral("Gain"));
  gain_->setWidthInCharacters(5);
  auto* normalize = new QPushButton(QStringLiteral("32-bit Normalize"), this);
  normalize->setCheckable(true);
  normalize->setAutoDefault(false);
  preferences_ = makePreferencesButton();
  auto* gainRow = new QHBoxLayout;
  gainRow->addWidget(label("Gain Adjust:", this));
  gainRow->addWidget(gain_);
  gainRow->addWidget(label("dB", this));
  gainRow->addStretch(1);
  gainRow->addWidget(normalize);
  gainRow->addWidget(preferences_);

  QCheckBox* play = makePlayWhenDone();
  auto* actions = new QHBoxLayout;
  actions->addWidget(play);
  actions->addStretch(1);
  actions->addWidget(processButton());
  actions->addWidget(doneButton());

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(files);
  layout->addLayout(analysis);
  layout->addLayout(gainRow);
  layout->addLayout(actions);
  layout->setSizeConstraint(QLayout::SetFixedSize);

  exchange_.check("Play", play);
  exchange_.check("Norm", normalize);
  exchange_.choice("Bands", bands_);
  exchange_.choice("Window", window_);
  exchange_.comboText("Overlap", overlap_);
  exchange_.comboText("VChans", channels_);

  connect(normalize, &QPushButton::clicked, this, [this] { updateEnableStates(); });
  bands_->installEventFilter(this);
  channels_->installEventFilter(this);
  initialise();
}

bool VocoderDialog::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::FocusOut && (watched == bands_ || watched == channels_))
    limitChannels();
  return EffectDialog::eventFilter(watched, event);
}

void VocoderDialog::prepareControls() {
  window_->clear();
  for (int code : kWindowListOrder) {
    const std::string_view name = functionName(code);
    window_->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), code);
  }
  bands_->clear();
  channels_->clear();
  for (int n = 8; n <= 16384; n *= 2) {
    bands_->addItem(QString::number(n), n);
    channels_->addItem(QString::number(n), n);
  }
  overlap_->clear();
  for (int k = 1; k <= 256; k *= 2) overlap_->addItem(QString::number(k), k);
  gain_->setSpinRange(-120, 120);
  gain_->setSpinPosition(0);
  gain_->setText(QStringLiteral("0"));
}

void VocoderDialog::applyEnableRules() {
  const bool norm = values_.integer("Norm") != 0;
  preferences_->setEnabled(norm);
  gain_->setEnabled(!norm);
}

void VocoderDialog::limitChannels() {
  if (!exchange_.toMembers()) return;
  const int index = findEntryByPrefix(bands_, values_.text("Bands"));
  if (index < 0) return;
  const int half = bands_->itemData(index).toInt() / 2;
  if (half < leadingInteger(values_.text("VChans"))) {
    values_.setText("VChans", QString::number(half));
    exchange_.toControls();
  }
}

std::vector<EffectDialog::RequiredFile> VocoderDialog::requiredFiles() const {
  return {{carrier_, kVocoderNoCarrier},
          {modulator_, kVocoderNoModulator},
          {output_, kVocoderNoOutput}};
}

bool VocoderDialog::checkBeforeRun() {
  const auto refuse = [this](QWidget* control, const QString& text) {
    services_.messages.show(this, QString::fromLatin1(kMessageCaption), text);
    control->setFocus(Qt::OtherFocusReason);
    if (auto* spin = qobject_cast<SpinEdit*>(control)) spin->selectAll();
    return false;
  };
  if (findEntryByPrefix(window_, values_.text("Window")) < 0)
    return refuse(window_, QString::fromLatin1(kVocoderNoSuchWindow));
  if (findEntryByPrefix(bands_, values_.text("Bands")) < 0)
    return refuse(bands_, QString::fromLatin1(kVocoderNoSuchBands));
  if (leadingInteger(values_.text("Overlap")) < 1)
    return refuse(overlap_, QString::fromLatin1(kVocoderOverlapBelowOne));
  if (leadingInteger(values_.text("VChans")) < 1)
    return refuse(channels_, QString::fromLatin1(kVocoderChannelsBelowOne));
  // The gain is read only where it counts: normalizing, its field is disabled.
  gainDb_ = 0.0;
  if (values_.integer("Norm") == 0) {
    bool ok = false;
    const double typed = QLocale::c().toDouble(gain_->text().trimmed(), &ok);
    if (!ok || !std::isfinite(typed)) return refuse(gain_, QString::fromLatin1(kEnterNumber));
    if (!kVocoderGain.inRange(typed))
      return refuse(gain_, QString::fromLatin1(kEnterNumberBetween)
                               .arg(kVocoderGain.minimum)
                               .arg(kVocoderGain.maximum));
    gainDb_ = typed;
  }
  return true;
}

void VocoderDialog::run() {
  VocoderParams params;
  params.carrier = pathOf("CarrierFull");
  params.modulator = pathOf("ModulatorFull");
  params.output = pathOf("OutputFull");
  params.temp = nativePath(tempPath());
  params.overlap = leadingInteger(values_.text("Overlap"));
  params.bands = bands_->itemData(findEntryByPrefix(bands_, values_.text("Bands"))).toInt();
  params.window = window_->itemData(findEntryByPrefix(window_, values_.text("Window"))).toInt();
  params.vchans = leadingInteger(values_.text("VChans"));
  params.gain = static_cast<int>(gainDb_);  // truncated to whole decibels
  params.normalize = values_.integer("Norm") != 0;

  std::vector<std::string> writes = {params.output};
  if (params.normalize) writes.push_back(params.temp);
  refuseOverwritingInputs(writes, {params.carrier, params.modulator});

  float peak = 0.0f;
  int bits = 0;
  {
    // The engine, its files closed, is gone before the normalization reads them.
    const std::unique_ptr<Progress> progress = makeProgress();
    const VocoderEngine engine(params, *progress);
    peak = engine.peak;
    bits = engine.bitsPerSample;
  }
  if (params.normalize) {
    const std::unique_ptr<Progress> progress = makeProgress();
    Normalizer(params.temp, params.output, peak, bits, *progress);
  }
}
