// Outputs that remember how they were made: every effect's run records its
// command line (from its parameters, so the desktop and the command line agree),
// `kex info` shows it, `kex redo` makes the same samples from it, and a batch
// takes the line as it stands.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CommandTesting.h"
#include "ScriptedProgress.h"
#include "base/Version.h"
#include "cli/Manifest.h"
#include "dsp/ButterworthFilter.h"
#include "effects/convolve/ConvolveRun.h"
#include "effects/decimate/DecimateRun.h"
#include "effects/eqmatcher/EqMatcherRun.h"
#include "effects/freqextractor/FreqExtractorRun.h"
#include "effects/phasevocoder/PhaseVocoderRun.h"
#include "effects/ringmod/RingModulateRun.h"
#include "effects/spectralmicroscope/SpectralMicroscopeRun.h"
#include "effects/vocoder/VocoderRun.h"
#include "framework/Provenance.h"
#include "sound/SndFile.h"

namespace {

// Gives the absolute, normalised form that records and redo's messages use; lexically_normal drops
// "." segments, so two spellings of one file compare equal as strings.
std::string absolute(const std::string& path) {
  return std::filesystem::absolute(path).lexically_normal().string();
}

// What redo says on stderr about an output.
std::string said(const char* what, const std::string& path) {
  // For example, said("writing", "b.wav") gives "kex redo: writing ", then b.wav made absolute,
  // then a newline; the tests search stderr for this whole line.
  std::string line = "kex redo: ";
  line.append(what).append(" ").append(absolute(path)).append("\n");
  return line;
}

// Opens the file and keeps only its record, dropping the rest of what openSoundFile returns.
Provenance recordOf(const std::string& path) {
  return openSoundFile(path)->provenance;
}

// Gives every effect two inputs: stereo, 3000 stereo frames at 22050 Hz and 16 bits, and other,
// mono noise at 22050 Hz and 24 bits.
class RecordTest : public CommandTest {
 protected:
  void SetUp() override {
    // The 2 × 3000 samples are interleaved; the two sines peak at 0.4 + 0.1 = 0.5, well inside
    // full scale, so 16-bit writing cannot clip.
    std::vector<float> s(2 * 3000);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = 0.4f * std::sin(0.031f * static_cast<float>(i)) + 0.1f * std::sin(1.7f * i);
    writeSound(stereo, 2, 22050, 16, s);
    writeSound(other, 1, 22050, 24, noise(2500, 3, 0.3f));
  }

