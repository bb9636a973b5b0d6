#pragma once

#include "effects/decimate/DecimateRun.h"
#include "ui/EffectDialog.h"

class QAbstractButton;
class QComboBox;
class SpinEdit;

inline constexpr char kDecimateCaption[] = "Decimate";

// Decimate: bit reduction, justify, gains, pre-filter, downsampling and
// post-filter, each stage switched by its toggle.
class DecimateDialog final : public EffectDialog {
  Q_OBJECT

 public:
  DecimateDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  DecimateParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override;
  std::vector<RequiredFile> requiredFiles() const override;
  void run() override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;

  const FileField* input_;
  const FileField* output_;
  SpinEdit* bits_;
  SpinEdit* gain1_;
  SpinEdit* gain2_;
  QAbstractButton* positive_;
  QAbstractButton* negative_;
  QAbstractButton* hpf1_;
  QAbstractButton* lpf1_;
  QAbstractButton* hpf2_;
  QAbstractButton* lpf2_;
  QComboBox* cutoff1_;
  QComboBox* cutoff2_;
  QComboBox* target_;
};
