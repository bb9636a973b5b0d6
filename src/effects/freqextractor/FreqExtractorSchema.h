/*
 * Declares the Frequency Extractor's settings section, each parameter's key, kind, default and
 * range, the order in which they are saved, and the refusal messages for an unnamed file or a run
 * with nothing to extract.
 */
#pragma once

#include "base/ParameterSchema.h"

// Settings section and parameters of the Frequency Extractor. `I` and `O` are
// the in-phase and out-of-phase profile files.
inline constexpr char kFreqExtractorSection[] = "FreqExtractor";

// A threshold at the bottom of its range is off.
inline constexpr float kThresholdOff = -240.0f;

inline constexpr Parameter kExtractorIOName = {"IO", ParamKind::File, ""};
inline constexpr Parameter kExtractorIOPath = {"IOFull", ParamKind::Path, ""};
inline constexpr Parameter kExtractorInProfileName = {"I", ParamKind::File, ""};
inline constexpr Parameter kExtractorInProfilePath = {"IFull", ParamKind::Path, ""};
inline constexpr Parameter kExtractorOutProfileName = {"O", ParamKind::File, ""};
inline constexpr Parameter kExtractorOutProfilePath = {"OFull", ParamKind::Path, ""};
inline constexpr Parameter kExtractorLRName = {"LR", ParamKind::File, ""};
inline constexpr Parameter kExtractorLRPath = {"LRFull", ParamKind::Path, ""};
// Window, bands and overlap are Text, so they are saved as the strings written ("512", "4"), not
// as numbers.
inline constexpr Parameter kExtractorWindow = {"Window", ParamKind::Text, "HAMMING"};
inline constexpr Parameter kExtractorBands = {"Bands", ParamKind::Text, "512"};
inline constexpr Parameter kExtractorOverlap = {"Overlap", ParamKind::Text, "4"};
// Switches ranged 0 to 1; a run reads a profile only when its Use switch is on and its path is not
// empty, so a switch left on with no file named adds nothing to read.
inline constexpr Parameter kExtractorUseInProfile = {"UseI", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kExtractorUseOutProfile = {"UseO", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kExtractorInvertInProfile = {"IExclude", ParamKind::Int, "0", 0, 1};
inline constexpr Parameter kExtractorInvertOutProfile = {"OExclude", ParamKind::Int, "0", 0, 1};
// Both extractions start switched on.
inline constexpr Parameter kExtractorDoInPhase = {"DoInPhase", ParamKind::Int, "1", 0, 1};
inline constexpr Parameter kExtractorDoOutPhase = {"DoOutPhase", ParamKind::Int, "1", 0, 1};
// Every threshold and trigger runs from -240 to 0 and defaults to -240, which equals
// kThresholdOff, so each starts switched off.
inline constexpr Parameter kExtractorInThreshold = {"IThresh", ParamKind::Real, "-240", -240, 0};
inline constexpr Parameter kExtractorOutThreshold = {"OThresh", ParamKind::Real, "-240", -240, 0};
inline constexpr Parameter kExtractorLRThreshold = {"LRThresh", ParamKind::Real, "-240", -240, 0};
inline constexpr Parameter kExtractorInTrigger = {"ITThresh", ParamKind::Real, "-240", -240, 0};
inline constexpr Parameter kExtractorOutTrigger = {"OTThresh", ParamKind::Real, "-240", -240, 0};
// Smear runs from 0 to 100 and starts at 0.
inline constexpr Parameter kExtractorInSmear = {"ISmear", ParamKind::Real, "0", 0, 100};
inline constexpr Parameter kExtractorOutSmear = {"OSmear", ParamKind::Real, "0", 0, 100};

// In the order they are saved.
inline constexpr Parameter kFreqExtractorSchema[] = {
    kInputName,
    kInputPath,
    kExtractorIOName,
    kExtractorIOPath,
    kExtractorInProfileName,
    kExtractorInProfilePath,
    kExtractorOutProfileName,
    kExtractorOutProfilePath,
    kExtractorLRName,
    kExtractorLRPath,
    kExtractorWindow,
    kExtractorBands,
    kExtractorOverlap,
    kExtractorUseInProfile,
    kExtractorUseOutProfile,
    kExtractorInvertInProfile,
    kExtractorInvertOutProfile,
    kExtractorDoInPhase,
    kExtractorDoOutPhase,
    kExtractorInThreshold,
    kExtractorOutThreshold,
    kExtractorLRThreshold,
    kExtractorInTrigger,
    kExtractorOutTrigger,
    kExtractorInSmear,
    kExtractorOutSmear,
};

// Refusals of a run with a file left unnamed, in the dialog and on the command
// line; the input's is kNoInputName.
inline constexpr char kExtractorNoLR[] = "Please enter a filename for L/R.";
// Each of these names the file field left empty, so the dialog and the command refuse with the
// same words.
inline constexpr char kExtractorNoIO[] = "Please enter a filename for I/O.";
inline constexpr char kExtractorNoInPhaseModel[] = "Please enter a filename for In-Phase Model.";
inline constexpr char kExtractorNoOutOfPhaseModel[] =
    "Please enter a filename for Out-Of-Phase Model.";
// Refusal of a run with both extractions switched off.
inline constexpr char kExtractorNothingToExtract[] =
    "No extracting to perform.  Select if you want to extract in-phase and/or out-of-phase then "
    "try again.";