  // A name that needs quoting, so that the record's quoting is exercised.
  std::string stereo = dir.file("in put's.wav");
  std::string other = dir.file("other.wav");
};

// One effect: a run as the desktop starts it (values away from the defaults),
// its words, and where it writes.
struct EffectRun {
  // The effect's command name, which must also be the second recorded word.
  const char* name;
  // Runs into `outputs` (one, or L/R and I/O); returns the words it should record.
  std::function<std::vector<std::string>(const std::string& stereo, const std::string& other,
                                         const std::vector<std::string>& outputs)>
      run;
  // True only for extract, which writes an L/R file and an I/O file; the test then passes two
  // outputs and redoes with --lr and --io.
  bool twoOutputs = false;
};

// Runs the effect with a ScriptedProgress and ignores what the run returns. The expected words
// come from commandWords(params), built from the same values the run used, not read from the
// output file.
template <typename Params, typename Run>
std::vector<std::string> runAndWords(const Params& params, Run run) {
  ScriptedProgress progress;
  run(params, progress);
  return commandWords(params);
}

const std::vector<EffectRun>& effectRuns() {
  // Built once on the first call and kept for the process. For extract, outputs[0] is the L/R path
  // and outputs[1] the I/O path, the order in which the test later passes --lr and --io.
  static const std::vector<EffectRun> runs = {
      {"convolve",
       [](const std::string& in, const std::string& other, const std::vector<std::string>& out) {
         ConvolveParams p;
         p.input = in;
         p.impulse = other;
         p.output = out[0];
         p.impulseSeconds = 0.0123f;
         p.windowCode = FunctionTable::kHamming;
         p.brighten = true;
         p.normalize = true;
         p.mixBack = true;
         p.value = 37.3f;
         return runAndWords(p, [](const auto& q, Progress& g) { return runConvolve(q, g); });
       }},
      {"eqmatch",
       [](const std::string& in, const std::string& other, const std::vector<std::string>& out) {
         EqMatcherParams p;
         p.model = other;
         p.input = in;
         p.output = out[0];
         p.frameSize = 256;
         p.overlap = 3;
         p.smearPercent = 61;
         p.strengthPercent = 73.3f;
         p.gainDb = -1.7f;
         p.modelGateDb = -90;
         p.normalize = false;
         p.options.depth = Depth::Pcm24;
         return runAndWords(p, [](const auto& q, Progress& g) { return runEqMatcher(q, g); });
       }},
      {"extract",
       [](const std::string& in, const std::string& other, const std::vector<std::string>& out) {
         FreqExtractorParams p;
         p.inputPath = in;
         p.lrPath = out[0];
         p.ioPath = out[1];
         p.frameSize = 256;
         p.windowCode = FunctionTable::kVonHann;
         p.LRThresh = -100.1f;
         p.OThresh = -70.7f;
         p.DoOutPhase = false;
         p.UseI = true;
         p.inProfilePath = other;
         p.IExclude = true;
         p.ISmear = 10.5f;
         p.ITThresh = -60.2f;
         return runAndWords(p, [](const auto& q, Progress& g) { return runFreqExtractor(q, g); });
       },
       true},
      {"ringmod",
       [](const std::string& in, const std::string&, const std::vector<std::string>& out) {
         RingModulateParams p;
         p.mode = kRingModeOscillator;
         p.input1 = in;
         p.output = out[0];
         // Values such as 1234.5678 and 0.0123 carry many digits; redo can give equal samples only
         // if the recorded words bring back the same float.
         p.frequency = 1234.5678f;
         p.waveform = FunctionTable::kSquare;
         p.gainDb = -3.3f;
         p.normalize = false;
         p.options.resample = false;
         return runAndWords(p, [](const auto& q, Progress& g) { return runRingModulate(q, g); });
       }},
      {"decimate",
       [](const std::string& in, const std::string&, const std::vector<std::string>& out) {
         DecimateParams p;
         p.input = in;
         p.output = out[0];
         p.bitReduction = true;
         p.nBits = 9;
         p.justify = true;
         p.justifyMode = kJustifyNegative;
         p.filter1 = true;
         p.filterMode1 = ButterworthFilter::LowPass;
         p.filterCutoff1 = 5000.5f;
         p.downsample = true;
         p.targetSR = 11025.0f;
         p.gain1 = 1.1f;
         p.gain2 = -2.2f;
         p.options.target.peakDbfs = -3.25;
         return runAndWords(p, [](const auto& q, Progress& g) { return runDecimate(q, g); });
       }},
      {"vocoder",
       [](const std::string& in, const std::string& other, const std::vector<std::string>& out) {
         VocoderParams p;
         p.carrier = in;
         p.modulator = other;
         p.output = out[0];
         p.bands = 256;
         p.vchans = 32;
         p.gain = 3;
         p.normalize = true;
         return runAndWords(p, [](const auto& q, Progress& g) { return runVocoder(q, g); });
       }},
      {"microscope",
       [](const std::string& in, const std::string&, const std::vector<std::string>& out) {
         SpectralMicroscopeParams p;
         p.input = in;
         p.output = out[0];
         p.frameSize = 256;
         p.overlap = 2;
         p.lowerHz = 100.25f;
         p.upperHz = 5000.0f;
         p.options.target.loudnessLufs = -20.5;
         return runAndWords(p,
                            [](const auto& q, Progress& g) { return runSpectralMicroscope(q, g); });
       }},
      {"phasevocoder",
       [](const std::string& in, const std::string&, const std::vector<std::string>& out) {
         PhaseVocoderParams p;
         p.input = in;
         p.output = out[0];
         p.frameSize = 256;
         p.timeRatio = 250.0f;
         return runAndWords(p, [](const auto& q, Progress& g) { return runPhaseVocoder(q, g); });
       }},
  };
  return runs;
}

// The words with every value of `option` replaced by `path`.
std::vector<std::string> withOption(std::vector<std::string> words, const std::string& option,
                                    const std::string& path) {
  // Stops one word short of the end, since each match rewrites the word after it; an option in the
  // last place is left as it is. Every match is replaced, not only the first.
  for (size_t i = 0; i + 1 < words.size(); ++i)
    if (words[i] == option) words[i + 1] = path;
  return words;
}

// For each effect, the test runs it as the desktop would and checks the record in each output. It
// then redoes the run into new files and compares samples, and finally redoes it in place and
// checks that nothing changed.
TEST_F(RecordTest, EveryEffectRecordsItsRunAndRedoMakesTheSameSamples) {
  for (const EffectRun& effect : effectRuns()) {
    SCOPED_TRACE(effect.name);
    const std::string name = effect.name;
    std::vector<std::string> outputs = {dir.file(name + "-a.wav")};
    std::vector<std::string> again = {dir.file(name + "-b.wav")};
    if (effect.twoOutputs) {
      outputs.push_back(dir.file(name + "-a-io.wav"));
      again.push_back(dir.file(name + "-b-io.wav"));
    }
    // If there are fewer than two words, ASSERT_GE leaves the whole test, not just this effect.
    const std::vector<std::string> words = effect.run(stereo, other, outputs);
    ASSERT_GE(words.size(), 2u);
    EXPECT_EQ(words[0], "kex");
    EXPECT_EQ(words[1], name);

    for (const std::string& output : outputs) {
      const Provenance record = recordOf(output);
      EXPECT_EQ(record.software, std::string("KEX ") + kexVersion());
      // The record's command is the words joined and shell-quoted; the apostrophe in stereo's name
      // makes the quoting matter.
      EXPECT_EQ(record.command, quoteShellWords(words));
      // Read back by KEX's own splitter, it gives the words again.
      EXPECT_EQ(splitWords(record.command).words, words);
      // Inputs are recorded as absolute paths, so a redo run from another directory still finds
      // them.
      EXPECT_NE(std::find(words.begin(), words.end(), absolute(stereo)), words.end());
    }

    // Elsewhere: the same samples, and the record names the new file.
    std::string elsewhere = effect.twoOutputs ? " --lr " + q(again[0]) + " --io " + q(again[1])
                                              : " --output " + q(again[0]);
    std::string err;
    ASSERT_EQ(kex("redo " + q(outputs[0]) + elsewhere, &err), 0) << err;
    // The new records must differ from the words only in the output paths, written absolute.
    std::vector<std::string> expected =
        withOption(words, effect.twoOutputs ? "--lr" : "--output", absolute(again[0]));
    if (effect.twoOutputs) expected = withOption(expected, "--io", absolute(again[1]));
    for (size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(readSound(again[i]).samples, readSound(outputs[i]).samples);
      EXPECT_EQ(recordOf(again[i]).command, quoteShellWords(expected));
      // redo reports each file it writes on stderr, with one "writing" line per output.
      EXPECT_NE(err.find(said("writing", again[i])), std::string::npos) << err;
    }

    // In place: the record's own outputs are replaced, with the same samples.
    const Sound before = readSound(outputs[0]);
    // Even with --quiet, a "replacing" line must appear for every output, including the I/O file
    // that was never named on this command line.
    ASSERT_EQ(kex("redo --quiet " + q(outputs[0]), &err), 0) << err;
    for (const std::string& output : outputs)
      EXPECT_NE(err.find(said("replacing", output)), std::string::npos) << err;
    EXPECT_EQ(readSound(outputs[0]).samples, before.samples);
    // Redoing in place records the original words unchanged.
    EXPECT_EQ(recordOf(outputs[0]).command, quoteShellWords(words));
  }
}

// The command line and the params set the same few values. Both records must match, so the unset
// values are filled in the same way on either side.
TEST_F(RecordTest, CommandLineAndRunRecordTheSame) {
  // The command line's own run records what a run from the same values would.
  ASSERT_EQ(kex("decimate --quiet --input " + q(stereo) + " --bits 7 --output " + q(out)), 0);
  DecimateParams p;
  p.input = stereo;
  p.output = out;
  p.bitReduction = true;
  p.nBits = 7;
  EXPECT_EQ(recordOf(out).command, quoteShellWords(commandWords(p)));
}

TEST_F(RecordTest, PipedOutputsCarryTheRecordAndPipedInputsAreRecordedAsStandardInput) {
  // The record goes before the data: a pipe, which cannot seek back, has it too.
  // In braces: runCommand sends the whole line's output elsewhere.
  ASSERT_EQ(runCommand("{ cat " + q(stereo) + " | " + q(KEX_BINARY) +
                       " decimate --quiet --input - --bits 5 --output - | cat > " + q(out) + "; }"),
            0);
  // Standard input and output stay recorded as "-" rather than made absolute. --gain1 0 and
  // --gain2 0 appear though never given, because the words are built from the parameters, defaults
  // included.
  const std::vector<std::string> words = splitWords(recordOf(out).command).words;
  const std::vector<std::string> expected = {"kex",    "decimate", "--input", "-", "--output", "-",
                                             "--bits", "5",        "--gain1", "0", "--gain2",  "0"};
  EXPECT_EQ(words, expected);
  // All 3000 input frames pass through both pipes.
  EXPECT_EQ(readSound(out).frames(), 3000);
}

// Runs phasevocoder with its defaults, then checks that kex info shows the record's two fields
// both as indented text and as the last JSON fields.
TEST_F(RecordTest, InfoShowsTheRecordInTextAndJson) {
  ASSERT_EQ(kex("phasevocoder --quiet --input " + q(stereo) + " --output " + q(out)), 0);
  const Provenance record = recordOf(out);
  std::string text;
  ASSERT_EQ(runCommand(q(KEX_BINARY) + " info " + q(out), nullptr, &text), 0);
  // software and command must be consecutive lines, each indented two spaces and copied exactly
  // from the record.
  EXPECT_NE(text.find("\n  software: " + record.software + "\n  command: " + record.command + "\n"),
            std::string::npos)
      << text;
  std::string json;
  ASSERT_EQ(runCommand(q(KEX_BINARY) + " info --json " + q(out), nullptr, &json), 0);
  // A backslash (of the quoted apostrophe in the input's name) is escaped as JSON escapes it.
  std::string escaped;
  // Each backslash is doubled, so a single backslash in the command appears as two in the expected
  // JSON.
  for (const char c : record.command) {
    if (c == '\\') escaped += '\\';
    escaped += c;
  }
  EXPECT_NE(
      json.find(", \"software\": \"" + record.software + "\", \"command\": \"" + escaped + "\"}\n"),
      std::string::npos)
      << json;
  // A file without one prints as it always did.
  std::string plain;
  // other was written by writeSound and carries no record, so neither key may appear.
  ASSERT_EQ(runCommand(q(KEX_BINARY) + " info --json " + q(other), nullptr, &plain), 0);
  EXPECT_EQ(plain.find("software"), std::string::npos);
  EXPECT_EQ(plain.find("command"), std::string::npos);
}

// A WAV whose record is `command`.
void writeWithRecord(const std::string& path, const std::string& command) {
  // Writes 10 silent frames of mono 16-bit sound at 22050 Hz. The record's software is "KEX test"
  // and its command is command, and Close finishes the file before any test reads it back.
  OutputFormat format;
  format.provenance = {"KEX test", command};
  SoundStream writer(path, format, 1, 22050, 16, 256);
  const float zero = 0.0f;
  for (int i = 0; i < 10; ++i) writer.WriteFrame(&zero, nullptr);
  writer.Close();
}

// A record that redo cannot run gives exit 1 and a message naming the problem. Output options that
// do not fit the recorded effect are a usage error, exit 2.
TEST_F(RecordTest, RedoRefusesWhatItCannotRun) {
  const std::string soxMade = dir.file("sox.wav");
  // sox writes a WAV with no KEX record, so redo has nothing to run.
  ASSERT_EQ(runCommand("sox -n -r 8000 " + q(soxMade) + " synth 0.1 sine 440"), 0);
  const std::string unknown = dir.file("unknown.wav");
  writeWithRecord(unknown, "kex frobnicate --input /x.wav --output /y.wav");
  const std::string info = dir.file("info.wav");
  writeWithRecord(info, "kex info /x.wav");
  const std::string badOption = dir.file("bad-option.wav");
  // A known effect with an unknown option; the message need only name the recorded command.
  writeWithRecord(badOption, "kex decimate --input " + q(stereo) + " --bogus 3 --output " + q(out));
  const std::string unsplit = dir.file("unsplit.wav");
  // The unterminated quote keeps splitWords from turning this record into words.
  writeWithRecord(unsplit, "kex decimate --input 'unterminated");
  // extract's L/R output has a record that needs --lr and --io, so giving it --output must fail.
  ASSERT_EQ(kex("extract --quiet --input " + q(stereo) + " --lr " + q(dir.file("lr.wav")) +
                " --io " + q(dir.file("io.wav"))),
            0);
  const std::string lr = dir.file("lr.wav");

  struct Case {
    std::string arguments;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {q(soxMade), 1, soxMade + " holds no record"},
      {q(dir.file("missing.wav")), 1, "missing.wav"},
      {q(unknown), 1, "names no effect command: kex frobnicate"},
      {q(info), 1, "names no effect command: kex info"},
      {q(badOption), 1, "kex decimate"},
      {q(unsplit), 1, "cannot be read"},
      {q(lr) + " --output " + q(dir.file("new.wav")), 2, "--lr NEW"},
      {q(badOption) + " --lr " + q(dir.file("new.wav")), 2, "--lr and --io"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string err;
    EXPECT_EQ(kex("redo " + c.arguments, &err), c.status);
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
  // None of the refused redos may write the output named in its record or on its command line.
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_FALSE(std::filesystem::exists(dir.file("new.wav")));
}

// Takes the record of a ringmod run, swaps its output path and writes it as one line of a batch
// manifest, after a comment line; batch must give the same samples.
TEST_F(RecordTest, ACopiedCommandLineRunsAsABatchLine) {
  ASSERT_EQ(kex("ringmod --quiet --input1 " + q(stereo) + " --input2 " + q(other) +
                " --no-normalize --gain -2 --output " + q(out)),
            0);
  const std::string again = dir.file("again.wav");
  const std::string manifest = dir.file("jobs.txt");
  // The words are split from the record, given a new --output and quoted again, just as a line
  // copied from kex info would be.
  std::ofstream(manifest) << "# copied from kex info\n"
                          << quoteShellWords(withOption(splitWords(recordOf(out).command).words,
                                                        "--output", again))
                          << "\n";
  std::string err;
  // Equal samples show that batch reads the quoted line back to the same gain and --no-normalize
  // the record holds.
  ASSERT_EQ(kex("batch --quiet " + q(manifest), &err), 0) << err;
  EXPECT_EQ(readSound(again).samples, readSound(out).samples);
}

}  // namespace
