// The record of how an output was made: a LIST/INFO chunk in WAV (before the
// data, after fmt and fact, the ds64 reserve kept first), the text tags of the
// other containers, read back by KEX and by the peers.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "PeerHelpers.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "sound/SndFile.h"
#include "sound/SoundStream.h"
#include "sound/WavFile.h"

namespace {

// A command line with what needs quoting and an odd length, so that the pad shows.
const Provenance kRecord = {"KEX 9.8.7",
                            "kex decimate --input '/tmp/a b.wav' --bits 6 --output /x"};

// Puts the record on a copy of the format, then writes `frames` frames of seeded noise at 22050 Hz
// through a SoundStream with 512-sample blocks. Each WriteFrame call gets pointers to the first
// and last sample of one interleaved frame. The noise holds exactly channels × frames samples, so
// the loop writes every frame. Close runs before any caller reads the bytes back.
void writeRecorded(const std::string& path, OutputFormat format, int bits, int channels = 1,
                   int frames = 101, const Provenance& record = kRecord) {
  format.provenance = record;
  const std::vector<float> samples = noise(int64_t{channels} * frames, 5, 0.5f);
  SoundStream writer(path, format, channels, 22050, bits, 512);
  for (size_t i = 0; i + channels <= samples.size(); i += channels)
    writer.WriteFrame(&samples[i], &samples[i + channels - 1]);
  writer.Close();
}

// Copies four bytes into the integer in host order, so the value is the little-endian field only
// on a little-endian host. Nothing checks bounds: `at + 4` must not pass the end of `bytes`.
uint32_t le32At(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  std::memcpy(&v, bytes.data() + at, 4);
  return v;
}

// One top-level chunk: its four-character id, the offset of its 8-byte header, and the size its
// header claims for the body.
struct Chunk {
  std::string id;
  size_t at;  // of its header
  uint32_t size;
};

// The top-level chunks of a RIFF file, in order.
std::vector<Chunk> chunksOf(const std::string& bytes) {
  std::vector<Chunk> chunks;
  // Starts at 12, past the RIFF id, size and form type. Each step skips the 8-byte header, the
  // body and a pad byte when the size is odd: a 29-byte body moves `at` on by 38. The walk stops
  // at `data`, so sample bytes are never taken for chunk headers, and a header cut short by the
  // end of the file ends it.
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const uint32_t size = le32At(bytes, at + 4);
    chunks.push_back({bytes.substr(at, 4), at, size});
    if (bytes.substr(at, 4) == "data") break;
    at += 8 + size + (size & 1);
  }
  return chunks;
}

// Only the ids, in file order, so a whole layout compares in one expectation.
std::vector<std::string> idsOf(const std::vector<Chunk>& chunks) {
  std::vector<std::string> ids;
  for (const Chunk& chunk : chunks) ids.push_back(chunk.id);
  return ids;
}

