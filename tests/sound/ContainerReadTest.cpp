// Files of every other container, made by sox or ffmpeg, read through
// SoundStream: integer data to exactly the values a WAV of that depth gives,
// lossy data within the decoders' precision of the peers' own decode.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PeerHelpers.h"
#include "SoundFixtures.h"
#include "StreamHelpers.h"
#include "TempDir.h"
#include "sound/SndFile.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

enum class Data { Integer, Float, Lossy };

struct PeerFile {
  const char* name;
  const char* file;     // the name it is made under: its extension matters to the peers
  const char* command;  // %s the output path (quoted)
  int channels;
  int bits;  // as KEX reports it: stored depth, 32 for float and lossy
  Data data;
  // Lossy only: the peer whose decode is the reference, and how far apart the
  // decoders may be (sox decodes Vorbis to 16 bits: a step is 3e-5).
  const char* reference;
  float tolerance;
};

void PrintTo(const PeerFile& c, std::ostream* os) {
  *os << c.name;
}

constexpr char kSox[] = "sox -R -n -r 8000 ";
constexpr char kNoise[] = " synth 0.3 whitenoise sine 440 vol 0.9";

std::string commandFor(const PeerFile& c, const std::string& path) {
  std::string command = c.command;
  command.replace(command.find("%s"), 2, shellQuote(path));
  return command;
}

const PeerFile kPeerFiles[] = {
    {"Flac16Stereo", "in.flac",
     "sox -R -n -r 8000 -c 2 -b 16 %s synth 0.3 whitenoise sine 440 vol 0.9", 2, 16, Data::Integer,
     nullptr, 0},
    {"Flac16Mono", "in.flac", "sox -R -n -r 8000 -c 1 -b 16 %s synth 0.3 whitenoise vol 0.9", 1, 16,
     Data::Integer, nullptr, 0},
    {"Flac24Stereo", "in.flac",
     "sox -R -n -r 8000 -c 2 -b 24 %s synth 0.3 whitenoise sine 440 vol 0.9", 2, 24, Data::Integer,
     nullptr, 0},
    {"Flac24Mono", "in.flac",
     "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=0.3:r=8000:a=0.9:seed=3 -ac 1 -c:a flac "
     "-sample_fmt s32 -bits_per_raw_sample 24 %s",
     1, 24, Data::Integer, nullptr, 0},
    // Written to a pipe, the FLAC header does not know its length: counted.
    {"Flac16FromAPipe", "in.flac",
     "{ sox -R -n -r 8000 -c 2 -b 16 -t flac - synth 0.3 whitenoise sine 440 vol 0.9 | cat > %s; }",
     2, 16, Data::Integer, nullptr, 0},
    {"Aiff16Stereo", "in.aiff",
     "sox -R -n -r 8000 -c 2 -b 16 %s synth 0.3 whitenoise sine 440 vol 0.9", 2, 16, Data::Integer,
     nullptr, 0},
    {"Aiff24Mono", "in.aif", "sox -R -n -r 8000 -c 1 -b 24 %s synth 0.3 whitenoise vol 0.9", 1, 24,
     Data::Integer, nullptr, 0},
    {"Aiff8BitMono", "in.aiff", "sox -R -n -r 8000 -c 1 -b 8 %s synth 0.3 whitenoise vol 0.9", 1, 8,
     Data::Integer, nullptr, 0},
    {"AifcFloatStereo", "in.aifc",
     "sox -R -n -r 8000 -c 2 -b 32 -e floating-point %s synth 0.3 whitenoise sine 440 vol 0.9", 2,
     32, Data::Float, nullptr, 0},
    {"Caf16Stereo", "in.caf",
     "sox -R -n -r 8000 -c 2 -b 16 %s synth 0.3 whitenoise sine 440 vol 0.9", 2, 16, Data::Integer,
     nullptr, 0},
    {"Caf24BigEndianStereo", "in.caf",
     "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=0.3:r=8000:a=0.9:seed=5 -ac 2 -c:a "
     "pcm_s24be %s",
     2, 24, Data::Integer, nullptr, 0},
    {"W64Mono24", "in.w64", "sox -R -n -r 8000 -c 1 -b 24 %s synth 0.3 whitenoise vol 0.9", 1, 24,
     Data::Integer, nullptr, 0},
    {"W64Unsigned8Stereo", "in.w64",
     "ffmpeg -nostdin -v error -y -f lavfi -i anoisesrc=d=0.3:r=8000:a=0.9:seed=9 -ac 2 -c:a "
     "pcm_u8 %s",
     2, 8, Data::Integer, nullptr, 0},
    {"W64Int32Stereo", "in.w64",
     "sox -R -n -r 8000 -c 2 -b 32 -e signed-integer %s synth 0.3 whitenoise sine 440 vol 0.9", 2,
     32, Data::Integer, nullptr, 0},
    {"Rifx16Stereo", "in.wav",
     "sox -R -n -r 8000 -c 2 -b 16 -B -t wav %s synth 0.3 whitenoise sine 440 vol 0.9", 2, 16,
     Data::Integer, nullptr, 0},
    {"Rifx24Mono", "in.wav",
     "sox -R -n -r 8000 -c 1 -b 24 -B -t wavpcm %s synth 0.3 whitenoise vol 0.9", 1, 24,
     Data::Integer, nullptr, 0},
    {"OggVorbisStereo", "in.ogg", "sox -R -n -r 44100 -c 2 %s synth 0.5 sine 440 sine 660 vol 0.5",
     2, 32, Data::Lossy, "sox", 4e-5f},
    {"OggVorbisMono", "in.ogg", "sox -R -n -r 22050 -c 1 %s synth 0.5 sine 300 vol 0.7", 1, 32,
     Data::Lossy, "sox", 4e-5f},
    {"OpusStereo", "in.opus",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=0.5:r=48000 -ac 2 -c:a libopus %s", 2,
     32, Data::Lossy, "ffmpeg-libopus", 1e-4f},
    {"OpusMono", "in.opus",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=300:d=0.5:r=48000 -ac 1 -c:a libopus %s", 1,
     32, Data::Lossy, "ffmpeg-libopus", 1e-4f},
    {"Mp3Mono", "in.mp3",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=0.5:r=44100 -ac 1 -c:a libmp3lame %s", 1,
     32, Data::Lossy, "ffmpeg", 1e-3f},
    {"Mp3Stereo", "in.mp3",
     "ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=0.5:r=44100 -ac 2 -c:a libmp3lame %s", 2,
     32, Data::Lossy, "ffmpeg", 1e-3f},
};

