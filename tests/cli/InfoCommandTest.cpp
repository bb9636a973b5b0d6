// `kex info` run as a program: output formats, refused files, exit statuses.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"

namespace {

// One run's exit status, stderr text and stdout text; the tests compare each one whole or search
// it.
struct InfoRun {
  int status;
  std::string out;
  std::string err;
};

// Each argument is quoted on its own, so paths holding spaces, quotes or control bytes reach kex
// as single words. With no arguments the line is just the binary and info, which the usage test
// treats as a mistake.
InfoRun kexInfo(const std::vector<std::string>& arguments) {
  std::string command = shellQuote(KEX_BINARY);
  command += " info";
  for (const std::string& argument : arguments) {
    command += ' ';
    command += shellQuote(argument);
  }
  InfoRun run;
  run.status = runCommand(command, &run.err, &run.out);
  return run;
}

class KexInfo : public testing::Test {
 protected:
  void SetUp() override {
    // 4410 stereo 16-bit frames at 44100 Hz: 0.1 s.
    WavBuilder().fmt(1, 2, 44100, 16).data(std::string(4410 * 4, '\0')).write(stereo16);
    // 8000 mono float frames at 8000 Hz, behind a LIST chunk and an 18-byte fmt.
    WavBuilder()
        .fmt18(3, 1, 8000, 32)
        .chunk("LIST", "INFO")
        .data(std::string(32000, '\0'))
        .write(monoFloat);
    // 24-bit mono takes 3 bytes per frame, so 3 * 48000 bytes give 48000 frames, or 0.500 s at
    // 96000 Hz, read through an extensible fmt header.
    WavBuilder().fmtExtensible(1, 1, 96000, 24).data(std::string(3 * 48000, '\0')).write(ext24);
  }

