#pragma once

#include <cstdint>

#include "base/Progress.h"
#include "effects/vocoder/VocoderEngine.h"
#include "framework/TempFile.h"

// The whole Vocoder run, as the dialog and the command collect its values.
// Refuses an output or temp file that is the same file as an input or as each
// other before anything is opened for writing; runs the engine into the output,
// or into the temp file (`temp` read as `tempName` says; an empty one makes a
// new one) and then normalizes that into the output at the modulator's bit
// depth. The temp file is removed whatever happens, and the output replaces
// params.output only once it is complete (AtomicOutput). Returns true when the
// user cancelled (the output is complete, only shorter); failures throw
// BaseError and leave params.output as it was.
bool runVocoder(const VocoderParams& params, Progress& progress,
                TempName tempName = TempName::Exact);

// Frames by which the output lags the modulator (and the carrier, read in
// step): N - N / overlap.
int64_t outputDelay(const VocoderParams& params);
