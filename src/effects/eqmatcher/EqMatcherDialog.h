#pragma once

#include "effects/eqmatcher/EqMatcherRun.h"
#include "ui/EffectDialog.h"

class QComboBox;
class QToolButton;
class SpinEdit;

inline constexpr char kEqMatcherCaption[] = "EQ Matcher";
inline constexpr char kChooseModelTitle[] = "Choose File for Model";

// EQ Matcher: imposes a model file's long-term spectral balance on an input,
// written with a gain or normalized through the temp file.
class EqMatcherDialog final : public EffectDialog {
  Q_OBJECT

 public:
  EqMatcherDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  EqMatcherParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override;
  std::vector<RequiredFile> requiredFiles() const override;
  bool checkBeforeRun() override;
  void run() override;
  PreviewPlan previewPlan() const override;

  const FileField* model_;
  const FileField* input_;
  const FileField* output_;
  QComboBox* bands_;
  QComboBox* window_;
  QComboBox* overlap_;
  SpinEdit* smear_;
  SpinEdit* strength_;
  SpinEdit* gain_;
  SpinEdit* modelGate_;
  SpinEdit* sourceGate_;
  QToolButton* preferences_;
};
