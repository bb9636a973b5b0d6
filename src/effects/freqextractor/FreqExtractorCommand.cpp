/*
 * Defines `kex extract`. It parses the input, the L/R and I/O paths, frame settings, three
 * thresholds and two profile sides into FreqExtractorParams. It refuses missing names, bad outputs
 * or nothing to extract, then runs the extractor through StopOnceCancelled wrapped around the
 * terminal progress. Output levels are printed only when runFreqExtractor returns false.
 */
#include "effects/freqextractor/FreqExtractorCommand.h"

#include <string>

#include "commandline/CommandLine.h"
#include "effects/freqextractor/FreqExtractorRun.h"
#include "effects/freqextractor/FreqExtractorSchema.h"

namespace {

// On a terminal Ctrl-C means stop. The engine answers a cancel in a profile
// pass by building the mask from what it has and extracting on; here every
// later check is a confirmed cancel too, so the run stops at the next report.
class StopOnceCancelled final : public Progress {
 public:
  explicit StopOnceCancelled(Progress& inner) : inner_(inner) {}
  void setStatus(const std::string& text) override { inner_.setStatus(text); }
  void setPos(int percent) override { inner_.setPos(percent); }
  // Once a cancel has been confirmed, every later check reports cancel without asking the terminal
  // again.
  bool checkCancel() override { return stopping_ || inner_.checkCancel(); }
  bool confirm(const std::string& question) override {
    // After the latch, any further question is answered yes without being shown.
    if (stopping_) return true;
    const bool yes = inner_.confirm(question);
    // Only a yes to the cancel question latches. Other confirmations pass straight through and
    // change nothing.
    if (yes && question == kConfirmCancel) stopping_ = true;
    return yes;
  }
  void notice(const std::string& text) override { inner_.notice(text); }

