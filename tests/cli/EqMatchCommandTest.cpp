/*
 * Runs the kex `eqmatch` command through the test helpers and checks its output bytes, exit codes
 * and error texts. The first fixture writes a short stereo input and a short mono model.
 * OptionsReachTheEngine runs EqMatcherEngine itself, plus the Normalizer when normalizing, with
 * the params each option should set, and then requires the command's output to match byte for
 * byte. Other tests check the failure paths: usage errors exit 2, run errors exit 1, the command
 * refuses to write over an input, and Ctrl-C exits 130 whether it lands during analysis or during
 * writing. The second fixture writes white noise and a coloured model to check the --curve-out
 * impulse: its shape, its effect when passed through `convolve`, and how sox reads it.
 */
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

#include "CommandTesting.h"
#include "WavBuilder.h"
#include "dsp/Fft.h"
#include "dsp/FunctionTable.h"
#include "effects/eqmatcher/EqMatcherEngine.h"
#include "framework/Normalizer.h"

namespace {

// A stereo 16-bit file of `seconds` at 44.1 kHz: two detuned saw-like waves.
void writeLongStereo(const std::string& path, int seconds) {
  SoundStream writer(path, kRiffType, 2, 44100, 16, 8192);
  float frame[2];
  // Sixty seconds gives 2,646,000 frames, long enough for the interrupt tests to catch the run
  // while it is still working.
  for (int64_t i = 0; i < 44100LL * seconds; ++i) {
    // A ramp with a period of 200 samples (220.5 Hz at 44.1 kHz) on the left, and a ramp with a
    // period of 151 samples and a smaller amplitude on the right, so the two channels differ.
    frame[0] = 0.5f * static_cast<float>((i % 200) - 100) / 100.0f;
    frame[1] = 0.3f * static_cast<float>((i % 151) - 75) / 75.0f;
    writer.WriteFrame(&frame[0], &frame[1]);
  }
  writer.Close();
}

class EqMatchCommandTest : public CommandTest {
 protected:
  // The fixture is built with Tmp::Own, and the tests of this fixture check tmpIsEmpty after their
  // runs.
  EqMatchCommandTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    // a holds 6000 interleaved samples, which is 3000 stereo frames; b holds 2500 mono frames.
    std::vector<float> a(2 * 3000), b(2500);
    for (size_t i = 0; i < a.size(); ++i)
      a[i] = 0.3f * std::sin(0.01f * static_cast<float>(i)) + 0.1f * std::sin(0.9f * i);
    for (size_t i = 0; i < b.size(); ++i)
      b[i] = 0.2f * std::cos(0.3f * static_cast<float>(i)) + 0.05f * std::sin(0.02f * i);
    writeSound(stereo, 2, 44100, 16, a);
    writeSound(mono, 1, 44100, 16, b);
  }

  // The tests append their own options after these quoted file options. Later options can
  // therefore still be probed while the files stay valid.
  std::string files() {
    return " --model " + q(mono) + " --input " + q(stereo) + " --output " + q(out);
  }

  std::string stereo = dir.file("stereo.wav");
  std::string mono = dir.file("mono.wav");
};

