#pragma once

#include "commandline/Command.h"

// `kex extract`.
extern const Command kFreqExtractorCommand;
