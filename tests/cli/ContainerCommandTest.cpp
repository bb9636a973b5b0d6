// Other containers than WAV on the command line: in and out of an effect, the
// --depth an output container refuses, and `kex info` on each.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"

namespace {

// One finished command: runCommand's return value, with the captured stderr and stdout.
struct KexRun {
  int status;
  std::string out;
  std::string err;
};

KexRun run(const std::string& command) {
  KexRun result;
  result.status = runCommand(command, &result.err, &result.out);
  return result;
}

// A failed command records a failing expectation naming the command and its error text, but the
// test goes on with whatever stdout was captured.
std::string mustRun(const std::string& command) {
  const KexRun result = run(command);
  EXPECT_EQ(result.status, 0) << command << "\n" << result.err;
  return result.out;
}

// Only builds the command line; `run` or `mustRun` executes it.
std::string kex(const std::string& arguments) {
  return shellQuote(KEX_BINARY) + " " + arguments;
}

class ContainerCommand : public testing::Test {
 protected:
  TempDir dir;
  // Quotes a file inside the test's folder, so that a name can go straight into a command line.
  std::string q(const std::string& name) const { return shellQuote(dir.file(name)); }
};

// Every 16-bit value, from a FLAC to a FLAC through a decimation with no stage.
TEST_F(ContainerCommand, DecimateWithNoStageKeepsEveryFlacSample) {
  // 65536 values; read as interleaved stereo at 44100 Hz they make 32768 frames.
  std::vector<int16_t> all;
  for (int v = -32768; v <= 32767; ++v) all.push_back(static_cast<int16_t>(v));
  {
    std::FILE* out = std::fopen(dir.file("all.s16").c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(all.data(), 2, all.size(), out);
    std::fclose(out);
  }
  // sox wraps the raw samples in a FLAC, so kex reads a real FLAC rather than a WAV.
  mustRun("sox -t s16 -r 44100 -c 2 " + q("all.s16") + " " + q("x.flac"));
  const KexRun done =
      run(kex("decimate --quiet --input " + q("x.flac") + " --output " + q("y.flac")));
  ASSERT_EQ(done.status, 0) << done.err;
  EXPECT_EQ(done.err, "");

  EXPECT_EQ(mustRun("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                    "default=noprint_wrappers=1 " +
                    q("y.flac")),
            "codec_name=flac\nsample_rate=44100\nchannels=2\n");
  EXPECT_EQ(mustRun("soxi -b " + q("y.flac")), "16\n");
  mustRun("sox " + q("y.flac") + " -t s16 " + q("back.s16"));
  // The FLAC that kex wrote decodes to exactly the raw bytes that went in, so no 16-bit value was
  // changed on the way through.
  EXPECT_TRUE(fileBytes(dir.file("back.s16")) == fileBytes(dir.file("all.s16")));
}

// A 24-bit AIFF to a float CAF: every sample is v / 2^23, bit for bit.
TEST_F(ContainerCommand, TwentyFourBitAiffToFloatCaf) {
  // -R makes the noise repeatable. 0.5 s at 48000 Hz gives 24000 stereo frames.
  mustRun("sox -R -n -r 48000 -c 2 -b 24 " + q("x.aiff") +
          " synth 0.5 whitenoise sine 440 vol 0.9");
  const KexRun done =
      run(kex("decimate --quiet --input " + q("x.aiff") + " --depth float --output " + q("y.caf")));
  ASSERT_EQ(done.status, 0) << done.err;

  EXPECT_EQ(mustRun("soxi -t " + q("y.caf")), "caf\n");
  EXPECT_EQ(mustRun("soxi -e " + q("y.caf")), "Floating Point PCM\n");
  EXPECT_EQ(mustRun("soxi -b " + q("y.caf")), "32\n");
  EXPECT_EQ(mustRun("soxi -r " + q("y.caf")), "48000\n");
  mustRun("sox " + q("x.aiff") + " -t s32 " + q("in.s32"));
  mustRun("ffmpeg -nostdin -v error -y -i " + q("y.caf") + " -f f32le -c:a pcm_f32le " +
          q("out.f32"));
  const std::string in = fileBytes(dir.file("in.s32"));
  const std::string out = fileBytes(dir.file("out.f32"));
  ASSERT_EQ(in.size(), out.size());
  // 24000 frames × 2 channels × 4 bytes = 192000 bytes, which is 48000 × 2 × 4 / 2.
  ASSERT_EQ(in.size(), 48000u * 2 * 4 / 2);
  for (size_t i = 0; i < in.size(); i += 4) {
    int32_t v;
    float x;
    std::memcpy(&v, in.data() + i, 4);
    std::memcpy(&x, out.data() + i, 4);
    // sox's s32 output holds the 24-bit value in the top 24 bits, so `v >> 8` recovers it.
    // Dividing by 8388608 (2^23) gives the exact float that the CAF must hold.
    ASSERT_EQ(x, static_cast<float>(v >> 8) / 8388608.0f) << "sample " << i / 4;
  }
}

// FLAC cannot hold float samples. The refusal is a usage error, exit 2, with text on stderr, and
// no y.flac is created.
TEST_F(ContainerCommand, FloatDepthIntoFlacIsAUsageError) {
  writeSound(dir.file("x.wav"), 1, 8000, 16, {0.5f, -0.5f});
  const KexRun refused =
      run(kex("decimate --input " + q("x.wav") + " --output " + q("y.flac") + " --depth float"));
  EXPECT_EQ(refused.status, 2) << refused.err;
  EXPECT_NE(refused.err, "");
  EXPECT_FALSE(std::filesystem::exists(dir.file("y.flac")));
}

// `kex info` describes every container it reads: integers at their stored
// depth, float and lossy data as 32-bit float.
TEST_F(ContainerCommand, InfoDescribesEveryContainer) {
  mustRun("sox -R -n -r 8000 -c 2 -b 24 " + q("a.flac") + " synth 0.25 whitenoise");
  mustRun("sox -R -n -r 44100 -c 1 -b 16 " + q("b.aif") + " synth 0.5 whitenoise");
  mustRun("sox -R -n -r 44100 -c 2 " + q("c.ogg") + " synth 1 sine 440");
  // soxi prints the frame count followed by a newline; the JSON check below drops that newline
  // with substr.
  const std::string frames = mustRun("soxi -s " + q("c.ogg"));

  const KexRun text = run(kex("info " + q("a.flac") + " " + q("b.aif")));
  EXPECT_EQ(text.status, 0) << text.err;
  // The frame counts follow from rate × length: 8000 × 0.25 = 2000 and 44100 × 0.5 = 22050.
  EXPECT_EQ(text.out,
            dir.file("a.flac") + ": stereo, 24-bit integer, 8000 Hz, 2000 frames, 0.250 s\n" +
                dir.file("b.aif") + ": mono, 16-bit integer, 44100 Hz, 22050 frames, 0.500 s\n");
  const KexRun json = run(kex("info --json " + q("c.ogg")));
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_EQ(json.out, "{\"path\": \"" + dir.file("c.ogg") +
                          "\", \"channels\": 2, \"bits\": 32, \"rate\": 44100, \"frames\": " +
                          frames.substr(0, frames.size() - 1) + ", \"format\": \"float\"}\n");
}

}  // namespace
