#pragma once

#include "commandline/Command.h"

// `kex decimate`.
extern const Command kDecimateCommand;
