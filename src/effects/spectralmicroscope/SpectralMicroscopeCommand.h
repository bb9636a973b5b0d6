#pragma once

#include "commandline/Command.h"

// `kex microscope`.
extern const Command kSpectralMicroscopeCommand;
