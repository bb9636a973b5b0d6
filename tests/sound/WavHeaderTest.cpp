// Reading WAV headers: chunk navigation, format records, and refused files.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

#include "StreamHelpers.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

// Two stereo 16-bit frames, eight bytes; mono cases read the same bytes as four samples.
const std::string kTwoFrames = WavBuilder::pcm16({1000, -1000, 2000, -2000});

// Files that are read: the builder's bytes, then the format and frames expected.
struct ValidCase {
  const char* name;
  // A function rather than a built value, so each run builds its file afresh.
  std::function<WavBuilder()> build;
  int channels;
  int bits;
  int formatTag;
  int64_t frames;
};

void PrintTo(const ValidCase& c, std::ostream* os) {
  *os << c.name;
}

class ValidHeader : public testing::TestWithParam<ValidCase> {};

TEST_P(ValidHeader, IsReadWithItsFormatAndFrames) {
  const ValidCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("in.wav");
  c.build().write(path);
  SoundStream reader(path, kRiffType, 8000);
  EXPECT_EQ(reader.file->channels, c.channels);
  EXPECT_EQ(reader.file->bitsPerSample, c.bits);
  EXPECT_EQ(reader.file->formatTag, c.formatTag);
  EXPECT_EQ(reader.file->sampleRate, 8000);
  EXPECT_EQ(reader.file->frameCount, c.frames);
  EXPECT_EQ(reader.file->fileType, kRiffType);
  // Only the stereo 16-bit cases built from kTwoFrames match, and for them the sample values are
  // checked as well as the header.
  if (c.bits == 16 && c.channels == 2 && c.frames == 2) {
    EXPECT_EQ(readAllSamples(path), (std::vector<float>{1000 / 32767.0f, -1000 / 32767.0f,
                                                        2000 / 32767.0f, -2000 / 32767.0f}));
  }
}

