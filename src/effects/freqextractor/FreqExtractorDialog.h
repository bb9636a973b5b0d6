#pragma once

#include "effects/freqextractor/FreqExtractorRun.h"
#include "ui/EffectDialog.h"

class QAbstractButton;
class QComboBox;
class SpinEdit;

inline constexpr char kFreqExtractorCaption[] = "Frequency Extractor";
inline constexpr char kChooseIOTitle[] = "Choose File for I/O";
inline constexpr char kChooseLRTitle[] = "Choose File for L/R";
inline constexpr char kInPhaseModelTitle[] = "In-Phase Model";
inline constexpr char kOutOfPhaseModelTitle[] = "Out-Of-Phase Model";
// The four parts, as the compare view names them.
inline constexpr char kLeftPart[] = "L/R Output: Left";
inline constexpr char kRightPart[] = "L/R Output: Right";
inline constexpr char kInPhasePart[] = "I/O Output: In-Phase";
inline constexpr char kOutOfPhasePart[] = "I/O Output: Out-Of-Phase";

// Frequency Extractor: a stereo input split into L/R and I/O files, each side
// (in-phase, out-of-phase) with its threshold and optional profile file. No
// Play When Done and no normalization: the engine writes both outputs.
class FreqExtractorDialog final : public EffectDialog {
  Q_OBJECT

 public:
  FreqExtractorDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  FreqExtractorParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override;
  std::vector<RequiredFile> requiredFiles() const override;
  void run() override;
  // The input and the two outputs, not the profiles.
  std::vector<CompareFile> compareFiles() const override;
  // The input, and the four parts the outputs' channels hold.
  void addCompareLayers(CompareView& view) override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;

  const FileField* input_;
  const FileField* lr_;
  const FileField* io_;
  const FileField* inProfile_;
  const FileField* outProfile_;
  QComboBox* bands_;
  QComboBox* window_;
  QComboBox* overlap_;
  QAbstractButton* useI_;
  QAbstractButton* useO_;
  QAbstractButton* invertI_;
  QAbstractButton* invertO_;
  SpinEdit* lrThresh_;
  SpinEdit* iThresh_;
  SpinEdit* oThresh_;
  SpinEdit* iSmear_;
  SpinEdit* oSmear_;
  SpinEdit* itThresh_;
  SpinEdit* otThresh_;
};
