#pragma once

#include <QDialog>

#include "ui/Services.h"

inline constexpr char kAboutTagline[] = "sound manipulation software";
inline constexpr char kAboutThanks[] = "Thanks to everyone who tried the early builds";
inline constexpr char kAboutThanksClosing[] = "for all of your support!";
inline constexpr char kAboutWebPage[] = "https://kex.example.org/";
inline constexpr char kAboutMail[] = "kex@example.org";
inline constexpr char kAboutCredit[] = "Written by the KEX project";
inline constexpr char kAboutClosing[] = "Free to use, share and change";
inline constexpr char kFailedLaunchWebsite[] = "Failed launch website.\n";

// The about box: a frameless window with the suite's name, thanks, and two
// link buttons that open the web page and a new mail in the user's programs.
// The application-icon button, and Escape, close it.
class AboutDialog final : public QDialog {
  Q_OBJECT

 public:
  AboutDialog(Services& services, QWidget* parent = nullptr);

 private:
  void open(const QUrl& url);

  Services& services_;
};
