#include "dsp/TableOscillator.h"

#include <cmath>
#include <cstdint>

TableOscillator::TableOscillator(const FunctionTable* table, int startPhase)
    : SampleBuffer(1),
      data_(table->data()),
      tableSize_(static_cast<float>(table->size())),
      phase_(0.0f) {
  if (startPhase >= 0 && startPhase < 180) {
    phase_ = static_cast<float>(static_cast<std::int64_t>(table->size()) * startPhase / 180);
  }
}

void TableOscillator::reducePhase() noexcept {
  // Increments of a table length or more (frequencies at or above the sample
  // rate): bring the phase into [0, S) however far it went.
  phase_ = std::fmod(phase_, tableSize_);
  if (!(phase_ >= 0.0f && phase_ < tableSize_)) phase_ = 0.0f;
}
