// Files made by sox and ffmpeg read by KEX, and files KEX writes read by them.
// Compared on stored integer values (and bit patterns for floats): KEX's 16-bit
// scale is 1/32767, so its floats differ slightly from the peers' on purpose.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"

namespace {

// Runs a shell command that must succeed; returns its standard output.
std::string mustRun(const std::string& command) {
  std::string out;
  std::string err;
  const int status = runCommand(command, &err, &out);
  EXPECT_EQ(status, 0) << command << "\n" << err;
  return out;
}

bool haveTool(const std::string& name) {
  return runCommand("command -v " + name) == 0;
}

class PeerTools : public testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"sox", "soxi", "ffmpeg", "ffprobe"}) {
      ASSERT_TRUE(haveTool(tool)) << tool << " is missing: run scripts/setup.sh";
    }
  }
};

template <typename T>
std::vector<T> rawValues(const std::string& path) {
  const std::string bytes = fileBytes(path);
  std::vector<T> values(bytes.size() / sizeof(T));
  std::memcpy(values.data(), bytes.data(), values.size() * sizeof(T));
  return values;
}

// What KEX reads for a stored sample that sox reports as the 32-bit value v
// (sox widens every width to 32 bits, the 8-bit bytes re-centred on 0).
float expectedFromSox(int32_t v, int bits) {
  switch (bits) {
    case 8:
      return static_cast<float>(v >> 24) / 128.0f;
    case 16:
      return static_cast<float>(v >> 16) / 32767.0f;
    case 24:
      return static_cast<float>(v >> 8) / 8388608.0f;
    default:
      return static_cast<float>(v) / 2147483648.0f;
  }
}

struct PeerFile {
  const char* name;
  const char* maker;  // "sox" or "ffmpeg"
  int bits;
  bool isFloat;
  int channels;
};

void PrintTo(const PeerFile& c, std::ostream* os) {
  *os << c.name;
}

std::string makeCommand(const PeerFile& c, const std::string& path) {
  const std::string channels = std::to_string(c.channels);
  if (std::string(c.maker) == "sox") {
    const std::string encoding = c.isFloat     ? "floating-point"
                                 : c.bits == 8 ? "unsigned-integer"
                                               : "signed-integer";
    return "sox -R -n -r 8000 -c " + channels + " -b " + std::to_string(c.bits) + " -e " +
           encoding + " " + shellQuote(path) + " synth 0.05 whitenoise sine 440 vol 0.9";
  }
  const char* codec = c.isFloat      ? "pcm_f32le"
                      : c.bits == 8  ? "pcm_u8"
                      : c.bits == 16 ? "pcm_s16le"
                      : c.bits == 24 ? "pcm_s24le"
                                     : "pcm_s32le";
  return std::string(
             "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=0.05:r=8000:a=0.9:seed=7 ") +
         "-ac " + channels + " -c:a " + codec + " " + shellQuote(path);
}

class PeerMadeFile : public PeerTools, public testing::WithParamInterface<PeerFile> {};

TEST_P(PeerMadeFile, ReadsTheValuesThePeersRead) {
  const PeerFile& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("peer.wav");
  mustRun(makeCommand(c, path));

  const std::vector<float> got = readAllSamples(path, 1000);
  const std::string frames = mustRun("soxi -s " + shellQuote(path));
  EXPECT_EQ(got.size(), std::stoul(frames) * c.channels);

  if (c.isFloat) {
    // sox passes floats through 32-bit integers; ffmpeg copies them bit for bit.
    const std::string raw = dir.file("ref.f32");
    mustRun("ffmpeg -nostdin -v error -y -i " + shellQuote(path) + " -f f32le -c:a pcm_f32le " +
            shellQuote(raw));
    const std::vector<float> want = rawValues<float>(raw);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(floatBits(got[i]), floatBits(want[i])) << "sample " << i;
    }
    return;
  }
  const std::string raw = dir.file("ref.s32");
  mustRun("sox " + shellQuote(path) + " -t s32 " + shellQuote(raw));
  const std::vector<int32_t> want = rawValues<int32_t>(raw);
  ASSERT_EQ(got.size(), want.size());
  int nonZero = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(floatBits(got[i]), floatBits(expectedFromSox(want[i], c.bits)))
        << "sample " << i << ", sox reads " << want[i];
    nonZero += want[i] != 0;
  }
  EXPECT_GT(nonZero, static_cast<int>(got.size()) / 2) << "the signal is mostly silent";
}

const PeerFile kPeerFiles[] = {
    {"Sox8BitMono", "sox", 8, false, 1},         {"Sox8BitStereo", "sox", 8, false, 2},
    {"Sox16BitMono", "sox", 16, false, 1},       {"Sox16BitStereo", "sox", 16, false, 2},
    {"Sox24BitExtensible", "sox", 24, false, 2}, {"Sox32BitIntExtensible", "sox", 32, false, 2},
    {"Sox32BitIntMono", "sox", 32, false, 1},    {"SoxFloatMono", "sox", 32, true, 1},
    {"SoxFloatStereo", "sox", 32, true, 2},      {"Ffmpeg8Bit", "ffmpeg", 8, false, 2},
    {"Ffmpeg16BitMono", "ffmpeg", 16, false, 1}, {"Ffmpeg16BitStereo", "ffmpeg", 16, false, 2},
    {"Ffmpeg24Bit", "ffmpeg", 24, false, 2},     {"Ffmpeg32BitInt", "ffmpeg", 32, false, 1},
    {"FfmpegFloat", "ffmpeg", 32, true, 2},
};