// A 16-bit file gets no fact chunk and a 32-bit float one does, so the LIST sits after fact when
// there is one. A JUNK body of 28 bytes is the room kept for a later ds64.
TEST(WavRecord, StandsBetweenTheFormatAndTheDataWithEvenSizedTags) {
  const TempDir dir;
  struct Case {
    int bits;
    std::vector<std::string> ids;
  };
  for (const Case& c : {Case{16, {"JUNK", "fmt ", "LIST", "data"}},
                        Case{32, {"JUNK", "fmt ", "fact", "LIST", "data"}}}) {
    SCOPED_TRACE(c.bits);
    const std::string path = dir.file(std::to_string(c.bits) + "-bits.wav");
    writeRecorded(path, OutputFormat{}, c.bits);
    const std::string bytes = fileBytes(path);
    const std::vector<Chunk> chunks = chunksOf(bytes);
    EXPECT_EQ(idsOf(chunks), c.ids);
    EXPECT_EQ(chunks.front().size, 28u);
    // The walk ends at data, so the LIST is always the chunk just before it.
    const Chunk& list = chunks[chunks.size() - 2];
    EXPECT_EQ(list.size % 2, 0u);
    EXPECT_EQ(bytes.substr(list.at + 8, 4), "INFO");
    // ISFT "KEX 9.8.7\0" (10 bytes), then ICMT with the odd-length text, NUL and pad.
    EXPECT_EQ(bytes.substr(list.at + 12, 4), "ISFT");
    EXPECT_EQ(le32At(bytes, list.at + 16), kRecord.software.size() + 1);
    EXPECT_EQ(bytes.substr(list.at + 20, kRecord.software.size() + 1),
              kRecord.software + std::string(1, '\0'));
    // The LIST header (8) and "INFO" (4) are 12 bytes, and the ISFT header brings this to 20. Then
    // come 10 bytes of ISFT text: nine characters and a NUL, an even count, so no pad.
    const size_t icmt = list.at + 20 + 10;
    EXPECT_EQ(bytes.substr(icmt, 4), "ICMT");
    EXPECT_EQ(le32At(bytes, icmt + 4), kRecord.command.size() + 1);
    const size_t tagBytes = kRecord.command.size() + 1;
    // The command is 56 characters, so with its NUL it is 57 and takes a pad byte to 58. The LIST
    // body is then 4 + 8 + 10 + 8 + 58 = 88.
    EXPECT_EQ(list.size, 4 + 8 + 10 + 8 + tagBytes + (tagBytes & 1));
    // The RIFF size covers it all.
    EXPECT_EQ(le32At(bytes, 4), bytes.size() - 8);

    // Reading back through the library's own opener shows the tags parse and that the LIST does
    // not change the frame count.
    const auto file = openSoundFile(path);
    EXPECT_EQ(file->provenance.software, kRecord.software);
    EXPECT_EQ(file->provenance.command, kRecord.command);
    EXPECT_EQ(file->frameCount, 101);
  }
}

TEST(WavRecord, AFileWithoutOneKeepsTheOldHeader) {
  const TempDir dir;
  const std::string path = dir.file("plain.wav");
  // An empty Provenance means no record, so no LIST is written.
  writeRecorded(path, OutputFormat{}, 16, 1, 10, Provenance{});
  const std::string bytes = fileBytes(path);
  EXPECT_EQ(idsOf(chunksOf(bytes)), (std::vector<std::string>{"JUNK", "fmt ", "data"}));
  // 12 RIFF header, 36 for JUNK with its 28-byte body, 24 for fmt with 16, 8 for the data header,
  // and 10 mono 16-bit frames of 2 bytes each.
  EXPECT_EQ(bytes.size(), 12u + 36u + 24u + 8u + 20u);
  EXPECT_TRUE(openSoundFile(path)->provenance.empty());
}

TEST(WavRecord, SamplesAreTheSameWithOrWithoutIt) {
  const TempDir dir;
  const std::string with = dir.file("with.wav"), without = dir.file("without.wav");
  // The same seed for both files, so any difference in the samples could only come from the
  // record.
  writeRecorded(with, OutputFormat{}, 24, 2);
  writeRecorded(without, OutputFormat{}, 24, 2, 101, Provenance{});
  EXPECT_EQ(readSound(with).samples, readSound(without).samples);
  // sox decodes both to raw samples and the digests must match, so a peer reading past the LIST
  // gets the same samples too.
  EXPECT_EQ(mustRun("sox " + shellQuote(with) + " -t raw - | md5sum"),
            mustRun("sox " + shellQuote(without) + " -t raw - | md5sum"));
}

TEST(WavRecord, FfprobeReadsTheCommentAndSoftware) {
  const TempDir dir;
  const std::string path = dir.file("peer.wav");
  writeRecorded(path, OutputFormat{}, 16);
  // sox shows no WAV INFO tags; it reads past the chunk to the same samples (below).
  const std::string probe = mustRun(
      "ffprobe -v error -show_entries format_tags=comment,encoder,software -of default=nw=1 " +
      shellQuote(path));
  // Only checks that each text appears somewhere in ffprobe's output, whichever tag name it is
  // shown under.
  EXPECT_NE(probe.find(kRecord.command), std::string::npos) << probe;
  EXPECT_NE(probe.find(kRecord.software), std::string::npos) << probe;
}

