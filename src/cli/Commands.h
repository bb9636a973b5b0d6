#pragma once

#include <vector>

#include "commandline/Command.h"

// The commands that are no effect's.
extern const Command kInfoCommand;
extern const Command kBatchCommand;
extern const Command kRedoCommand;
extern const Command kPlayCommand;         // with the desktop only
extern const Command kPlotCommand;         // with the desktop only
extern const Command kScreenshotsCommand;  // with the desktop only

// Every command, in listing order: info, batch, redo, play, plot, the effects in their table's
// order, screenshots.
std::vector<Command> commands();