// Frames are data bytes divided by channels times bytes per sample: five 24-bit mono samples are
// 15 bytes and five frames, six 8-bit stereo bytes are three frames, and two 32-bit stereo floats
// are one frame.
const ValidCase kValidCases[] = {
    {"ListChunkBetweenFmtAndData",
     [] { return WavBuilder().fmt(1, 2, 8000, 16).chunk("LIST", "INFOISFT").data(kTwoFrames); }, 2,
     16, 1, 2},
    {"JunkBeforeFmt",
     [] {
       return WavBuilder()
           .chunk("JUNK", std::string(28, '\0'))
           .fmt(1, 2, 8000, 16)
           .data(kTwoFrames);
     },
     2, 16, 1, 2},
    {"OddChunkIsFollowedByItsPadByte",
     [] {
       // The 3-byte "odd " chunk and the 1-byte "x   " chunk are each followed by a pad byte that
       // the reader must skip to find the next chunk.
       return WavBuilder()
           .chunk("odd ", "abc")
           .fmt(1, 2, 8000, 16)
           .chunk("x   ", "d")
           .data(kTwoFrames);
     },
     2, 16, 1, 2},
    {"FactAndBextAnywhere",
     [] {
       return WavBuilder()
           .chunk("bext", std::string(602, 'b'))
           .fmt(1, 2, 8000, 16)
           .chunk("fact", WavBuilder::le32(2))
           .data(kTwoFrames)
           .chunk("LIST", "INFO");
     },
     2, 16, 1, 2},
    {"EmptyChunksBeforeData",
     [] {
       return WavBuilder().fmt(1, 2, 8000, 16).chunk("abcd", "").chunk("efgh", "").data(kTwoFrames);
     },
     2, 16, 1, 2},
    {"EighteenByteFormatChunk",
     [] {
       // fmt18 writes the 18-byte form, which the reader must accept as well as the 16-byte one.
       return WavBuilder().fmt18(3, 1, 8000, 32).data(WavBuilder::float32({0.5f, 0.25f}));
     },
     1, 32, 3, 2},
    {"LongerFormatChunkIsReadByItsFirstSixteenBytes",
     [] {
       // Offset 20 skips the 12-byte RIFF header and the 8-byte fmt header, leaving the 16 format
       // bytes; three extra bytes make a 19-byte chunk whose tail is ignored.
       return WavBuilder()
           .chunk("fmt ", WavBuilder().fmt(1, 2, 8000, 16).bytes().substr(20, 16) + "xyz")
           .data(kTwoFrames);
     },
     2, 16, 1, 2},
    {"ExtensiblePcmResolvesToTagOne",
     [] { return WavBuilder().fmtExtensible(1, 2, 8000, 16).data(kTwoFrames); }, 2, 16, 1, 2},
    {"ExtensibleFloatResolvesToTagThree",
     [] {
       return WavBuilder().fmtExtensible(3, 2, 8000, 32).data(WavBuilder::float32({1, 2}));
     },
     2, 32, 3, 1},
    {"ZeroBlockAlignIsIgnored", [] { return WavBuilder().fmt(1, 2, 8000, 16, 0).data(kTwoFrames); },
     2, 16, 1, 2},
    {"RiffSizeZeroFromAStreamingWriter",
     [] { return WavBuilder().riffSize(0).fmt(1, 2, 8000, 16).data(kTwoFrames); }, 2, 16, 1, 2},
    {"RiffSizeTooLarge",
     [] { return WavBuilder().riffSize(0xFFFFFFFF).fmt(1, 2, 8000, 16).data(kTwoFrames); }, 2, 16,
     1, 2},
    {"DataLongerThanTheFileCountsTheFramesPresent",
     [] { return WavBuilder().fmt(1, 2, 8000, 16).data(kTwoFrames, 0xFFFFFFFF); }, 2, 16, 1, 2},
    {"DataShorterThanWhatFollowsIsRespected",
     [] { return WavBuilder().fmt(1, 2, 8000, 16).data(kTwoFrames).raw(std::string(100, 'z')); }, 2,
     16, 1, 2},
    {"TwentyFourBitCountsThreeBytesASample",
     [] {
       return WavBuilder().fmt(1, 1, 8000, 24).data(WavBuilder::pcm24({1, 2, 3, 4, 5}));
     },
     1, 24, 1, 5},
    {"EightBitStereo",
     [] {
       return WavBuilder().fmt(1, 2, 8000, 8).data(WavBuilder::u8({1, 2, 3, 4, 5, 6}));
     },
     2, 8, 1, 3},
    // RF64 and BW64: a 32-bit size of 0xFFFFFFFF stands for ds64's.
    {"Rf64DataSizeFromDs64",
     [] {
       // Data declares 0xFFFFFFFF although only eight bytes follow and a LIST chunk comes after,
       // so counting two frames depends on the ds64 rather than on the end of the file.
       return WavBuilder()
           .riffId("RF64")
           .riffSize(0xFFFFFFFF)
           .ds64(100, 8, 2)
           .fmt(1, 2, 8000, 16)
           .data(kTwoFrames, 0xFFFFFFFF)
           .chunk("LIST", "INFOISFT");
     },
     2, 16, 1, 2},
    {"Bw64DataSizeFromDs64",
     [] {
       return WavBuilder()
           .riffId("BW64")
           .riffSize(0xFFFFFFFF)
           .ds64(100, 8, 2)
           .fmt(1, 2, 8000, 16)
           .data(kTwoFrames, 0xFFFFFFFF)
           .chunk("LIST", "INFOISFT");
     },
     2, 16, 1, 2},
    {"Rf64TableGivesAnotherChunksSize",
     [] {
       // Here the bext chunk's own size is 0xFFFFFFFF, and the ds64 table's entry for bext gives
       // its six bytes, without which fmt would not be reached.
       return WavBuilder()
           .riffId("RF64")
           .ds64(100, 8, 2, {{"bext", 6}})
           .chunk("bext", "123456", 0xFFFFFFFF)
           .fmt(1, 2, 8000, 16)
           .data(kTwoFrames, 0xFFFFFFFF);
     },
     2, 16, 1, 2},
    {"Rf64SmallSizesNeedNoDs64Entry",
     [] {
       // A ds64 holding zeros is accepted when every 32-bit size is already real.
       return WavBuilder()
           .riffId("RF64")
           .ds64(0, 0, 0)
           .fmt(1, 2, 8000, 16)
           .data(kTwoFrames)
           .chunk("LIST", "INFOISFT");
     },
     2, 16, 1, 2},
    {"Rf64WithoutDs64ReadsTheDataToTheEnd",
     [] { return WavBuilder().riffId("RF64").fmt(1, 2, 8000, 16).data(kTwoFrames, 0xFFFFFFFF); }, 2,
     16, 1, 2},
};