TEST(WavRecord, Rf64KeepsTheReserveFirstAndTheRecord) {
  const TempDir dir;
  const std::string path = dir.file("big.wav");
  // A 200-byte threshold makes 300 stereo 16-bit frames (1200 data bytes) go past it. The variable
  // is unset right after the write, whatever it held before.
  setenv(WavFile::kRf64ThresholdVariable, "200", 1);
  writeRecorded(path, OutputFormat{}, 16, 2, 300);
  unsetenv(WavFile::kRf64ThresholdVariable);
  const std::string bytes = fileBytes(path);
  EXPECT_EQ(bytes.substr(0, 4), "RF64");
  // The ds64 chunk takes the place JUNK held at offset 12, ahead of fmt.
  EXPECT_EQ(bytes.substr(12, 4), "ds64");
  const auto file = openSoundFile(path);
  EXPECT_EQ(file->provenance.command, kRecord.command);
  EXPECT_EQ(file->frameCount, 300);
  // sox must agree on the length through the 64-bit sizes.
  EXPECT_EQ(mustRun("soxi -s " + shellQuote(path)), "300\n");
}

TEST(WavRecord, ADamagedListIsNoRecordAndTheSamplesStillRead) {
  const TempDir dir;
  const std::string path = dir.file("damaged.wav");
  writeRecorded(path, OutputFormat{}, 16);
  std::string bytes = fileBytes(path);
  const std::vector<Chunk> chunks = chunksOf(bytes);
  // The ICMT tag claims more than the LIST holds.
  const size_t icmt = chunks[2].at + 12 + 8 + 10;
  const uint32_t huge = 100000;
  // The size is written in host order, like le32At reads it.
  std::memcpy(bytes.data() + icmt + 4, &huge, 4);
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  const auto file = openSoundFile(path);
  // The ISFT tag before the damage still reads, and only the overlong ICMT is dropped.
  EXPECT_EQ(file->provenance.software, kRecord.software);
  EXPECT_TRUE(file->provenance.command.empty());
  EXPECT_EQ(file->frameCount, 101);
}

// One container under test. The three flags say whether KEX keeps the record in it, whether
// ffprobe shows the software text, and whether soxi shows the comment.
struct ContainerCase {
  const char* name;
  Container container;
  const char* extension;
  int bits;
  bool carriesRecord;  // W64 has no text tags in libsndfile
  bool ffprobeSeesSoftware;
  bool soxSeesComment;
};

class ContainerRecord : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(ContainerRecord, TagsReadBackByKexAndThePeers) {
  const ContainerCase& c = GetParam();
  const TempDir dir;
  const std::string path = dir.file(std::string("tagged.") + c.extension);
  // Depth::Specified has the file stored at `c.bits`.
  writeRecorded(path, OutputFormat{c.container, Depth::Specified}, c.bits);
  EXPECT_EQ(readSound(path).frames(), 101);
  const auto file = openSoundFile(path);
  // A container without text tags must still read its samples and report an empty record.
  if (!c.carriesRecord) {
    EXPECT_TRUE(file->provenance.empty());
    return;
  }
  // libsndfile adds its own name to the software tag.
  EXPECT_EQ(file->provenance.software.rfind(kRecord.software, 0), 0u) << file->provenance.software;
  EXPECT_EQ(file->provenance.command, kRecord.command);
  const std::string probe =
      mustRun("ffprobe -v error -show_entries format_tags -of default=nw=1 " + shellQuote(path));
  EXPECT_NE(probe.find(kRecord.command), std::string::npos) << probe;
  // Compares booleans, so ffprobe seeing the software text where the case says it should not also
  // fails.
  EXPECT_EQ(probe.find(kRecord.software) != std::string::npos, c.ffprobeSeesSoftware) << probe;
  if (c.soxSeesComment) {
    const std::string sox = mustRun("soxi -a " + shellQuote(path));
    EXPECT_NE(sox.find(kRecord.command), std::string::npos) << sox;
  }
}

// The name field becomes each instance's test name.
INSTANTIATE_TEST_SUITE_P(
    Containers, ContainerRecord,
    ::testing::Values(ContainerCase{"Flac", Container::Flac, "flac", 16, true, true, true},
                      ContainerCase{"Aiff", Container::Aiff, "aiff", 24, true, false, true},
                      ContainerCase{"Caf", Container::Caf, "caf", 16, true, true, false},
                      ContainerCase{"W64", Container::W64, "w64", 16, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
