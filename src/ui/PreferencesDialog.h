#pragma once

#include <QDialog>

#include "ui/Services.h"

class QLineEdit;

inline constexpr char kPreferencesCaption[] = "KEX Prefrences";  // spelled so
inline constexpr char kChooseTempTitle[] = "Choose an Temp File";

// Edits the one shared setting: the temp file of the 32-bit normalization. The
// path changes only through the chooser; OK stores it, Cancel forgets it.
class PreferencesDialog final : public QDialog {
  Q_OBJECT

 public:
  PreferencesDialog(Services& services, QWidget* parent = nullptr);

  QString tempPath() const { return temp_; }

  void accept() override;

 private:
  void chooseTemp();

  Services& services_;
  QString temp_;
  QLineEdit* edit_;
};
