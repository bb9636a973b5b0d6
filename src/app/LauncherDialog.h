#pragma once

#include <QDialog>
#include <memory>
#include <string_view>

#include "effects/Effects.h"
#include "ui/Services.h"

class QAction;

inline constexpr char kLauncherCaption[] = "KEX v.071v BETA";
inline constexpr char kAboutEntry[] = "&About KEX...";

// The dialog behind a launcher button, by the button's objectName (hidden ones
// included); null when the button has none.
DialogFactory launcherFactory(std::string_view name);

// The application's main window: one button per effect, preferences, about and
// DONE. Each button runs its dialog modally; the launcher waits beneath it. The
// about entry lives in the window's context menu (X11 and Wayland give an
// application no window menu to add it to).
class LauncherDialog final : public QDialog {
  Q_OBJECT

 public:
  LauncherDialog(Services& services, QWidget* parent = nullptr);

  QAction* aboutAction() const { return about_; }

 private:
  void runEffect(DialogFactory make);
  void runPreferences();
  void runAbout();

  Services& services_;
  QAction* about_;
};