INSTANTIATE_TEST_SUITE_P(Layouts, ValidHeader, testing::ValuesIn(kValidCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Files that are refused, with the exact text (%s: the path).
struct RefusedCase {
  const char* name;
  // Raw bytes rather than a builder, since some cases are not WAV data at all.
  std::function<std::string()> bytes;
  const char* message;
};

void PrintTo(const RefusedCase& c, std::ostream* os) {
  *os << c.name;
}

class RefusedHeader : public testing::TestWithParam<RefusedCase> {};

// Like errorText, returns the BaseError text from constructing a reader, or "(no error)" when it
// succeeds.
std::string readerError(const std::string& path) {
  try {
    SoundStream reader(path, kRiffType, 8000);
  } catch (const BaseError& error) {
    return error.what();
  }
  return "(no error)";
}

TEST_P(RefusedHeader, WithItsMessage) {
  const RefusedCase& c = GetParam();
  TempDir dir;
  const std::string path = dir.file("bad.wav");
  {
    // The bytes are written with stdio exactly as given, an empty file included, and closed before
    // the reader opens them.
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    const std::string bytes = c.bytes();
    std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
  }
  EXPECT_EQ(readerError(path), BaseError::formatMessage(c.message, path));
}

// The 16 payload bytes of a fmt chunk: the builder output starts with a 12-byte RIFF header and an
// 8-byte chunk header, so they begin at offset 20.
std::string fmt16Payload(int tag, int channels, int rate, int bits) {
  return WavBuilder().fmt(tag, channels, rate, bits).bytes().substr(20, 16);
}

// Sizes that run past the file make the search miss what follows: a JUNK chunk of 0xFFFFFFFF hides
// fmt, and a fmt chunk of 0x7FFFFFFF hides data. An empty data chunk, a data header with nothing
// after it, and two bytes where a 24-bit sample needs three all count as empty.
const RefusedCase kRefusedCases[] = {
    {"EmptyFile", [] { return std::string(); }, "%s is not a valid WAV file."},
    {"TextFile", [] { return std::string("This is not a sound.\nJust text.\n"); },
     "%s is not a valid WAV file."},
    {"ShorterThanARiffHeader", [] { return std::string("RIFF\x04\0\0\0WAV", 11); },
     "%s is not a valid WAV file."},
    {"RiffOfAnotherForm",
     [] { return WavBuilder().form("AVI ").fmt(1, 1, 8000, 16).data(kTwoFrames).bytes(); },
     "%s is not a valid WAV file."},
    {"Rf64OfAnotherForm",
     [] { return WavBuilder().riffId("RF64").form("AVI ").fmt(1, 1, 8000, 16).bytes(); },
     "%s is not a valid WAV file."},
    {"BigEndianRifx",
     [] { return WavBuilder().riffId("RIFX").fmt(1, 1, 8000, 16).data(kTwoFrames).bytes(); },
     "%s is not a valid WAV file."},
    {"NoChunksAtAll", [] { return WavBuilder().bytes(); }, "%s has no format chunk."},
    {"OnlyData", [] { return WavBuilder().data(kTwoFrames).bytes(); }, "%s has no format chunk."},
    {"ChunkSizeRunsPastTheFile",
     [] {
       return WavBuilder()
           .chunk("JUNK", "", 0xFFFFFFFF)
           .fmt(1, 1, 8000, 16)
           .data(kTwoFrames)
           .bytes();
     },
     "%s has no format chunk."},
    {"DataBeforeFmt", [] { return WavBuilder().data(kTwoFrames).fmt(1, 1, 8000, 16).bytes(); },
     "%s has no data chunk."},
    {"NoDataChunk", [] { return WavBuilder().fmt(1, 1, 8000, 16).chunk("LIST", "INFO").bytes(); },
     "%s has no data chunk."},
    {"FmtSizeRunsPastTheData",
     [] {
       return WavBuilder()
           .chunk("fmt ", fmt16Payload(1, 1, 8000, 16), 0x7FFFFFFF)
           .data(kTwoFrames)
           .bytes();
     },
     "%s has no data chunk."},
    {"EmptyDataChunk", [] { return WavBuilder().fmt(1, 1, 8000, 16).data("").bytes(); },
     "%s has an empty data chunk."},
    {"DataHeaderAtTheVeryEnd",
     [] { return WavBuilder().fmt(1, 1, 8000, 16).raw("data" + WavBuilder::le32(4000)).bytes(); },
     "%s has an empty data chunk."},
    {"LessThanOneSample",
     [] {
       return WavBuilder().fmt(1, 1, 8000, 24).data(WavBuilder::u8({1, 2})).bytes();
     },
     "%s has an empty data chunk."},
    {"FourteenByteFormatChunk",
     [] {
       // The first 14 bytes of a valid 16-byte payload, so only the length is wrong.
       return WavBuilder()
           .chunk("fmt ", fmt16Payload(1, 1, 8000, 16).substr(0, 14))
           .data(kTwoFrames)
           .bytes();
     },
     "%s has a format chunk shorter than 16 bytes."},
    {"FormatChunkCutByTheEndOfFile",
     [] { return WavBuilder().raw("fmt " + WavBuilder::le32(16) + "\x01\0\x01\0").bytes(); },
     "%s has an unreadable format chunk."},
    {"ExtensibleWithoutItsExtension",
     [] { return WavBuilder().fmt18(0xFFFE, 1, 8000, 16).data(kTwoFrames).bytes(); },
     "%s has an unreadable format chunk."},
    {"ExtensibleOfUnknownSubFormat",
     [] {
       // The extensible payload holds 16 base bytes, cbSize, valid bits and a channel mask, 24
       // bytes in all, before the 16-byte sub-format GUID; changing its last byte gives an unknown
       // sub-format.
       std::string b = WavBuilder().fmtExtensible(1, 1, 8000, 16).data(kTwoFrames).bytes();
       b[20 + 24 + 15] = 'X';  // last byte of the GUID
       return b;
     },
     "%s has an unsupported sample format (only integer PCM and IEEE float are read)."},
    {"ExtensibleMuLaw",
     [] { return WavBuilder().fmtExtensible(7, 1, 8000, 8).data(kTwoFrames).bytes(); },
     "%s has an unsupported sample format (only integer PCM and IEEE float are read)."},
    {"Adpcm", [] { return WavBuilder().fmt(2, 1, 8000, 4).data(kTwoFrames).bytes(); },
     "%s has an unsupported sample format (only integer PCM and IEEE float are read)."},
    {"ALaw", [] { return WavBuilder().fmt(6, 1, 8000, 8).data(kTwoFrames).bytes(); },
     "%s has an unsupported sample format (only integer PCM and IEEE float are read)."},
    {"Mpeg", [] { return WavBuilder().fmt(0x55, 2, 44100, 0).data(kTwoFrames).bytes(); },
     "%s has an unsupported sample format (only integer PCM and IEEE float are read)."},
    {"SixteenBitFloat", [] { return WavBuilder().fmt(3, 1, 8000, 16).data(kTwoFrames).bytes(); },
     "%s has an unsupported sample format (only integer PCM and IEEE float are read)."},
    {"NoChannels", [] { return WavBuilder().fmt(1, 0, 8000, 16).data(kTwoFrames).bytes(); },
     "%s must have one or two channels."},
    {"SixChannels", [] { return WavBuilder().fmt(1, 6, 8000, 16).data(kTwoFrames).bytes(); },
     "%s must have one or two channels."},
    {"RateZero", [] { return WavBuilder().fmt(1, 2, 0, 16).data(kTwoFrames).bytes(); },
     "%s has an invalid sample rate."},
    {"RatePastTheIntRange",
     [] {
       // A rate one past the largest int must be refused just as zero is.
       return WavBuilder().fmt(1, 2, static_cast<int>(0x80000000u), 16).data(kTwoFrames).bytes();
     },
     "%s has an invalid sample rate."},
    {"TwelveBits", [] { return WavBuilder().fmt(1, 1, 8000, 12).data(kTwoFrames).bytes(); },
     "%s 's bit rate not supported."},
    {"ZeroBits", [] { return WavBuilder().fmt(1, 1, 8000, 0).data(kTwoFrames).bytes(); },
     "%s 's bit rate not supported."},
    {"SixtyFourBitFloat", [] { return WavBuilder().fmt(3, 1, 8000, 64).data(kTwoFrames).bytes(); },
     "%s 's bit rate not supported."},
};

INSTANTIATE_TEST_SUITE_P(Malformed, RefusedHeader, testing::ValuesIn(kRefusedCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A file that cannot be opened or read says why; one that reads but is no WAV
// (the empty and text files above) is "not a valid WAV file".
TEST(WavFileReader, AFileThatCannotBeOpenedOrReadSaysWhy) {
  TempDir dir;
  const std::string missing = dir.file("missing.wav");
  struct Case {
    std::string path;
    std::string message;
  };
  // Each message ends with the system's reason: no such file at open, then a directory and an I/O
  // error at the first read.
  const Case cases[] = {
      {missing, "Failed to open " + missing + " . (No such file or directory)"},
      // Both open, and fail at their first byte.
      {dir.path(), "Failed to read from " + dir.path() + " . (Is a directory)"},
      {"/proc/self/mem", "Failed to read from /proc/self/mem . (Input/output error)"},
  };
  for (const Case& c : cases) EXPECT_EQ(readerError(c.path), c.message);
}

TEST(WavFileReader, PathsHaveNoLengthLimit) {
  TempDir dir;
  std::string path = dir.path();
  // Six nested directories of 100-character names make a path of over 600 characters.
  for (int depth = 0; depth < 6; ++depth) {
    path += "/" + std::string(100, static_cast<char>('a' + depth));
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  }
  path += "/sound.wav";
  ASSERT_GT(path.size(), 600u);
  writeAllSamples(path, 1, 16, {0.5f});
  // 0.5 * 32767 = 16383.5, stored as 16384.
  EXPECT_EQ(readAllSamples(path), (std::vector<float>{16384 / 32767.0f}));
  const std::string missing = path + ".missing";
  EXPECT_EQ(readerError(missing), "Failed to open " + missing + " . (No such file or directory)");
}

TEST(WavFileReader, LeavesThePositionAtTheFirstSample) {
  TempDir dir;
  const std::string path = dir.file("in.wav");
  WavBuilder()
      .chunk("JUNK", "1234")
      .fmt(1, 1, 8000, 16)
      .chunk("LIST", "xy")
      .data(kTwoFrames)
      .write(path);
  // WavFile is used directly, so the header and position fields can be checked after ReadHeader.
  WavFile wav(path, SoundFile::kReadMode);
  wav.ReadHeader();
  // 66 bytes: 12 of RIFF header, 12 of JUNK (8 + 4), 24 of fmt, 10 of LIST (8 + 2) and the 8-byte
  // data header.
  EXPECT_EQ(wav.dataOffset, 12 + 12 + 24 + 10 + 8);
  EXPECT_EQ(wav.position, wav.dataOffset);
  EXPECT_EQ(wav.formatBytesRead, 16);
  // Counted in samples, not frames: the mono format reads kTwoFrames as four 16-bit samples.
  EXPECT_EQ(wav.totalSamples, 4);
  int16_t first[2];
  // Read takes a count of samples, two here.
  wav.Read(first, 2);
  EXPECT_EQ(first[0], 1000);
  EXPECT_EQ(first[1], -1000);
  // One sample back from the end of four samples is position 3, the last one.
  EXPECT_EQ(wav.Seek(-1, SoundFile::kFromEnd), 3);
  wav.Read(first, 1);
  EXPECT_EQ(first[0], -2000);
  try {
    // With the position at the end, a read must throw, naming end of file instead of a system
    // error.
    wav.Read(first, 1);
    FAIL() << "a read past the end succeeded";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()), "Failed to read from " + path + " . (end of file)");
  }
}

}  // namespace