// The command's output is byte for byte what the engine (and, when
// normalizing, the Normalizer) writes with the same values.
TEST_F(EqMatchCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  // Each case holds the command-line options, a setter that applies the same values to
  // EqMatcherParams, and whether the Normalizer pass also runs.
  struct Case {
    std::string arguments;
    std::function<void(EqMatcherParams&)> set;
    bool normalize;
  };
  const Case cases[] = {
      {"",
       [](EqMatcherParams& p) {
         // The settings' defaults, written out.
         p.overlap = 4;
         p.frameSize = 512;
         p.windowCode = FunctionTable::kHamming;
         p.smearPercent = 80;
         p.gainDb = 0.0f;
         p.modelGateDb = -120;
         p.sourceGateDb = -120;
         p.strengthPercent = 100.0f;
       },
       true},
      {"--no-normalize --bands 256 --window blackman_harris --overlap 3 --smear 35 "
       "--strength 62.5 --gain -4.5 --model-gate -90 --input-gate -100",
       [](EqMatcherParams& p) {
         // --bands maps to frameSize and --input-gate maps to sourceGateDb. Fractional values such
         // as 62.5 and -4.5 show that strength and gain are parsed as floats.
         p.frameSize = 256;
         p.windowCode = FunctionTable::kBlackmanHarris;
         p.overlap = 3;
         p.smearPercent = 35;
         p.strengthPercent = 62.5f;
         p.gainDb = -4.5f;
         p.modelGateDb = -90;
         p.sourceGateDb = -100;
       },
       false},
      {"--normalize --bands 1024 --overlap 8 --window KAISER --smear 0 --strength 0 --gain 12",
       [](EqMatcherParams& p) {
         // The window name is given in capitals (KAISER), so window names match regardless of
         // case. Smear and strength at 0 test the lower end of their ranges.
         p.frameSize = 1024;
         p.overlap = 8;
         p.windowCode = FunctionTable::kKaiser;
         p.smearPercent = 0;
         p.strengthPercent = 0.0f;
         p.gainDb = 12.0f;
       },
       true},
      {"--no-normalize --bands 8 --overlap 7 --window rectangle --model-gate 0",
       [](EqMatcherParams& p) {
         // --bands 8 and --overlap 7 are accepted, while the usage-error test refuses --bands 4
         // and 500. A model gate of 0 is that option's upper bound.
         p.frameSize = 8;
         p.overlap = 7;
         p.windowCode = FunctionTable::kRectangle;
         p.modelGateDb = 0;
       },
       false},
  };
  for (const Case& c : cases) {
    // A fresh EqMatcherParams for each case keeps fields the setter leaves alone at the struct's
    // own defaults.
    EqMatcherParams params;
    params.model = mono;
    params.input = stereo;
    c.set(params);
    params.normalize = c.normalize;
    // When normalizing, the engine's result is read from params.temp, and the Normalizer scales it
    // into expected using the engine's peak and the input's bit depth.
    params.output = expected;
    params.temp = dir.file("engine-temp.wav");
    {
      const EqMatcherEngine engine(params, silent);
      if (c.normalize) Normalizer(params.temp, expected, engine.peak, engine.inputBits, silent);
    }
    std::string errorText;
    // ASSERT stops the test on failure, because comparing bytes with a failed run would only add
    // noise.
    ASSERT_EQ(kex("eqmatch -q" + files() + " " + c.arguments, &errorText), 0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    EXPECT_TRUE(fileBytes(out) == fileBytes(expected)) << "bytes differ: " << c.arguments;
    // A successful run must leave none of its temporary files behind.
    EXPECT_TRUE(tmpIsEmpty()) << c.arguments;
  }
}

TEST_F(EqMatchCommandTest, NormalizesByDefaultAtTheInputsDepth) {
  // Here the model is the stereo file and the input is the mono one, the reverse of files().
  ASSERT_EQ(kex("eqmatch -q --model " + q(stereo) + " --input " + q(mono) + " --output " + q(out)),
            0);
  const Sound sound = readSound(out);
  EXPECT_EQ(sound.bits, 16);
  EXPECT_EQ(sound.channels, 2);                  // the stereo model makes a stereo output
  // 2560 is the mono input's 2500 frames rounded up to whole hops of N/4 = 128, which is 20 hops.
  // With N = 512 this gives 2560 + 1024 - 256 = 3328 frames.
  EXPECT_EQ(sound.frames(), 2560 + 1024 - 256);  // T + 2N - 2 * (N / 4)
  int peak = 0;
  // Reads the raw 16-bit samples and keeps the largest absolute value. Normalizing to full scale
  // must bring it to 32766 or 32767.
  for (int16_t v : readStored16(out)) peak = std::max(peak, std::abs(static_cast<int>(v)));
  EXPECT_GE(peak, 32766);
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  // Fractions are refused for smear and the gates (50.5, -60.5) but accepted for strength and gain
  // in the case above. The final --model has no value at all.
  const std::string cases[] = {
      "--bands 500",       "--bands 4",          "--bands 32768",     "--overlap 0",
      "--overlap -2",      "--overlap x",        "--smear 101",       "--smear -1",
      "--smear 50.5",      "--strength 100.5",   "--strength -1",     "--gain 120.5",
      "--gain -121",       "--model-gate 1",     "--model-gate -121", "--input-gate 5",
      "--input-gate -130", "--input-gate -60.5", "--window BARTLETT", "--bogus",
      "--model",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    // Every bad option must exit 2, mention --help and create no output.
    EXPECT_EQ(kex("eqmatch" + files() + " " + arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("--help"), std::string::npos) << arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCommandTest, MissingFileNamesGiveTheDialogsTextsInItsOrder) {
  struct Case {
    std::string arguments, text;
  };
  // With nothing given, Model is reported first, and each later case names only the first missing
  // file, in the order Model, Input, Output.
  const Case cases[] = {
      {"", "Please enter a filename for Model."},
      {"--input " + q(stereo) + " --output " + q(out), "Please enter a filename for Model."},
      {"--model " + q(mono) + " --output " + q(out), "Please enter a filename for Input."},
      {"--model " + q(mono) + " --input " + q(stereo), "Please enter a filename for Output."},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("eqmatch " + c.arguments, &errorText), 2) << c.arguments;
    // The whole message is compared, including the command's prefix and the usage hint line.
    EXPECT_EQ(errorText, "kex eqmatch: " + c.text + "\nRun 'kex eqmatch --help' for usage.\n");
  }
}

TEST_F(EqMatchCommandTest, RunErrorsPrintTheExactTextAndExitOne) {
  const std::string missing = dir.file("missing.wav");
  // A missing model and a missing input give the same text. The second case adds --no-normalize so
  // the direct-write path reports it too.
  for (const std::string& arguments :
       {" --model " + q(missing) + " --input " + q(stereo) + " --output " + q(out),
        " --model " + q(mono) + " --input " + q(missing) + " --output " + q(out) +
            " --no-normalize"}) {
    std::string errorText;
    EXPECT_EQ(kex("eqmatch" + arguments, &errorText), 1) << arguments;
    // The expected text has a space before the full stop and the system error in parentheses.
    EXPECT_EQ(errorText, "Failed to open " + missing + " . (No such file or directory)\n");
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCommandTest, NeverWritesOverAnInput) {
  // Writing through link.wav would overwrite the stereo input, so the check must resolve links and
  // not just compare the path strings.
  std::filesystem::create_symlink(stereo, dir.file("link.wav"));
  const std::string stereoBefore = fileBytes(stereo);
  const std::string monoBefore = fileBytes(mono);
  const std::string both = " --model " + q(mono) + " --input " + q(stereo);
  // The cases cover the output as the model, the output as the input, the output through the link,
  // the temp file as the output, and the temp file as the model.
  const std::string cases[] = {
      both + " --output " + q(mono),
      both + " --output " + q(stereo) + " --no-normalize",
      both + " --output " + q(dir.file("link.wav")),
      both + " --output " + q(out) + " --temp " + q(out),
      both + " --output " + q(out) + " --temp " + q(mono),
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("eqmatch" + arguments, &errorText), 1) << arguments;
    // rfind with position 0 returns 0 only when the error text starts with the prefix.
    EXPECT_EQ(errorText.rfind("Refusing to write ", 0), 0u) << errorText;
    EXPECT_TRUE(fileBytes(stereo) == stereoBefore) << "bytes differ: " << arguments;
    EXPECT_TRUE(fileBytes(mono) == monoBefore) << "bytes differ: " << arguments;
  }
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCommandTest, CtrlCWhileAnalysingLeavesNoOutput) {
  // Large frames with a short hop make the model's analysis slow enough to interrupt.
  const std::string longFile = dir.file("long.wav");
  // The long file serves as the model, and --bands 4096 with --overlap 64 makes its analysis slow.
  writeLongStereo(longFile, 60);
  // The unique temp file appears once the run has begun, after the handler is set.
  const int status = exitCode(interruptWhen(
      {"eqmatch", "--model", longFile, "--input", stereo, "--output", out, "--bands", "4096",
       "--overlap", "64"},
      [&] { return !tmpIsEmpty(); }, 100000, tmp));
  // 130 is the usual exit status for a process stopped by SIGINT, 128 + 2.
  EXPECT_EQ(status, 130);
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCommandTest, CtrlCWhileWritingGivesAValidShorterOutput) {
  const std::string longFile = dir.file("long.wav");
  writeLongStereo(longFile, 60);
  // The full output would be 2,646,000 frames, so any interrupted run must end below this.
  const int64_t inputFrames = 44100LL * 60;
  struct Case {
    const char* name;
    std::vector<std::string> extra;
  };
  // With normalizing, the temp file grows during the output pass; with --no-normalize, the output
  // itself grows.
  const Case cases[] = {{"normalized", {}}, {"direct", {"--no-normalize"}}};
  for (const Case& c : cases) {
    // Removing the previous case's output ensures the reader below sees this run's file.
    std::filesystem::remove(out);
    std::vector<std::string> arguments = {"eqmatch", "--model",  mono, "--input",
                                          longFile,  "--output", out};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    // The file that grows during the output pass: the temp file, or the output itself.
    auto grown = [&] {
      std::error_code error;
      uintmax_t largest = 0;
      // The error_code overloads report failures instead of throwing, because files in the temp
      // directory may appear or vanish during the scan.
      for (const auto& entry : std::filesystem::directory_iterator(tmp, error))
        largest = std::max(largest, entry.file_size(error));
      return largest > (1u << 20) || grownPast(out, 1u << 20)();
    };
    EXPECT_EQ(exitCode(interruptWhen(arguments, grown, 100000, tmp)), 130) << c.name;
    SoundStream reader(out, kRiffType, 8000);
    // The frame count comes from the header of the interrupted output, which must still be a
    // readable WAV.
    const int64_t frames = reader.file->frameCount;
    EXPECT_GT(frames, 0) << c.name;
    EXPECT_LT(frames, inputFrames) << c.name;
    EXPECT_EQ(reader.file->bitsPerSample, 16) << c.name;
    // An 80-byte header plus 4 bytes per 16-bit stereo frame. For example, 1000 frames must give
    // 4080 bytes, so the header agrees with the data actually written.
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(out)), 80 + 4 * frames) << c.name;
    EXPECT_TRUE(tmpIsEmpty()) << c.name;
  }
}

