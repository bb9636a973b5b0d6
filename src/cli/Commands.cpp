/*
 * Builds the command list: the fixed ones first, play and plot only when KEX_WITH_GUI is set, then
 * each effect's command, and screenshots last.
 */
#include "cli/Commands.h"

#include "effects/Effects.h"

std::vector<Command> commands() {
  std::vector<Command> all = {kInfoCommand, kBatchCommand, kRedoCommand};
#ifdef KEX_WITH_GUI
  all.push_back(kPlayCommand);
  all.push_back(kPlotCommand);
#endif
  for (const Effect& effect : effects()) all.push_back(*effect.command);
#ifdef KEX_WITH_GUI
  all.push_back(kScreenshotsCommand);
#endif
  return all;
}
