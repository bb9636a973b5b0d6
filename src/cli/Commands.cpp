#include "Commands.h"

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"info", "describe WAV files (channels, bits, rate, frames, duration)", runInfo},
      {"ringmod", "multiply a sound by a second sound, an oscillator, or its delayed self",
       runRingModulate},
      {"decimate", "bit reduction, justify, filters and sample-and-hold rate reduction",
       runDecimate},
  };
  return all;
}
