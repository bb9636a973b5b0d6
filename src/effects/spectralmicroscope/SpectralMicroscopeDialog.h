#pragma once

#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"
#include "effects/spectralmicroscope/SpectralMicroscopeSchema.h"
#include "ui/EffectDialog.h"

class QButtonGroup;
class QComboBox;
class SpinEdit;

inline constexpr char kSpectralMicroscopeCaption[] = "Spectral Microscope";

// The hidden Spectral Microscope: input, output, the spectral frame's lists,
// a frequency band, and the inert method, smearing and randomizing controls.
class SpectralMicroscopeDialog final : public EffectDialog {
  Q_OBJECT

 public:
  SpectralMicroscopeDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  SpectralMicroscopeParams currentParams() const;

 private:
  void prepareControls() override;
  void applyEnableRules() override {}
  bool takeUnstoredValues() override;
  std::vector<RequiredFile> requiredFiles() const override;
  void run() override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;

  SectionValues unstored_;
  ControlExchange unstoredExchange_;
  const FileField* input_;
  const FileField* output_;
  QComboBox* bands_;
  QComboBox* window_;
  QComboBox* overlap_;
  SpinEdit* lower_;
  SpinEdit* upper_;
  SpinEdit* smearing_;
  SpinEdit* odds_;
  SpinEdit* variance_;
  QButtonGroup* method_;
};