INSTANTIATE_TEST_SUITE_P(Peers, PeerMadeFile, testing::ValuesIn(kPeerFiles),
                         [](const auto& info) { return std::string(info.param.name); });

struct KexFile {
  const char* name;
  int bits;
  int channels;
  const char* soxEncoding;
  const char* ffprobeCodec;
};

void PrintTo(const KexFile& c, std::ostream* os) {
  *os << c.name;
}

class KexMadeFile : public PeerTools, public testing::WithParamInterface<KexFile> {};

TEST_P(KexMadeFile, IsAcceptedByThePeersWithItsFormatAndLength) {
  const KexFile& c = GetParam();
  constexpr int kFrames = 1001;  // odd: the 8-bit mono file needs its pad byte
  std::vector<float> samples;
  for (int i = 0; i < kFrames * c.channels; ++i) {
    samples.push_back(static_cast<float>((i * 37) % 401 - 200) / 200.0f);
  }
  TempDir dir;
  const std::string path = dir.file("kex.wav");
  writeAllSamples(path, c.channels, c.bits, samples, 64, 22050);
  const std::string q = shellQuote(path);

  EXPECT_EQ(mustRun("soxi -t " + q), "wav\n");
  EXPECT_EQ(mustRun("soxi -r " + q), "22050\n");
  EXPECT_EQ(mustRun("soxi -c " + q), std::to_string(c.channels) + "\n");
  EXPECT_EQ(mustRun("soxi -b " + q), std::to_string(c.bits) + "\n");
  EXPECT_EQ(mustRun("soxi -s " + q), std::to_string(kFrames) + "\n");
  EXPECT_EQ(mustRun("soxi -e " + q), std::string(c.soxEncoding) + "\n");
  EXPECT_EQ(mustRun("ffprobe -v error -show_entries stream=codec_name,channels,sample_rate,"
                    "duration_ts -of default=noprint_wrappers=1 " +
                    q),
            "codec_name=" + std::string(c.ffprobeCodec) + "\nsample_rate=22050\nchannels=" +
                std::to_string(c.channels) + "\nduration_ts=" + std::to_string(kFrames) + "\n");

  // The peers read the values KEX stored.
  const std::vector<int64_t> stored = storedValues(path, c.bits);
  if (c.bits == 32) {
    const std::string raw = dir.file("ref.f32");
    mustRun("ffmpeg -nostdin -v error -y -i " + q + " -f f32le -c:a pcm_f32le " + shellQuote(raw));
    const std::vector<float> want = rawValues<float>(raw);
    ASSERT_EQ(want.size(), stored.size());
    for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(floatBits(want[i]), stored[i]) << i;
    return;
  }
  const std::string raw = dir.file("ref.s32");
  mustRun("sox " + q + " -t s32 " + shellQuote(raw));
  const std::vector<int32_t> want = rawValues<int32_t>(raw);
  ASSERT_EQ(want.size(), stored.size());
  for (size_t i = 0; i < want.size(); ++i) {
    const int64_t fromSox = c.bits == 8 ? (want[i] >> 24) + 128 : want[i] >> (32 - c.bits);
    ASSERT_EQ(fromSox, stored[i]) << "sample " << i;
  }
}

const KexFile kKexFiles[] = {
    {"Mono8Bit", 8, 1, "Unsigned Integer PCM", "pcm_u8"},
    {"Stereo8Bit", 8, 2, "Unsigned Integer PCM", "pcm_u8"},
    {"Mono16Bit", 16, 1, "Signed Integer PCM", "pcm_s16le"},
    {"Stereo16Bit", 16, 2, "Signed Integer PCM", "pcm_s16le"},
    {"Mono24Bit", 24, 1, "Signed Integer PCM", "pcm_s24le"},
    {"Stereo24Bit", 24, 2, "Signed Integer PCM", "pcm_s24le"},
    {"Mono32BitFloat", 32, 1, "Floating Point PCM", "pcm_f32le"},
    {"Stereo32BitFloat", 32, 2, "Floating Point PCM", "pcm_f32le"},
};

INSTANTIATE_TEST_SUITE_P(Formats, KexMadeFile, testing::ValuesIn(kKexFiles),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PeerTools, AnEmptyKexFileIsAValidEmptyWav) {
  TempDir dir;
  const std::string path = dir.file("empty.wav");
  writeAllSamples(path, 2, 16, {});
  EXPECT_EQ(mustRun("soxi -s " + shellQuote(path)), "0\n");
  EXPECT_EQ(mustRun("ffprobe -v error -show_entries stream=codec_name,channels -of "
                    "default=noprint_wrappers=1 " +
                    shellQuote(path)),
            "codec_name=pcm_s16le\nchannels=2\n");
}

}  // namespace
