#pragma once

#include "commandline/Command.h"

// `kex ringmod`.
extern const Command kRingModulateCommand;
