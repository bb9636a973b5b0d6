#pragma once

#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "ui/EffectDialog.h"

class QComboBox;
class QLineEdit;
class SpinEdit;

inline constexpr char kPhaseVocoderCaption[] = "Phase Vocoder";
// The section name only names the window: the dialog stores nothing.
inline constexpr char kPhaseVocoderName[] = "PhaseVocoder";

// The hidden Phase Vocoder: input, output, the spectral frame's lists and the
// time-adjust ratio; every opening starts from the defaults and nothing is
// stored. The pitch fields are inert. OK runs, Cancel closes.
class PhaseVocoderDialog final : public EffectDialog {
  Q_OBJECT

 public:
  PhaseVocoderDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  PhaseVocoderParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override {}
  bool keepsSettings() const override { return false; }
  std::vector<RequiredFile> requiredFiles() const override { return {}; }
  void run() override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;

  QComboBox* bands_;
  QComboBox* overlap_;
  QComboBox* window_;
  SpinEdit* semitones_;
  SpinEdit* cents_;
  SpinEdit* timeRatio_;
  QLineEdit* pitchRatio_;
};
