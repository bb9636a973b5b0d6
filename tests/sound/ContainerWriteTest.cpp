// Every container and depth KEX writes, read back by sox and ffprobe: the
// depth, rate and channels asked for, and the samples (integer depths exactly
// as a WAV of that depth stores them, float bit for bit).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FileSizeLimit.h"
#include "PeerHelpers.h"
#include "SoundFixtures.h"
#include "StreamHelpers.h"
#include "TempDir.h"
#include "sound/SndFile.h"
#include "sound/SoundStream.h"

namespace {

// Writes interleaved samples through the OutputFormat writer.
void writeFormat(const std::string& path, const OutputFormat& format, int channels,
                 int specifiedBits, const std::vector<float>& samples, int rate = 22050) {
  SoundStream writer(path, format, channels, rate, specifiedBits, 512);
  for (size_t i = 0; i + channels <= samples.size(); i += channels) {
    writer.WriteFrame(&samples[i], &samples[i + channels - 1]);
  }
  writer.Close();
}

// Noise with full scale, beyond it and a NaN among it: the clamps and the
// rounding all show.
std::vector<float> testSignal(int channels, int frames) {
  std::vector<float> samples = noise(int64_t{channels} * frames, 17, 0.999f);
  samples[0] = 1.0f;
  samples[1] = -1.0f;
  samples[2] = 1.5f;
  samples[3] = -1.5f;
  samples[4] = std::nanf("");
  samples[5] = 0.0f;
  return samples;
}

struct Case {
  const char* name;
  Container container;
  Depth depth;
  int specifiedBits;
  int channels;
  const char* extension;
  // What the peers report.
  const char* soxType;
  int soxBits;
  const char* soxEncoding;
  const char* ffprobeCodec;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

const Case kCases[] = {
    {"Flac16Stereo", Container::Flac, Depth::Pcm16, 24, 2, "flac", "flac", 16, "FLAC", "flac"},
    {"Flac24Mono", Container::Flac, Depth::Pcm24, 16, 1, "flac", "flac", 24, "FLAC", "flac"},
    {"FlacSpecified16", Container::Flac, Depth::Specified, 16, 2, "flac", "flac", 16, "FLAC",
     "flac"},
    // FLAC holds no floats: an effect's 32 bits go in at 24, its 8 at 16.
    {"FlacSpecifiedFloatAt24", Container::Flac, Depth::Specified, 32, 2, "flac", "flac", 24, "FLAC",
     "flac"},
    {"FlacSpecified8At16", Container::Flac, Depth::Specified, 8, 1, "flac", "flac", 16, "FLAC",
     "flac"},
    {"Aiff16Stereo", Container::Aiff, Depth::Pcm16, 32, 2, "aiff", "aiff", 16, "Signed Integer PCM",
     "pcm_s16be"},
    {"Aiff24Mono", Container::Aiff, Depth::Pcm24, 16, 1, "aiff", "aiff", 24, "Signed Integer PCM",
     "pcm_s24be"},
    {"Aiff32Int", Container::Aiff, Depth::Pcm32, 16, 2, "aiff", "aiff", 32, "Signed Integer PCM",
     "pcm_s32be"},
    {"AiffFloat", Container::Aiff, Depth::Float, 16, 2, "aifc", "aifc", 32, "Floating Point PCM",
     "pcm_f32be"},
    // An effect's 8 bits go into AIFF and CAF at 16, as into FLAC.
    {"AiffSpecified8At16", Container::Aiff, Depth::Specified, 8, 1, "aiff", "aiff", 16,
     "Signed Integer PCM", "pcm_s16be"},
    {"CafSpecified8At16", Container::Caf, Depth::Specified, 8, 1, "caf", "caf", 16,
     "Signed Integer PCM", "pcm_s16be"},
    {"Caf16Mono", Container::Caf, Depth::Pcm16, 24, 1, "caf", "caf", 16, "Signed Integer PCM",
     "pcm_s16be"},
    {"Caf24Stereo", Container::Caf, Depth::Specified, 24, 2, "caf", "caf", 24, "Signed Integer PCM",
     "pcm_s24be"},
    {"CafFloat", Container::Caf, Depth::Float, 24, 2, "caf", "caf", 32, "Floating Point PCM",
     "pcm_f32be"},
    {"W64Specified16", Container::W64, Depth::Specified, 16, 2, "w64", "w64", 16,
     "Signed Integer PCM", "pcm_s16le"},
    {"W64Int32Mono", Container::W64, Depth::Pcm32, 24, 1, "w64", "w64", 32, "Signed Integer PCM",
     "pcm_s32le"},
    {"W64SpecifiedFloat", Container::W64, Depth::Specified, 32, 2, "w64", "w64", 32,
     "Floating Point PCM", "pcm_f32le"},
    {"W64Unsigned8", Container::W64, Depth::Specified, 8, 1, "w64", "w64", 8,
     "Unsigned Integer PCM", "pcm_u8"},
    {"WavInt32", Container::Wav, Depth::Pcm32, 16, 2, "wav", "wav", 32, "Signed Integer PCM",
     "pcm_s32le"},
    {"WavFloat", Container::Wav, Depth::Float, 16, 1, "wav", "wav", 32, "Floating Point PCM",
     "pcm_f32le"},
    {"Wav24FromSpecified16", Container::Wav, Depth::Pcm24, 16, 2, "wav", "wav", 24,
     "Signed Integer PCM", "pcm_s24le"},
};

// The 32-bit value sox gives for the sample KEX stores for x at `bits`: the
// WAV writer's rounding and clamping, widened as sox widens.
int32_t soxValueOf(float x, int bits) {
  if (std::isnan(x)) x = 0.0f;
  const double v = static_cast<double>(x);
  switch (bits) {
    case 8:
      return static_cast<int32_t>(
                 static_cast<uint32_t>(std::clamp(std::trunc(v * 128 + 128.5), 0.0, 255.0)) - 128)
             << 24;
    case 16:
      return static_cast<int32_t>(
                 std::clamp(std::trunc(v * 32767 + (x < 0 ? -0.5 : 0.5)), -32768.0, 32767.0))
             << 16;
    case 24:
      return static_cast<int32_t>(std::nearbyint(std::clamp(v * 8388608, -8388608.0, 8388607.0)))
             << 8;
    default:
      return static_cast<int32_t>(
          std::nearbyint(std::clamp(v * 2147483648.0, -2147483648.0, 2147483647.0)));
  }
}

class KexWrittenContainer : public testing::TestWithParam<Case> {};

// Written under a name with no extension, as a run's part file is: the
// container comes from the format alone.
TEST_P(KexWrittenContainer, PeersReadItsFormatAndSamples) {
  const Case& c = GetParam();
  constexpr int kFrames = 3001;
  const std::vector<float> samples = testSignal(c.channels, kFrames);
  TempDir dir;
  const std::string part = dir.file(".out.kex-part");
  writeFormat(part, OutputFormat{c.container, c.depth}, c.channels, c.specifiedBits, samples);
  const std::string path = dir.file(std::string("out.") + c.extension);
  std::filesystem::rename(part, path);
  const std::string q = shellQuote(path);

  EXPECT_EQ(mustRun("soxi -t " + q), std::string(c.soxType) + "\n");
  EXPECT_EQ(mustRun("soxi -r " + q), "22050\n");
  EXPECT_EQ(mustRun("soxi -c " + q), std::to_string(c.channels) + "\n");
  EXPECT_EQ(mustRun("soxi -b " + q), std::to_string(c.soxBits) + "\n");
  EXPECT_EQ(mustRun("soxi -s " + q), std::to_string(kFrames) + "\n");
  if (c.container != Container::Flac) {
    EXPECT_EQ(mustRun("soxi -e " + q), std::string(c.soxEncoding) + "\n");
  }
  EXPECT_EQ(mustRun("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of "
                    "default=noprint_wrappers=1 " +
                    q),
            "codec_name=" + std::string(c.ffprobeCodec) +
                "\nsample_rate=22050\nchannels=" + std::to_string(c.channels) + "\n");

  const bool isFloat = std::string(c.soxEncoding) == "Floating Point PCM";
  if (isFloat) {
    const std::string raw = dir.file("ref.f32");
    mustRun("ffmpeg -nostdin -v error -y -i " + q + " -f f32le -c:a pcm_f32le " + shellQuote(raw));
    const std::vector<float> got = rawValues<float>(raw);
    ASSERT_EQ(got.size(), samples.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(floatBits(got[i]), floatBits(samples[i])) << "sample " << i;
    }
  } else {
    const std::string raw = dir.file("ref.s32");
    mustRun("sox " + q + " -t s32 " + shellQuote(raw));
    const std::vector<int32_t> got = rawValues<int32_t>(raw);
    ASSERT_EQ(got.size(), samples.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(got[i], soxValueOf(samples[i], c.soxBits))
          << "sample " << i << " of " << samples[i];
    }
  }

  // KEX reads back what it wrote, at the depth it wrote.
  const Sound back = readSound(path);
  EXPECT_EQ(back.bits, c.soxBits);
  EXPECT_EQ(back.formatTag, isFloat ? 3 : 1);
  EXPECT_EQ(back.frames(), kFrames);
}

INSTANTIATE_TEST_SUITE_P(Formats, KexWrittenContainer, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every 16-bit value read from a FLAC and written at 16 bits, into FLAC or
// AIFF, comes back as itself, as it does through a 16-bit WAV.
TEST(ContainerRoundTrip, EverySixteenBitValueSurvivesFlacAndAiff) {
  TempDir dir;
  std::vector<int16_t> all;
  for (int v = -32768; v <= 32767; ++v) all.push_back(static_cast<int16_t>(v));
  const std::string raw = dir.file("all.s16");
  {
    std::FILE* out = std::fopen(raw.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(all.data(), 2, all.size(), out);
    std::fclose(out);
  }
  const std::string flac = dir.file("all.flac");
  mustRun("sox -t s16 -r 44100 -c 2 " + shellQuote(raw) + " " + shellQuote(flac));
  const Sound sound = readSound(flac);
  ASSERT_EQ(sound.bits, 16);
  for (const Container container : {Container::Flac, Container::Aiff}) {
    SCOPED_TRACE(container == Container::Flac ? "FLAC" : "AIFF");
    const std::string out = dir.file(container == Container::Flac ? "out.flac" : "out.aiff");
    writeFormat(out, OutputFormat{container, Depth::Specified}, 2, sound.bits, sound.samples,
                44100);
    const std::string back = dir.file("back.s16");
    mustRun("sox " + shellQuote(out) + " -t s16 " + shellQuote(back));
    EXPECT_TRUE(fileBytes(back) == fileBytes(raw));
  }
}

TEST(ContainerWriter, FlacRefusesThirtyTwoBitsBeforeTouchingTheFile) {
  TempDir dir;
  const std::string path = dir.file("keep.flac");
  writeAllSamples(path, 1, 16, {0.5f});
  const std::string before = fileBytes(path);
  for (const Depth depth : {Depth::Pcm32, Depth::Float}) {
    try {
      SoundStream writer(path, OutputFormat{Container::Flac, depth}, 2, 44100, 16, 512);
      ADD_FAILURE() << "written";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()), "FLAC holds 16 or 24 bits per sample: " + path +
                                               " cannot be written at 32 bits or as float.");
    }
    EXPECT_TRUE(fileBytes(path) == before);
  }
}

// A full disk: the error names the file and gives the system's reason, and
// the destructor of the failed writer does not throw.
TEST(ContainerWriter, AFailedWriteSaysWhy) {
  TempDir dir;
  for (const Container container : {Container::Aiff, Container::Caf, Container::Flac}) {
    const std::string path = dir.file("full");
    std::string message;
    {
      const FileSizeLimit limit(4096);
      try {
        writeFormat(path, OutputFormat{container, Depth::Pcm24}, 2, 24, noise(2 * 200000, 3, 0.9f));
      } catch (const BaseError& error) {
        message = error.what();
      }
    }
    EXPECT_TRUE(message == "Failed to write to " + path + " . (File too large)" ||
                message == "Failed to close " + path + " . (File too large)")
        << message;
  }
}

// A writer destroyed without Close completes its file: the peers read every
// frame written.
TEST(ContainerWriter, AnUnclosedWriterLeavesACompleteFile) {
  TempDir dir;
  for (const Container container :
       {Container::Flac, Container::Aiff, Container::Caf, Container::W64}) {
    const std::string path = dir.file("unclosed");
    {
      SoundStream writer(path, OutputFormat{container, Depth::Pcm16}, 1, 8000, 16, 100);
      const float x = 0.25f;
      for (int i = 0; i < 1234; ++i) writer.WriteFrame(&x, nullptr);
    }
    const Sound sound = readSound(path);
    EXPECT_EQ(sound.frames(), 1234);
    EXPECT_EQ(sound.samples.back(), std::round(0.25f * 32767) / 32767.0f);
  }
}

}  // namespace
