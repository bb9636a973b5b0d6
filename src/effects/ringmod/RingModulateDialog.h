#pragma once

#include "effects/ringmod/RingModulateRun.h"
#include "effects/ringmod/RingModulateSchema.h"
#include "ui/EffectDialog.h"

class QButtonGroup;
class QComboBox;
class QToolButton;
class SpinEdit;

inline constexpr char kRingModulateCaption[] = "RingModulate";
inline constexpr char kChooseInput1Title[] = "Choose File for Input 1";
inline constexpr char kChooseInput2Title[] = "Choose File for Input 2";

// Ring Modulate: a file times a second file, an oscillator, or its own delayed
// copy, written with a gain or normalized through the temp file.
class RingModulateDialog final : public EffectDialog {
  Q_OBJECT

 public:
  RingModulateDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  RingModulateParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override;
  std::vector<RequiredFile> requiredFiles() const override;
  bool takeUnstoredValues() override;
  // Sets the frequency's top in `mode` for the next time the values are taken.
  void limitFrequency(int mode);
  void run() override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;

  const FileField* input1_;
  const FileField* input2_;
  const FileField* output_;
  QButtonGroup* mode_;
  QComboBox* waveform_;
  SpinEdit* frequency_;
  SpinEdit* n_;
  SpinEdit* gain_;
  QToolButton* preferences_;
  // The frequency's range: up to half Input 1's rate in oscillator mode.
  Parameter frequencyRange_ = kRingFrequency;
};
