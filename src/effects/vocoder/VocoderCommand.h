#pragma once

#include "commandline/Command.h"

// `kex vocoder`.
extern const Command kVocoderCommand;