// Power in the octave bands 63 Hz ... 16 kHz of one channel, in dB against the
// power of all of them together: both sides of a comparison normalize to their
// own peak, so only the balance between the bands is compared.
std::vector<double> octaveBalance(const Sound& sound, int channel) {
  // n is the smallest power of two that is at least the frame count, and at least 2. For example,
  // 132,300 frames give 262,144, and the rest of x is zero-padded.
  int n = 2;
  while (n < sound.frames()) n *= 2;
  std::vector<float> x(static_cast<size_t>(n), 0.0f);
  for (int64_t i = 0; i < sound.frames(); ++i) x[i] = sound.at(i, channel);
  // After the transform, bin k's two parts are read at x[2k] and x[2k+1]. The loop starts at k =
  // 1, so bin 0 is left out.
  realFft(x.data(), n / 2, 1);
  const double binHz = static_cast<double>(sound.rate) / n;
  std::vector<double> bands;
  double total = 0;
  // Nine bands, with centres from 62.5 Hz doubling to 16000 Hz. Each spans centre/√2 up to
  // centre·√2; for example, 1000 Hz covers about 707 to 1414 Hz.
  for (double centre = 62.5; centre <= 16000; centre *= 2) {
    double power = 0;
    for (int k = 1; k < n / 2; ++k) {
      const double hz = k * binHz;
      if (hz >= centre / std::sqrt(2.0) && hz < centre * std::sqrt(2.0))
        power += x[2 * k] * x[2 * k] + x[2 * k + 1] * x[2 * k + 1];
    }
    bands.push_back(power);
    total += power;
  }
  // Each band becomes dB relative to the total of all nine bands, so the overall level cancels.
  for (double& band : bands) band = 10 * std::log10(band / total);
  return bands;
}

