#pragma once

#include "commandline/Command.h"

// `kex eqmatch`.
extern const Command kEqMatcherCommand;