// The peers' decode of `path` as floats: sox's (which the integer cases turn
// into KEX's scale from its 32-bit values), or ffmpeg's.
std::vector<float> referenceSamples(const PeerFile& c, const std::string& path, TempDir& dir) {
  const std::string q = shellQuote(path);
  std::vector<float> want;
  if (c.data == Data::Integer) {
    const std::string raw = dir.file("ref.s32");
    mustRun("sox " + q + " -t s32 " + shellQuote(raw));
    for (const int32_t v : rawValues<int32_t>(raw)) want.push_back(expectedFromSox(v, c.bits));
    return want;
  }
  const std::string raw = dir.file("ref.f32");
  const std::string reference = c.reference != nullptr ? c.reference : "ffmpeg";
  if (reference == "sox") {
    mustRun("sox " + q + " -t f32 " + shellQuote(raw));
  } else {
    // libopus is the decoder libsndfile uses too; ffmpeg's own is its default.
    const std::string decoder = reference == "ffmpeg-libopus" ? "-c:a libopus " : "";
    mustRun("ffmpeg -nostdin -v error -y " + decoder + "-i " + q + " -f f32le -c:a pcm_f32le " +
            shellQuote(raw));
  }
  return rawValues<float>(raw);
}

class PeerMadeContainer : public testing::TestWithParam<PeerFile> {};

TEST_P(PeerMadeContainer, ReadsTheSamplesThePeersDecode) {
  const PeerFile& c = GetParam();
  TempDir dir;
  const std::string path = dir.file(c.file);
  mustRun(commandFor(c, path));

  Sound sound = readSound(path);
  EXPECT_EQ(sound.channels, c.channels);
  EXPECT_EQ(sound.bits, c.bits);
  EXPECT_EQ(sound.formatTag, c.data == Data::Integer ? 1 : 3);
  const std::vector<float> want = referenceSamples(c, path, dir);
  ASSERT_EQ(sound.samples.size(), want.size());

  int nonZero = 0;
  float worst = 0.0f;
  for (size_t i = 0; i < want.size(); ++i) {
    nonZero += want[i] != 0.0f;
    if (c.data == Data::Lossy) {
      worst = std::max(worst, std::fabs(sound.samples[i] - want[i]));
    } else {
      ASSERT_EQ(floatBits(sound.samples[i]), floatBits(want[i])) << "sample " << i;
    }
  }
  EXPECT_LE(worst, c.tolerance);
  EXPECT_GT(nonZero, static_cast<int>(want.size()) / 2) << "the signal is mostly silent";
}