class EqMatchCurveTest : public CommandTest {
 protected:
  EqMatchCurveTest() : CommandTest(Tmp::Own) {}

  // Noise, and noise through a one-pole filter mixed with a resonance: a
  // balance tens of dB away from the input's, smooth enough to be matched.
  void SetUp() override {
    // Three seconds of stereo noise, stored as 264,600 interleaved samples.
    const std::vector<float> white = noise(2 * 3 * 44100, 11, 0.3f);
    writeSound(input, 2, 44100, 16, white);
    std::vector<float> coloured = noise(3 * 44100, 12, 0.5f);
    float low = 0, ring1 = 0, ring2 = 0;
    for (float& v : coloured) {
      // A one-pole low-pass: each output keeps 0.9 of the previous one and adds 0.1 of the new
      // sample.
      low = 0.9f * low + 0.1f * v;
      const float ring = v + 1.6f * ring1 - 0.8f * ring2;  // a broad peak near 4 kHz
      ring2 = ring1;
      ring1 = ring;
      // The low-passed part dominates, and the resonance adds a smaller raised region.
      v = 0.6f * low + 0.05f * ring;
    }
    writeSound(model, 1, 44100, 16, coloured);
  }

  std::string input = dir.file("input.wav");
  std::string model = dir.file("model.wav");
  std::string curve = dir.file("curve.wav");
};

