#pragma once

#include <QDialog>

#include "base/ParameterSchema.h"
#include "framework/RunOptions.h"
#include "ui/Services.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLineEdit;

inline constexpr char kPreferencesCaption[] = "KEX Prefrences";  // spelled so
inline constexpr char kChooseTempTitle[] = "Choose an Temp File";

// The outputs' depth and level target, kept in the shared section beside the
// temp file. Depth: a Depth in the order of the enum (0 as specified). Target:
// 0 none, 1 sample peak, 2 true peak, 3 loudness, with its value; a loudness
// target may take a true-peak ceiling.
inline constexpr Parameter kSharedDepth = {"Depth", ParamKind::Int, "0", 0, 4};
inline constexpr Parameter kSharedTarget = {"Target", ParamKind::Int, "0", 0, 3};
inline constexpr Parameter kSharedTargetValue = {"TargetValue", ParamKind::Real, "-23.", -100, 0};
inline constexpr Parameter kSharedCeiling = {"Ceiling", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kSharedCeilingValue = {"CeilingValue", ParamKind::Real, "-1.", -100, 0};

// Whether the spectral effects' outputs are aligned with their input, and the
// effect's share of every output in percent (100: no dry input mixed in).
inline constexpr Parameter kSharedAlign = {"Align", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kSharedMix = {"Mix", ParamKind::Real, "100.", 0, 100};

inline constexpr int kTargetNone = 0;
inline constexpr int kTargetPeak = 1;
inline constexpr int kTargetTruePeak = 2;
inline constexpr int kTargetLoudness = 3;

// The depth, level target, alignment and mix as stored (defaults where nothing
// is, or a value is out of range), and storing them. The rate policy is not
// kept here.
RunOptions storedRunOptions(const SettingsStore& store);
void storeRunOptions(SettingsStore& store, const RunOptions& options);

// Edits the shared settings: the temp file of the 32-bit normalization (the
// path changes only through the chooser), the outputs' depth, the level
// target, the alignment and the mix. OK stores them, Cancel forgets them.
class PreferencesDialog final : public QDialog {
  Q_OBJECT

 public:
  PreferencesDialog(Services& services, QWidget* parent = nullptr);

  QString tempPath() const { return temp_; }
  // What the controls hold now.
  RunOptions runOptions() const;

  void accept() override;

 private:
  void chooseTemp();
  void targetChosen(int kind);
  void showTarget();

  Services& services_;
  QString temp_;
  QLineEdit* edit_;
  QComboBox* depth_;
  QComboBox* target_;
  QDoubleSpinBox* targetValue_;
  QCheckBox* ceiling_;
  QDoubleSpinBox* ceilingValue_;
  QCheckBox* align_;
  QDoubleSpinBox* mix_;
};
