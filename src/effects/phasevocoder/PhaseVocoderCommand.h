#pragma once

#include "commandline/Command.h"

// `kex phasevocoder`.
extern const Command kPhaseVocoderCommand;
