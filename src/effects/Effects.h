#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "commandline/Command.h"

class QDialog;
class QWidget;
struct Services;

// Builds an effect's dialog on top of `parent`.
using DialogFactory = std::unique_ptr<QDialog> (*)(Services& services, QWidget* parent);

// One effect as every face offers it: its launcher button, its dialog, its
// picture in the README and its command. A new effect is a folder under
// effects/ and one row of this table.
struct Effect {
  const char* name;        // the launcher button's objectName ("RingModulate")
  const char* buttonText;  // its text and mnemonic ("&Ring Modulate")
  bool hidden;             // offered by no release: hidden and disabled
  const char* screenshot;  // the dialog's picture ("ringmod.png")
  const Command* command;  // `kex <command>`
  DialogFactory dialog;    // null in a build without the desktop
};

// Every effect, in the order the launcher and the command listing show them.
std::span<const Effect> effects();

// The effect whose launcher button has this objectName; null when none has.
const Effect* findEffect(std::string_view name);