// Convolve's impulse length for a curve: its frames, and half a frame more so
// that the truncation to whole frames keeps the last one.
std::string lengthOf(const Sound& impulse) {
  // For example, 512 frames at 44100 Hz give 512.5 / 44100, printed as 0.011621315. Multiplied
  // back by the rate, this truncates to 512 frames.
  char text[32];
  std::snprintf(text, sizeof text, "%.9f",
                (static_cast<double>(impulse.frames()) + 0.5) / impulse.rate);
  return text;
}

TEST_F(EqMatchCurveTest, ConvolvingWithTheCurveMatchesTheEqMatchersOutput) {
  // Both band counts are at least Convolve's 128-frame minimum, so the curve's frame count equals
  // the band count.
  for (const int bands : {512, 2048}) {
    const std::string label = "bands " + std::to_string(bands);
    std::string errorText;
    ASSERT_EQ(kex("eqmatch -q --model " + q(model) + " --input " + q(input) + " --output " +
                      q(out) + " --bands " + std::to_string(bands) + " --curve-out " + q(curve),
                  &errorText),
              0)
        << errorText;
    const Sound impulse = readSound(curve);
    EXPECT_EQ(impulse.frames(), bands) << label;
    EXPECT_EQ(impulse.channels, 2) << label;  // a mono model on a stereo input
    const std::string convolved = dir.file("convolved.wav");
    ASSERT_EQ(kex("convolve -q --input " + q(input) + " --impulse " + q(curve) + " --length " +
                      lengthOf(impulse) + " --normalize --output " + q(convolved),
                  &errorText),
              0)
        << errorText;
    const Sound matched = readSound(out);
    const Sound applied = readSound(convolved);
    const Sound original = readSound(input);
    for (int c = 0; c < 2; ++c) {
      const std::vector<double> want = octaveBalance(matched, c);
      const std::vector<double> got = octaveBalance(applied, c);
      const std::vector<double> before = octaveBalance(original, c);
      bool changed = false;  // the match must be more than a near no-op
      for (size_t b = 0; b < want.size(); ++b) {
        // Each octave band must agree within 1 dB. At least one band must also differ from the
        // unprocessed input by more than 6 dB, so that a pass-through result fails.
        EXPECT_NEAR(got[b], want[b], 1.0) << label << ", channel " << c << ", band " << b;
        changed = changed || std::abs(want[b] - before[b]) > 6.0;
      }
      EXPECT_TRUE(changed) << label;
    }
  }
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCurveTest, TheCurveIsASymmetricImpulseOfEachMatchedChannel) {
  struct Case {
    std::string model, input;
    int channels;
    int bands;
  };
  // A mono model on the stereo input gives a two-channel curve. The model matched to itself gives
  // one channel, once at 256 bands and once at 64 bands, the latter below the 128-frame minimum.
  const Case cases[] = {{model, input, 2, 1024}, {model, model, 1, 256}, {model, model, 1, 64}};
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.channels) + " channels, " + std::to_string(c.bands) + " bands";
    std::string errorText;
    ASSERT_EQ(
        kex("eqmatch -q --model " + q(c.model) + " --input " + q(c.input) + " --output " + q(out) +
                " --bands " + std::to_string(c.bands) + " --gain 3 --curve-out " + q(curve),
            &errorText),
        0)
        << errorText;
    const Sound impulse = readSound(curve);
    EXPECT_EQ(impulse.channels, c.channels) << label;
    EXPECT_EQ(impulse.rate, 44100) << label;
    EXPECT_EQ(impulse.bits, 32) << label;
    // At least Convolve's shortest impulse; zeros after the curve's own frames.
    EXPECT_EQ(impulse.frames(), std::max(c.bands, 128)) << label;
    // For example, centre is 512 for 1024 bands. Frame 0 must be zero, since its mirror would be
    // frame `bands`, which lies past the curve.
    const int centre = c.bands / 2;
    for (int ch = 0; ch < c.channels; ++ch) {
      EXPECT_EQ(impulse.at(0, ch), 0.0f) << label;
      for (int j = 1; j < centre; ++j)
        ASSERT_EQ(impulse.at(centre - j, ch), impulse.at(centre + j, ch)) << label << " lag " << j;
      for (int64_t i = c.bands; i < impulse.frames(); ++i)
        ASSERT_EQ(impulse.at(i, ch), 0.0f) << label << " frame " << i;
    }
    // A model matched to itself leaves only the gain: 3 dB, 10^(3/10) at the centre.
    if (c.model == c.input) {
      for (int64_t i = 0; i < impulse.frames(); ++i) {
        // The 3 dB gain appears as 10^0.3, about 1.995, at the centre frame, with zeros everywhere
        // else.
        const double expected = i == centre ? std::pow(10.0, 0.3) : 0.0;
        ASSERT_NEAR(impulse.at(i, 0), expected, 1e-5) << label << " frame " << i;
      }
    }
  }
  EXPECT_TRUE(tmpIsEmpty());
}