 private:
  Progress& inner_;
  bool stopping_ = false;
};

// --in-profile/--out-profile and the options that only make sense with them.
struct ProfileOptions {
  // Kept so that the dependent options can require it, and so its count can later tell whether a
  // profile was given.
  CLI::Option* profile;
  double smear = 0;
  double trigger = 0;
};

void addProfileOptions(CLI::App& app, const std::string& side, const std::string& component,
                       const Parameter& smear, const Parameter& trigger, std::string& path,
                       bool& invert, ProfileOptions& options) {
  options.profile = app.add_option("--" + side + "-profile", path,
                                   "frequency profile: extract " + component +
                                       " only in the bins where its mean magnitude reaches "
                                       "--" +
                                       side + "-trigger")
                        ->option_text("FILE");
  // CLI11's needs() makes the parse fail when this flag comes without its side's --*-profile; the
  // smear and trigger options below are bound the same way.
  app.add_flag("--" + side + "-invert", invert,
               "extract " + component + " only where the profile stays below the trigger")
      ->needs(options.profile);
  addNumberOption(app, "--" + side + "-smear", options.smear, smear,
                  "smearing of the profile across frequency, in percent")
      ->needs(options.profile)
      ->option_text("PCT");
  addNumberOption(app, "--" + side + "-trigger", options.trigger, trigger,
                  "profile triggering threshold in dB (0 dB is a bin magnitude of 1); -240 is "
                  "off")
      ->needs(options.profile)
      ->option_text("DB");
}

int extractCommand(int argc, char** argv) {
  CLI::App app(
      "Splits a stereo sound, bin by bin of its short-time spectrum, into the part both\n"
      "channels share (in-phase) and the part in which they differ with opposite sign\n"
      "(out-of-phase). The L/R file holds what remains of the left and right channels,\n"
      "the I/O file the in-phase part (left) and the out-of-phase part (right); both\n"
      "keep the input's format. Thresholds in dB drop weaker components (0 dB is a bin\n"
      "magnitude of 1, the factor 10^(dB/10); -240 is off). A component not extracted\n"
      "stays in L/R. Profile files restrict each extraction to the bins where their\n"
      "mean magnitude reaches a trigger.",
      "kex extract");
  FreqExtractorParams params;
  // Seeded from the schema defaults, which also seed the negated flags below. Giving --no-in-phase
  // or --no-out-phase can then only turn a side off.
  params.DoInPhase = kExtractorDoInPhase.defaultNumber() != 0;
  params.DoOutPhase = kExtractorDoOutPhase.defaultNumber() != 0;
  double lrThreshold = 0, inThreshold = 0, outThreshold = 0;
  ProfileOptions in, out;
  bool quiet = false;

  app.add_option("--input", params.inputPath, "the stereo sound to split")->option_text("FILE");
  addOutputOption(app, "--lr", params.lrPath, "the L/R file to write (replaced if it exists)");
  addOutputOption(app, "--io", params.ioPath, "the I/O file to write (replaced if it exists)");
  addFrameOptions(app, params.frameSize, kExtractorBands, params.windowCode, kExtractorWindow,
                  params.overlap, kExtractorOverlap);
  bool noInPhase = !params.DoInPhase;
  bool noOutPhase = !params.DoOutPhase;
  app.add_flag("--no-in-phase", noInPhase, "leave the in-phase part in L/R");
  app.add_flag("--no-out-phase", noOutPhase, "leave the out-of-phase part in L/R");
  addNumberOption(app, "--lr-threshold", lrThreshold, kExtractorLRThreshold,
                  "threshold in dB for what remains in L/R")
      ->option_text("DB");
  addNumberOption(app, "--in-threshold", inThreshold, kExtractorInThreshold,
                  "in-phase extraction threshold in dB")
      ->option_text("DB");
  addNumberOption(app, "--out-threshold", outThreshold, kExtractorOutThreshold,
                  "out-of-phase extraction threshold in dB")
      ->option_text("DB");
  addProfileOptions(app, "in", "in-phase", kExtractorInSmear, kExtractorInTrigger,
                    params.inProfilePath, params.IExclude, in);
  addProfileOptions(app, "out", "out-of-phase", kExtractorOutSmear, kExtractorOutTrigger,
                    params.outProfilePath, params.OExclude, out);
  bool verbose = false;
  addAlignOption(app, params.options);
  addRunOptions(app, params.options, verbose);
  addQuietOption(app, quiet);
  // A non-negative status, from help or from a parse error, ends the command with that status.
  if (const int status = parseCommandLine(app, argc, argv); status >= 0) return status;

  params.DoInPhase = !noInPhase;
  params.DoOutPhase = !noOutPhase;
  // A side uses a profile when its option appeared on the command line, whatever the path text is.
  params.UseI = in.profile->count() > 0;
  params.UseO = out.profile->count() > 0;
  // Missing names are reported before the outputs are checked, in the order input, L/R, I/O.
  if (params.inputPath.empty()) return usageError(app, kNoInputName);
  if (params.lrPath.empty()) return usageError(app, kExtractorNoLR);
  if (params.ioPath.empty()) return usageError(app, kExtractorNoIO);
  if (const int status = checkOutputs(app, params.options, {params.lrPath, params.ioPath});
      status >= 0)
    return status;
  // Checked after the outputs, so a bad output path is reported before an empty extraction.
  if (!params.DoInPhase && !params.DoOutPhase) return usageError(app, kExtractorNothingToExtract);
  // The options are parsed as doubles; the params hold floats.
  params.LRThresh = static_cast<float>(lrThreshold);
  params.IThresh = static_cast<float>(inThreshold);
  params.OThresh = static_cast<float>(outThreshold);
  params.ITThresh = static_cast<float>(in.trigger);
  params.OTThresh = static_cast<float>(out.trigger);
  params.ISmear = static_cast<float>(in.smear);
  params.OSmear = static_cast<float>(out.smear);

  return runEffect(app, quiet, [&](TerminalProgress& terminal) {
    // The wrapper goes to the run; the terminal itself is used for printing the levels.
    StopOnceCancelled progress(terminal);
    if (!runFreqExtractor(params, progress))
      printOutputLevels(terminal, verbose, {params.lrPath, params.ioPath});
  });
}

}  // namespace

// Registers the command: its word, the one-line summary and the entry point.
const Command kFreqExtractorCommand = {
    "extract", "split a stereo sound into in-phase and out-of-phase parts, bin by bin",
    extractCommand};