// A Skip lands on the samples a reading from the start finds there, forwards,
// backwards and to the very end.
TEST_P(PeerMadeContainer, SkipLandsWhereAWholeReadingHasTheSameSamples) {
  const PeerFile& c = GetParam();
  TempDir dir;
  const std::string path = dir.file(c.file);
  mustRun(commandFor(c, path));
  const Sound whole = readSound(path);
  const int64_t frames = whole.frames();
  ASSERT_GT(frames, 1000);

  SoundStream reader(path, kRiffType, 256);
  int64_t at = 0;  // the frame the next ReadFrame returns
  for (const int64_t move : {int64_t{700}, int64_t{-500}, frames / 2, int64_t{-3}, int64_t{1}}) {
    reader.Skip(move);
    at += move;
    for (int k = 0; k < 300 && at < frames; ++k, ++at) {
      reader.ReadFrame();
      for (int ch = 0; ch < c.channels; ++ch) {
        ASSERT_EQ(floatBits(reader.samples[ch]), floatBits(whole.at(at, ch)))
            << "frame " << at << " channel " << ch;
      }
    }
  }
  reader.Skip(frames - at);  // the end: only silence follows
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], 0.0f);
  reader.Skip(-frames - 1);  // back to the first frame
  reader.ReadFrame();
  EXPECT_EQ(floatBits(reader.samples[0]), floatBits(whole.at(0, 0)));
}

INSTANTIATE_TEST_SUITE_P(Peers, PeerMadeContainer, testing::ValuesIn(kPeerFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// An MP3 cut in half still claims its whole length in its Xing header: what
// is there reads as from the whole file, and silence fills the rest.
TEST(OtherContainers, AnMp3CutShortEndsInSilence) {
  TempDir dir;
  const std::string whole = dir.file("whole.mp3");
  mustRun("ffmpeg -nostdin -v error -y -f lavfi -i sine=f=440:d=2:r=44100 -ac 1 -c:a libmp3lame " +
          shellQuote(whole));
  const std::string bytes = fileBytes(whole);
  const std::string half = dir.file("half.mp3");
  {
    std::FILE* out = std::fopen(half.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size() / 2, out);
    std::fclose(out);
  }
  const Sound full = readSound(whole);
  const Sound cut = readSound(half);
  ASSERT_EQ(cut.frames(), full.frames());
  for (int64_t i = 0; i < 30000; ++i) {
    ASSERT_EQ(floatBits(cut.samples[i]), floatBits(full.samples[i])) << "frame " << i;
  }
  for (int64_t i = full.frames() - 30000; i < full.frames(); ++i) {
    ASSERT_EQ(cut.samples[i], 0.0f) << "frame " << i;
  }

  // A skip back from the silence finds the sound again.
  SoundStream reader(half, kRiffType, 512);
  reader.Skip(full.frames() - 10);
  reader.ReadFrame();
  EXPECT_EQ(reader.samples[0], 0.0f);
  reader.Skip(1000 - (full.frames() - 9));
  reader.ReadFrame();
  EXPECT_EQ(floatBits(reader.samples[0]), floatBits(full.samples[1000]));
}

// The refusals name the file, with the WAV reader's own words where it would
// have refused the file before other containers were read.
TEST(OtherContainers, RefusalsNameTheFile) {
  TempDir dir;
  const std::string threeChannels = dir.file("three.flac");
  mustRun(std::string(kSox) + "-c 3 -b 16 " + shellQuote(threeChannels) + kNoise);
  const std::string empty = dir.file("empty.flac");
  mustRun(std::string(kSox) + "-c 1 -b 16 " + shellQuote(empty) + " trim 0 0");
  const std::string text = dir.file("text.flac");
  {
    std::FILE* out = std::fopen(text.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fputs("not a sound at all, just words\n", out);
    std::fclose(out);
  }
  const std::string missing = dir.file("missing.ogg");

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {threeChannels, threeChannels + " must have one or two channels."},
      {empty, empty + " holds no samples."},
      {text, text + " is not a valid WAV file."},
      {missing, "Failed to open " + missing + " . (No such file or directory)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    try {
      SoundStream reader(c.path, kRiffType, 1024);
      ADD_FAILURE() << "opened";
    } catch (const BaseError& error) {
      EXPECT_EQ(std::string(error.what()), c.message);
    }
  }
}

// A WAV file still goes to the WAV reader, whatever its name says.
TEST(OtherContainers, ContentNotNameChoosesTheReader) {
  TempDir dir;
  const std::string wavNamedFlac = dir.file("really.flac");
  writeAllSamples(wavNamedFlac, 1, 16, {0.5f, -0.25f});
  EXPECT_NE(dynamic_cast<WavFile*>(openSoundFile(wavNamedFlac).get()), nullptr);

  const std::string flacNamedWav = dir.file("really.wav");
  mustRun(std::string(kSox) + "-c 1 -b 16 -t flac " + shellQuote(flacNamedWav) + kNoise);
  const std::unique_ptr<SoundFile> flac = openSoundFile(flacNamedWav);
  EXPECT_NE(dynamic_cast<SndFile*>(flac.get()), nullptr);
  EXPECT_EQ(flac->frameCount, 2400);
}

}  // namespace
