/*
 * Checks the delay length and allocates the zeroed ring that processSample cycles through.
 */
#include "dsp/DelayLine.h"

#include "base/BaseError.h"

DelayLine::DelayLine(int length) : SampleBuffer(1), length_(length) {
  if (length < 1) throw BaseError(formatText("Delay length %d is below 1 sample.", length));
  ring_ = std::make_unique<float[]>(static_cast<size_t>(length));  // zero-filled
}
