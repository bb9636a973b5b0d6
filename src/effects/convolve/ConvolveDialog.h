#pragma once

#include "effects/convolve/ConvolveRun.h"
#include "ui/EffectDialog.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QToolButton;
class SpinEdit;

inline constexpr char kConvolveCaption[] = "Convolve";
inline constexpr char kChooseImpulseTitle[] = "Choose File for Impulse";
inline constexpr char kGainLabel[] = "Output Gain Adjust (dB):";
inline constexpr char kImpulseEnvelopeTitle[] = "Impulse Envelope";
inline constexpr char kWetDryLabel[] = "Wet / Dry Percentage:";

// Convolve: an input filtered through blocks of an impulse file, with a gain,
// or normalized (optionally mixed back with the dry input) through the temp file.
class ConvolveDialog final : public EffectDialog {
  Q_OBJECT

 public:
  ConvolveDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  ConvolveParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override;
  std::vector<RequiredFile> requiredFiles() const override;
  bool checkBeforeRun() override;
  void run() override;
  // The impulse's spectrum beside the input's and the output's, and its envelope.
  void addCompareLayers(CompareView& view) override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;
  // Sets the impulse length to the impulse file's duration at the input's rate.
  void takeImpulseLength();

  const FileField* input_;
  const FileField* impulse_;
  const FileField* output_;
  QCheckBox* scale_;
  QCheckBox* mixBack_;
  QToolButton* preferences_;
  QLabel* valueLabel_;
  SpinEdit* value_;
  QComboBox* window_;
  SpinEdit* length_;
  QToolButton* lengthFromFile_;
};
