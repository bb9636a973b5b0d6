// Files made by sox and ffmpeg read by KEX, and files KEX writes read by them.
// Compared on stored integer values (and bit patterns for floats): KEX's 16-bit
// scale is 1/32767, so its floats differ slightly from the peers' on purpose.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "PeerHelpers.h"
#include "SoundFixtures.h"
#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"

namespace {

// Runs a command that must succeed without a word on stderr (a peer's warnings
// included); returns its standard output.
std::string mustRunQuietly(const std::string& command) {
  std::string out;
  std::string err;
  const int status = runCommand(command, &err, &out);
  EXPECT_EQ(status, 0) << command << "\n" << err;
  // The status alone can pass while a peer still prints a warning, so stderr is checked on its own
  // and any text there fails the test.
  EXPECT_EQ(err, "") << command;
  return out;
}

// The shell's "command -v" exits 0 only when the name resolves to something runnable, so a zero
// status from runCommand means the tool is on the PATH.
bool haveTool(const std::string& name) {
  return runCommand("command -v " + name) == 0;
}

class PeerTools : public testing::Test {
 protected:
  // A fatal assertion in SetUp stops gtest before the test body runs, so a missing tool shows up
  // as this hint rather than as failed peer commands.
  void SetUp() override {
    for (const char* tool : {"sox", "soxi", "ffmpeg", "ffprobe"}) {
      ASSERT_TRUE(haveTool(tool)) << tool << " is missing: run scripts/setup.sh";
    }
  }
};

// A file for a peer to make: maker picks which command makeCommand builds, bits and isFloat pick
// the encoding, and bits also picks the scale expectedFromSox divides by.
struct PeerFile {
  const char* name;
  const char* maker;  // "sox" or "ffmpeg"
  int bits;
  bool isFloat;
  int channels;
};

// Lets gtest name a failing parameter by its case name instead of dumping the struct's bytes.
void PrintTo(const PeerFile& c, std::ostream* os) {
  *os << c.name;
}

// Both branches ask for 0.05 s at 8000 Hz, so every made file holds 400 frames per channel.
std::string makeCommand(const PeerFile& c, const std::string& path) {
  const std::string channels = std::to_string(c.channels);
  if (std::string(c.maker) == "sox") {
    // WAV stores 8-bit PCM unsigned and the wider integer widths signed, so the encoding follows
    // from isFloat and bits alone.
    const std::string encoding = c.isFloat     ? "floating-point"
                                 : c.bits == 8 ? "unsigned-integer"
                                               : "signed-integer";
    // -R makes sox's noise repeatable from run to run, and -n stands in for an input file, since
    // the synth effect makes the signal.
    return "sox -R -n -r 8000 -c " + channels + " -b " + std::to_string(c.bits) + " -e " +
           encoding + " " + shellQuote(path) + " synth 0.05 whitenoise sine 440 vol 0.9";
  }
  // isFloat is tested first, so a 32-bit float case takes pcm_f32le and only a 32-bit integer case
  // falls through to pcm_s32le.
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
  // KEX's interleaved sample count must equal sox's frame count times the channels, so a dropped
  // or extra frame fails here.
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
      // Comparing bit patterns makes -0.0 and 0.0 differ and lets a NaN match itself, which ==
      // would not.
      ASSERT_EQ(floatBits(got[i]), floatBits(want[i])) << "sample " << i;
    }
    return;
  }
  const std::string raw = dir.file("ref.s32");
  // sox widens each stored sample to a left-justified 32-bit value; expectedFromSox shifts it back
  // and divides by KEX's scale. For example, a 16-bit 16384 comes out as 1073741824, shifts back
  // to 16384 and is expected as 16384/32767, about 0.50002.
  mustRun("sox " + shellQuote(path) + " -t s32 " + shellQuote(raw));
  const std::vector<int32_t> want = rawValues<int32_t>(raw);
  ASSERT_EQ(got.size(), want.size());
  // Guards against a trivial pass: a silent file would match sample for sample. For the 800
  // samples of a stereo file, at least 401 must be non-zero.
  int nonZero = 0;
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(floatBits(got[i]), floatBits(expectedFromSox(want[i], c.bits)))
        << "sample " << i << ", sox reads " << want[i];
    nonZero += want[i] != 0;
  }
  EXPECT_GT(nonZero, static_cast<int>(got.size()) / 2) << "the signal is mostly silent";
}

// The 8-bit cases are unsigned, and 32 bits is either integer or float, as makeCommand maps them.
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