  // dir is declared before the three paths, so it is constructed first; the paths are built from
  // it, and each test gets its own folder.
  TempDir dir;
  std::string stereo16 = dir.file("stereo16.wav");
  std::string monoFloat = dir.file("float.wav");
  std::string ext24 = dir.file("ext24.wav");
};

TEST_F(KexInfo, DescribesEachFileOnOneLine) {
  const InfoRun run = kexInfo({stereo16, monoFloat, ext24});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // There is one line per file, in argument order, with durations to three decimals: 4410 / 44100
  // = 0.100 s, 8000 / 8000 = 1.000 s, 48000 / 96000 = 0.500 s.
  EXPECT_EQ(run.out, stereo16 + ": stereo, 16-bit integer, 44100 Hz, 4410 frames, 0.100 s\n" +
                         monoFloat + ": mono, 32-bit float, 8000 Hz, 8000 frames, 1.000 s\n" +
                         ext24 + ": mono, 24-bit integer, 96000 Hz, 48000 frames, 0.500 s\n");
}

TEST_F(KexInfo, JsonGivesOneObjectPerLine) {
  const InfoRun run = kexInfo({"--json", stereo16, monoFloat});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  // JSON lines carry no duration; format is pcm for the integer file and float for the file
  // written with format code 3.
  EXPECT_EQ(run.out, "{\"path\": \"" + stereo16 +
                         "\", \"channels\": 2, \"bits\": 16, \"rate\": 44100, \"frames\": 4410, "
                         "\"format\": \"pcm\"}\n"
                         "{\"path\": \"" +
                         monoFloat +
                         "\", \"channels\": 1, \"bits\": 32, \"rate\": 8000, \"frames\": 8000, "
                         "\"format\": \"float\"}\n");
}

TEST_F(KexInfo, JsonEscapesThePath) {
  struct Case {
    std::string name;
    std::string escaped;
  };
  const Case cases[] = {
      {"quote\"back\\slash.wav", "quote\\\"back\\\\slash.wav"},
      {"tab\tnew\nline\x01.wav", "tab\\tnew\\nline\\u0001.wav"},
      {"caf\xC3\xA9 \xE2\x99\xAB.wav", "caf\xC3\xA9 \xE2\x99\xAB.wav"},  // UTF-8 kept
      {"bad\xFF\xC3.wav", "bad\xEF\xBF\xBD\xEF\xBF\xBD.wav"},            // not UTF-8
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    // One 8-bit sample is enough to make the file readable, and it gives the frames count of 1
    // expected below.
    WavBuilder().fmt(1, 1, 8000, 8).data("\x80").write(path);
    const InfoRun run = kexInfo({"--json", path});
    EXPECT_EQ(run.status, 0) << c.escaped;
    EXPECT_EQ(run.out, "{\"path\": \"" + dir.path() + "/" + c.escaped +
                           "\", \"channels\": 1, \"bits\": 8, \"rate\": 8000, \"frames\": 1, "
                           "\"format\": \"pcm\"}\n");
  }
}

TEST_F(KexInfo, ReportsEveryRefusedFileAndExitsOne) {
  const std::string missing = dir.file("missing.wav");
  const std::string text = dir.file("notes.wav");
  WavBuilder().raw("").write(text);
  {
    std::FILE* f = std::fopen(text.c_str(), "w");
    std::fputs("just some text\n", f);
    std::fclose(f);
  }
  const std::string adpcm = dir.file("adpcm.wav");
  // Format code 2 is neither integer PCM nor IEEE float, so the file is refused as an unsupported
  // sample format.
  WavBuilder().fmt(2, 1, 8000, 4).data("abcd").write(adpcm);

  const InfoRun run = kexInfo({"--json", missing, stereo16, text, adpcm});
  EXPECT_EQ(run.status, 1);
  // Each refused file gets one stderr line in argument order, and the good file still gets its
  // JSON line on stdout. Any refusal makes the status 1.
  EXPECT_EQ(run.err, "Failed to open " + missing + " . (No such file or directory)\n" + text +
                         " is not a valid WAV file.\n" + adpcm +
                         " has an unsupported sample format (only integer PCM and IEEE float are "
                         "read).\n");
  EXPECT_EQ(run.out, "{\"path\": \"" + stereo16 +
                         "\", \"channels\": 2, \"bits\": 16, \"rate\": 44100, \"frames\": 4410, "
                         "\"format\": \"pcm\"}\n");
}

TEST_F(KexInfo, PathIsPrintedAsGiven) {
  const InfoRun run = kexInfo({dir.path() + "/./stereo16.wav", "nowhere/x.wav"});
  EXPECT_EQ(run.status, 1);
  // The path is read off as everything before the first colon, so the /./ must reach the output
  // unchanged.
  EXPECT_EQ(run.out.substr(0, run.out.find(':')), dir.path() + "/./stereo16.wav");
  EXPECT_EQ(run.err, "Failed to open nowhere/x.wav . (No such file or directory)\n");
}

TEST_F(KexInfo, CutRecordingReportsTheFramesPresent) {
  const std::string cut = dir.file("cut.wav");
  WavBuilder().fmt(1, 2, 44100, 16).data(std::string(40, '\1'), 1000000).write(cut);
  const InfoRun run = kexInfo({"--json", cut});
  EXPECT_EQ(run.status, 0);
  // 10 frames is what the 40 bytes present hold at 4 bytes per stereo 16-bit frame, not a count
  // taken from the 1000000 passed beside them.
  EXPECT_NE(run.out.find("\"frames\": 10,"), std::string::npos) << run.out;
}

TEST(KexInfoUsage, MistakesExitTwoWithAPointerToHelp) {
  // The mistakes are no files at all, an unknown option, and --json with no file. Each must exit
  // 2, mention --help on stderr and print nothing on stdout.
  const std::vector<std::vector<std::string>> mistakes = {{}, {"--bogus", "a.wav"}, {"--json"}};
  for (const auto& arguments : mistakes) {
    const InfoRun run = kexInfo(arguments);
    EXPECT_EQ(run.status, 2) << testing::PrintToString(arguments);
    EXPECT_NE(run.err.find("--help"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

TEST(KexInfoUsage, HelpExitsZeroAndNamesTheOptions) {
  // Help counts as a success: status 0, with the text on stdout naming the --json option and the
  // FILE operand.
  const InfoRun run = kexInfo({"--help"});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("--json"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("FILE"), std::string::npos) << run.out;
}

}  // namespace
