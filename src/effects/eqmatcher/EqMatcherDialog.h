#pragma once

#include <memory>

#include "effects/eqmatcher/EqMatcherEngine.h"
#include "effects/eqmatcher/EqMatcherPreview.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "ui/EffectDialog.h"

class QComboBox;
class QToolButton;
class SpinEdit;

inline constexpr char kEqMatcherCaption[] = "EQ Matcher";
inline constexpr char kChooseModelTitle[] = "Choose File for Model";
inline constexpr char kAppliedGainCurve[] = "Applied Gain";
inline constexpr char kSaveCurveTitle[] = "Save the EQ Curve";

// EQ Matcher: imposes a model file's long-term spectral balance on an input,
// written with a gain or normalized through the temp file. Save Curve… keeps
// the match alone, as an impulse any sound can be convolved with.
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
  void saveCurve();
  // The three files' spectra, and the gain the analysis applies (worked out again).
  void addCompareLayers(CompareView& view) override;
  std::vector<std::string> runCommandWords() const override;

  // The analyses previews made, kept while the dialog is open.
  std::shared_ptr<EqMatcherCurveCache> curves_ = std::make_shared<EqMatcherCurveCache>();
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