// The name lambda turns each case's name into the test's suffix, so the names must stay unique and
// use only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Peers, PeerMadeFile, testing::ValuesIn(kPeerFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Here 32 bits always means float, as the table below and the float branch of the test assume.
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

// Plain, and RF64 with the threshold lowered to 0: the peers read both alike.
TEST_P(KexMadeFile, IsAcceptedByThePeersWithItsFormatAndLength) {
  const KexFile& c = GetParam();
  constexpr int kFrames = 1001;  // odd: the 8-bit mono file needs its pad byte
  std::vector<float> samples;
  for (int i = 0; i < kFrames * c.channels; ++i) {
    // (i*37)%401 runs through every residue 0 to 400 before repeating, because 401 is prime, so
    // the values reach -1.0 (residue 0) and 1.0 (residue 400). For example, i=11 gives 407%401=6,
    // so -194/200 = -0.97.
    samples.push_back(static_cast<float>((i * 37) % 401 - 200) / 200.0f);
  }
  for (const bool rf64 : {false, true}) {
    SCOPED_TRACE(rf64 ? "RF64" : "RIFF");
    // A fresh TempDir on each pass keeps the RIFF and RF64 files apart.
    TempDir dir;
    const std::string path = dir.file("kex.wav");
    // The variable is set with overwrite on and unset straight after the write, so it reaches only
    // this writer and not the passes or tests that follow.
    if (rf64) ::setenv("KEX_RF64_THRESHOLD_BYTES", "0", 1);
    writeAllSamples(path, c.channels, c.bits, samples, 64, 22050);
    ::unsetenv("KEX_RF64_THRESHOLD_BYTES");
    // Confirms the variable took effect before the peers are asked about the file.
    ASSERT_EQ(fileBytes(path).substr(0, 4), rf64 ? "RF64" : "RIFF");
    const std::string q = shellQuote(path);

    EXPECT_EQ(mustRunQuietly("soxi -t " + q), "wav\n");
    EXPECT_EQ(mustRunQuietly("soxi -r " + q), "22050\n");
    EXPECT_EQ(mustRunQuietly("soxi -c " + q), std::to_string(c.channels) + "\n");
    EXPECT_EQ(mustRunQuietly("soxi -b " + q), std::to_string(c.bits) + "\n");
    EXPECT_EQ(mustRunQuietly("soxi -s " + q), std::to_string(kFrames) + "\n");
    EXPECT_EQ(mustRunQuietly("soxi -e " + q), std::string(c.soxEncoding) + "\n");
    // "-v warning" lets ffprobe's warnings reach stderr, where mustRunQuietly fails on them;
    // duration_ts is expected to equal the frame count.
    EXPECT_EQ(mustRunQuietly("ffprobe -v warning -show_entries stream=codec_name,channels,"
                             "sample_rate,duration_ts -of default=noprint_wrappers=1 " +
                             q),
              "codec_name=" + std::string(c.ffprobeCodec) + "\nsample_rate=22050\nchannels=" +
                  std::to_string(c.channels) + "\nduration_ts=" + std::to_string(kFrames) + "\n");

    // The peers read the values KEX stored.
    const std::vector<int64_t> stored = storedValues(path, c.bits);
    if (c.bits == 32) {
      const std::string raw = dir.file("ref.f32");
      mustRun("ffmpeg -nostdin -v error -y -i " + q + " -f f32le -c:a pcm_f32le " +
              shellQuote(raw));
      const std::vector<float> want = rawValues<float>(raw);
      ASSERT_EQ(want.size(), stored.size());
      // For 32 bits, storedValues must give the float's raw bit pattern, since it is compared with
      // floatBits.
      for (size_t i = 0; i < want.size(); ++i) ASSERT_EQ(floatBits(want[i]), stored[i]) << i;
      // continue rather than return, so the float cases still run their RF64 pass.
      continue;
    }
    const std::string raw = dir.file("ref.s32");
    mustRunQuietly("sox " + q + " -t s32 " + shellQuote(raw));
    const std::vector<int32_t> want = rawValues<int32_t>(raw);
    ASSERT_EQ(want.size(), stored.size());
    for (size_t i = 0; i < want.size(); ++i) {
      // sox gives an 8-bit byte as (byte-128)<<24, so shifting by 24 and adding 128 restores it:
      // byte 200 gives 72<<24, then 72, then 200. Wider depths only shift back: a 24-bit -5
      // arrives as -1280 and leaves as -5.
      const int64_t fromSox = c.bits == 8 ? (want[i] >> 24) + 128 : want[i] >> (32 - c.bits);
      ASSERT_EQ(fromSox, stored[i]) << "sample " << i;
    }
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
  // With no samples the writer must still produce a header that sox reports as 0 frames and
  // ffprobe reads as stereo 16-bit.
  writeAllSamples(path, 2, 16, {});
  EXPECT_EQ(mustRun("soxi -s " + shellQuote(path)), "0\n");
  EXPECT_EQ(mustRun("ffprobe -v error -show_entries stream=codec_name,channels -of "
                    "default=noprint_wrappers=1 " +
                    shellQuote(path)),
            "codec_name=pcm_s16le\nchannels=2\n");
}

// RF64 as ffmpeg writes it (ds64 first, 0xFFFFFFFF sizes, fact of -1 for float),
// and BW64, the same layout under another id, which sox does not read: ffmpeg is
// the reference for both.
struct Peer64BitFile {
  const char* name;
  const char* codec;
  int bits;
  bool isFloat;
  int channels;
  // Four bytes written over the file's leading "RF64", so a BW64 case keeps ffmpeg's layout under
  // the other id.
  const char* id;
};

void PrintTo(const Peer64BitFile& c, std::ostream* os) {
  *os << c.name;
}

class PeerMade64BitFile : public PeerTools, public testing::WithParamInterface<Peer64BitFile> {};

TEST_P(PeerMade64BitFile, ReadsTheFramesAndValuesFfmpegReads) {
  const Peer64BitFile& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("peer.wav");
  const std::string q = shellQuote(path);
  // "-rf64 always" makes ffmpeg write the RF64 layout even for this 400-frame file.
  mustRun("ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=0.05:r=8000:a=0.9:seed=3 -ac " +
          std::to_string(c.channels) + " -c:a " + c.codec + " -rf64 always " + q);
  std::string bytes = fileBytes(path);
  ASSERT_EQ(bytes.substr(0, 4), "RF64");
  bytes.replace(0, 4, c.id);
  {
    // "wb" truncates the file, and the whole buffer goes back with only its first four bytes
    // changed.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }

  const std::vector<float> got = readAllSamples(path, 1000);
  const std::string frames = mustRun(
      "ffprobe -v error -show_entries stream=duration_ts -of "
      "default=noprint_wrappers=1:nokey=1 " +
      q);
  // 0.05 s at 8000 Hz gives the 400 frames.
  EXPECT_EQ(frames, "400\n");
  ASSERT_EQ(got.size(), 400u * c.channels);
  const std::string raw = dir.file("ref.raw");
  // The integer reference comes from ffmpeg's s32le here and is still fed to expectedFromSox, so
  // it relies on ffmpeg widening 8, 16 and 24 bits as sox does.
  mustRun("ffmpeg -nostdin -v error -y -i " + q +
          (c.isFloat ? " -f f32le -c:a pcm_f32le " : " -f s32le -c:a pcm_s32le ") +
          shellQuote(raw));
  if (c.isFloat) {
    const std::vector<float> want = rawValues<float>(raw);
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
      ASSERT_EQ(floatBits(got[i]), floatBits(want[i])) << "sample " << i;
    }
    return;
  }
  const std::vector<int32_t> want = rawValues<int32_t>(raw);
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(floatBits(got[i]), floatBits(expectedFromSox(want[i], c.bits))) << "sample " << i;
  }
}

