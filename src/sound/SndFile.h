#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/OutputFormat.h"
#include "sound/SoundFile.h"

struct sf_private_tag;  // libsndfile's SNDFILE

// Opens a sound file for reading by its content, header read: "RIFF", "RF64" or
// "BW64" at the start is a WavFile, anything else goes to libsndfile. A file
// neither can read is refused with the WAV reader's message, as before other
// containers were read.
std::unique_ptr<SoundFile> openSoundFile(const std::string& path);

// A sound file in a container libsndfile reads or writes (FLAC, AIFF/AIFC, CAF,
// W64, RIFX, Ogg Vorbis, Opus, MP3 and the rest it knows). Its samples are moved
// in the WAV stored layout, so that SoundStream converts them as it converts a
// WAV's: integer data of 8, 16, 24 or 32 bits as a WAV of that depth stores it
// (8 bits unsigned, the others signed little-endian, formatTag 1), float, double
// and every lossy coding as 32-bit float at unit scale (formatTag 3).
//
// Positions (Seek) count samples from the first frame. Writing picks the
// container from the constructor, never from the path: the run writes a part
// file with no extension.
class SndFile : public SoundFile {
 public:
  // A reader: Open, then ReadHeader.
  SndFile();
  // A writer in `container`: Open in kCreateMode, then WriteHeader. Set
  // formatTag to WavFile::kFormatPcm before WriteHeader for 32-bit integers.
  explicit SndFile(Container container);
  // Closes without raising; an unfinished writer completes what it can.
  ~SndFile() override;

  // Reading: false when libsndfile does not know the content (the file is
  // then closed); a file that cannot be opened at all throws.
  bool OpenIfKnown(const std::string& path);
  void Open(const std::string& path, int mode) override;
  void Close() override;
  void ReadHeader() override;
  void WriteHeader(int channels, int bitsPerSample, int sampleRate) override;
  int64_t Write(const void* buffer, int64_t sampleCount) override;
  int64_t Read(void* buffer, int64_t sampleCount) override;
  int64_t Seek(int64_t sampleOffset, int origin) override;
  void PackFormat() override;
  void UnpackFormat() override;

  // Throws the error a writer of this container and format is refused with,
  // before any file is touched.
  static void CheckWriteFormat(const std::string& path, Container container, int channels,
                               int bitsPerSample, int sampleRate);

  // libsndfile's format word (major type | sub-format) as read or written.
  int sndFormat = 0;

 private:
  [[noreturn]] void failWith(const char* format, int errorNumber) const;
  void closeHandle() noexcept;
  int64_t countFrames();
  // Lossy codings, whose samples after a seek are found by decoding.
  bool decodesForward() const;
  void decodeTo(int64_t frame);

  Container container_ = Container::Wav;
  sf_private_tag* sound_ = nullptr;
  int fd_ = -1;                 // until libsndfile takes it over
  int64_t samplePosition_ = 0;  // of the next sample read
  int64_t decoderFrame_ = 0;    // where libsndfile's next read starts
  // Conversion space between libsndfile's types and the WAV layout.
  std::vector<int16_t> shorts_;
  std::vector<int32_t> ints_;
  std::vector<float> floats_;
};
