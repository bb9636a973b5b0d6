#pragma once

#include "commandline/Command.h"

// `kex convolve`.
extern const Command kConvolveCommand;
