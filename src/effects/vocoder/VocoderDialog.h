#pragma once

#include "effects/vocoder/VocoderRun.h"
#include "ui/EffectDialog.h"

class QComboBox;
class QToolButton;
class SpinEdit;

inline constexpr char kVocoderCaption[] = "Vocoder";
inline constexpr char kChooseCarrierTitle[] = "Choose File for Carrier";
inline constexpr char kChooseModulatorTitle[] = "Choose File for Modulator";

// Vocoder: the modulator's spectral envelope imposed on the carrier, written
// with a gain or normalized through the temp file.
class VocoderDialog final : public EffectDialog {
  Q_OBJECT

 public:
  VocoderDialog(Services& services, QWidget* parent = nullptr);

  // The run the controls describe now, as PROCESS would start it (the values
  // already taken); throws BaseError where PROCESS would refuse.
  VocoderParams currentParams() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void prepareControls() override;
  void applyEnableRules() override;
  std::vector<RequiredFile> requiredFiles() const override;
  bool checkBeforeRun() override;
  void run() override;
  std::vector<std::string> runCommandWords() const override;
  PreviewPlan previewPlan() const override;
  // No more channels than half the bands.
  void limitChannels();

  const FileField* carrier_;
  const FileField* modulator_;
  const FileField* output_;
  QComboBox* bands_;
  QComboBox* window_;
  QComboBox* overlap_;
  QComboBox* channels_;
  SpinEdit* gain_;
  QToolButton* preferences_;
  double gainDb_ = 0.0;  // not stored: 0 whenever the dialog opens
};