// BW64 is tried only at 16 bits and as float; the RF64 cases cover 8 and 24 bits.
const Peer64BitFile kPeer64BitFiles[] = {
    {"Rf64Stereo16Bit", "pcm_s16le", 16, false, 2, "RF64"},
    {"Rf64Mono24Bit", "pcm_s24le", 24, false, 1, "RF64"},
    {"Rf64Unsigned8Bit", "pcm_u8", 8, false, 2, "RF64"},
    {"Rf64Float", "pcm_f32le", 32, true, 2, "RF64"},
    {"Bw64Stereo16Bit", "pcm_s16le", 16, false, 2, "BW64"},
    {"Bw64Float", "pcm_f32le", 32, true, 1, "BW64"},
};

INSTANTIATE_TEST_SUITE_P(Peers, PeerMade64BitFile, testing::ValuesIn(kPeer64BitFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// The kex binary end to end.
class KexCommand : public PeerTools {
 protected:
  // Runs kex with its arguments (and an environment assignment before them).
  void kex(const std::string& arguments, const std::string& environment = "") {
    // An assignment in front of a shell command applies to that command alone, so the environment
    // reaches only this kex run. With no assignment, the leading space does no harm.
    mustRunQuietly(environment + " " + shellQuote(KEX_BINARY) + " " + arguments + " --quiet");
  }

  // gtest builds a new fixture for each test, so every test gets its own directory.
  TempDir dir;
};

// A decimation with no stage passes every 16-bit value through the floats and
// back: the output holds the input's bytes, and sox reads the same values.
TEST_F(KexCommand, EverySixteenBitValueComesBackFromADecimationWithNoStage) {
  std::vector<int> all;
  for (int v = -32768; v <= 32767; ++v) all.push_back(v);
  const std::string stored = WavBuilder::pcm16(all);
  const std::string in = dir.file("in.wav");
  const std::string out = dir.file("out.wav");
  WavBuilder().fmt(1, 2, 44100, 16).data(stored).write(in);
  kex("decimate --input " + shellQuote(in) + " --output " + shellQuote(out));

  const std::string bytes = fileBytes(out);
  const DataChunk data = findDataChunk(bytes);
  // The data chunk must be exactly the input's size and hold the same bytes at its offset, so each
  // of the 65536 values survives unchanged.
  ASSERT_EQ(data.size, stored.size());
  EXPECT_TRUE(bytes.compare(data.offset, data.size, stored) == 0);
  const std::string raw = dir.file("out.s16");
  // Reading through sox checks that the header around those bytes describes them as the same
  // 16-bit values.
  mustRunQuietly("sox " + shellQuote(out) + " -t s16 " + shellQuote(raw));
  EXPECT_TRUE(fileBytes(raw) == stored);
}

// A normalizing ring modulation writes a float temp twice the output's size:
// with the threshold at the output's length the temp passes it and the output
// does not; one byte lower, both do. Either way the samples are the plain run's.
TEST_F(KexCommand, Rf64ThresholdIsLoweredThroughItsVariable) {
  const std::string in = dir.file("in.wav");
  // Names of one length: the records, which name the outputs, are as long.
  const std::string plain = dir.file("one.wav");
  const std::string out = dir.file("two.wav");
  constexpr int kFrames = 3000;
  writeAllSamples(in, 2, 16, noise(2 * kFrames, 11, 0.8f));
  const std::string ringmod =
      "ringmod --mode oscillator --frequency 300 --input1 " + shellQuote(in) + " --output ";
  kex(ringmod + shellQuote(plain));
  const std::string plainBytes = fileBytes(plain);
  const int64_t length = static_cast<int64_t>(plainBytes.size());
  // Used as an offset: the byte where the plain run's samples begin.
  const size_t samples = findDataChunk(plainBytes).offset;
  // Four bytes per frame, two channels of 16 bits, so the samples run to the end of the file with
  // nothing after them.
  ASSERT_EQ(length, static_cast<int64_t>(samples) + 4 * kFrames);

  // The threshold is the output's length on the first pass and one byte less on the second, so the
  // RIFF-to-RF64 switch is pinned to a single byte.
  for (const int64_t below : {0, 1}) {
    const bool rf64 = below > 0;
    SCOPED_TRACE(rf64 ? "RF64" : "RIFF");
    kex(ringmod + shellQuote(out), "KEX_RF64_THRESHOLD_BYTES=" + std::to_string(length - below));
    const std::string bytes = fileBytes(out);
    // Both passes must match the plain file's size, so an RF64 header here has to take the same
    // space as the RIFF one.
    ASSERT_EQ(bytes.size(), plainBytes.size());
    EXPECT_EQ(bytes.substr(0, 4), rf64 ? "RF64" : "RIFF");
    // Everything from the plain run's sample offset to the end must match, so the samples sit at
    // the same place under either header.
    EXPECT_TRUE(bytes.compare(samples, std::string::npos, plainBytes, samples) == 0) << "samples";
    const std::string q = shellQuote(out);
    EXPECT_EQ(mustRunQuietly("sox --i -s " + q), std::to_string(kFrames) + "\n");
    const std::string raw = dir.file("out.s16");
    mustRunQuietly("sox " + q + " -t s16 " + shellQuote(raw));
    EXPECT_TRUE(fileBytes(raw) == plainBytes.substr(samples));
    EXPECT_EQ(mustRunQuietly("ffprobe -v warning -show_entries stream=duration_ts -of "
                             "default=noprint_wrappers=1:nokey=1 " +
                             q),
              std::to_string(kFrames) + "\n");
    // KEX reads both files to the same floats, whatever their header.
    EXPECT_EQ(readSound(out).samples, readSound(plain).samples);
  }
}

}  // namespace
