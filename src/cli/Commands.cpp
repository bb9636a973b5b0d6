#include "Commands.h"

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"info", "describe WAV files (channels, bits, rate, frames, duration)", runInfo},
  };
  return all;
}
