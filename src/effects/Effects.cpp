/*
 * Keeps one static table of every effect and answers lookups on it. Each row joins a launcher
 * name, button text, hidden flag, screenshot, command and dialog factory. In a desktop build the
 * factory is a template instance that constructs that row's dialog type; in any other build it is
 * null, so the same rows compile either way. effects() hands out the whole table in row order, and
 * findEffect scans it by name.
 */
#include "effects/Effects.h"

#include "effects/convolve/ConvolveCommand.h"
#include "effects/decimate/DecimateCommand.h"
#include "effects/eqmatcher/EqMatcherCommand.h"
#include "effects/freqextractor/FreqExtractorCommand.h"
#include "effects/phasevocoder/PhaseVocoderCommand.h"
#include "effects/ringmod/RingModulateCommand.h"
#include "effects/spectralmicroscope/SpectralMicroscopeCommand.h"
#include "effects/vocoder/VocoderCommand.h"

#ifdef KEX_WITH_GUI
#include "effects/convolve/ConvolveDialog.h"
#include "effects/decimate/DecimateDialog.h"
#include "effects/eqmatcher/EqMatcherDialog.h"
#include "effects/freqextractor/FreqExtractorDialog.h"
#include "effects/phasevocoder/PhaseVocoderDialog.h"
#include "effects/ringmod/RingModulateDialog.h"
#include "effects/spectralmicroscope/SpectralMicroscopeDialog.h"
#include "effects/vocoder/VocoderDialog.h"
#endif

namespace {

#ifdef KEX_WITH_GUI
// Matches the DialogFactory signature, so the address of each instance can fill a row's dialog
// field; the concrete dialog is returned as a unique_ptr<QDialog>.
template <typename Dialog>
std::unique_ptr<QDialog> make(Services& services, QWidget* parent) {
  return std::make_unique<Dialog>(services, parent);
}
#define KEX_DIALOG(Dialog) make<Dialog>
#else
// Drops its argument, so rows can name dialog classes whose headers this build never includes.
#define KEX_DIALOG(Dialog) nullptr
#endif

// Row order is the order effects() returns; only SpectralMicroscope and PhaseVocoder are marked
// hidden.
const Effect kEffects[] = {
    {"Convolve", "&Convolve", false, "convolve.png", &kConvolveCommand, KEX_DIALOG(ConvolveDialog)},
    {"EQMatch", "&EQ Match", false, "eqmatcher.png", &kEqMatcherCommand,
     KEX_DIALOG(EqMatcherDialog)},
    {"RingModulate", "&Ring Modulate", false, "ringmod.png", &kRingModulateCommand,
     KEX_DIALOG(RingModulateDialog)},
    {"Decimate", "&Decimate", false, "decimate.png", &kDecimateCommand, KEX_DIALOG(DecimateDialog)},
    {"FrequencyExtractor", "&Frequency Extractor", false, "freqextractor.png",
     &kFreqExtractorCommand, KEX_DIALOG(FreqExtractorDialog)},
    {"Vocoder", "&Vocoder", false, "vocoder.png", &kVocoderCommand, KEX_DIALOG(VocoderDialog)},
    {"SpectralMicroscope", "&Spectral Microscope", true, "spectralmicroscope.png",
     &kSpectralMicroscopeCommand, KEX_DIALOG(SpectralMicroscopeDialog)},
    {"PhaseVocoder", "&Phase Vocoder", true, "phasevocoder.png", &kPhaseVocoderCommand,
     KEX_DIALOG(PhaseVocoderDialog)},
};

#undef KEX_DIALOG

}  // namespace

// The span covers all rows of the static array and stays valid for the program's life.
std::span<const Effect> effects() {
  return kEffects;
}

// A linear scan returning the first row whose name equals `name` exactly, with case counted; an
// unknown name yields null.
const Effect* findEffect(std::string_view name) {
  for (const Effect& effect : kEffects)
    if (name == effect.name) return &effect;
  return nullptr;
}