TEST_F(EqMatchCurveTest, AFlatMatchIsAUnitImpulseThatSoxReads) {
  ASSERT_EQ(kex("eqmatch -q --model " + q(input) + " --input " + q(input) + " --output " + q(out) +
                " --bands 256 --curve-out " + q(curve)),
            0);
  // soxi's -c, -r, -b, -e and -s report channels, rate, bits per sample, encoding and sample
  // count.
  const std::pair<const char*, const char*> facts[] = {
      {"-c", "2\n"}, {"-r", "44100\n"}, {"-b", "32\n"}, {"-e", "Floating Point PCM\n"},
      {"-s", "256\n"}};
  for (const auto& [option, expected] : facts) {
    std::string text;
    ASSERT_EQ(runCommand("soxi " + std::string(option) + " " + q(curve), nullptr, &text), 0);
    EXPECT_EQ(text, expected) << option;
  }
  const std::string raw = dir.file("curve.f32");
  // sox writes the curve as headerless raw 32-bit floats, so the bytes can be checked directly.
  ASSERT_EQ(runCommand("sox " + q(curve) + " -t f32 " + q(raw)), 0);
  const std::string bytes = fileBytes(raw);
  // 256 frames × 2 channels × 4 bytes = 2048 bytes.
  ASSERT_EQ(bytes.size(), 256u * 2 * sizeof(float));
  for (size_t i = 0; i < 256 * 2; ++i) {
    float v;
    std::memcpy(&v, bytes.data() + i * sizeof(float), sizeof v);
    // i / 2 is the frame of interleaved sample i, so samples 256 and 257 (frame 128, the centre)
    // must be 1 and all others 0.
    ASSERT_NEAR(v, i / 2 == 128 ? 1.0f : 0.0f, 1e-6f) << "sample " << i;
  }
}

TEST_F(EqMatchCurveTest, RefusesACurveThatIsAnotherFileOrNotWav) {
  const std::string files = " --model " + q(model) + " --input " + q(input) + " --output " + q(out);
  const std::string inputBefore = fileBytes(input);
  struct Case {
    std::string arguments;
    int status;
  };
  // A curve path that is the input, the model or the output is refused at run time with status 1.
  // A non-WAV name, or a curve and output both sent to stdout, is a usage error with status 2.
  const Case cases[] = {
      {" --curve-out " + q(input), 1},  {" --curve-out " + q(model), 1},
      {" --curve-out " + q(out), 1},    {" --curve-out " + q(dir.file("curve.flac")), 2},
      {" --curve-out - --output -", 2},
  };
  for (const Case& c : cases) {
    std::string errorText;
    // Standard output is discarded because the last case would write audio there.
    EXPECT_EQ(kex("eqmatch" + files + c.arguments + " > /dev/null", &errorText), c.status)
        << c.arguments;
    EXPECT_NE(errorText, "") << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(out)) << c.arguments;
    EXPECT_FALSE(std::filesystem::exists(dir.file("curve.flac"))) << c.arguments;
  }
  EXPECT_TRUE(fileBytes(input) == inputBefore);
  EXPECT_TRUE(tmpIsEmpty());
}

}  // namespace
