#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "dsp/FunctionTable.h"
#include "effects/spectralmicroscope/SpectralMicroscopeEngine.h"
#include "sound/SoundStream.h"

extern char** environ;

namespace {

std::string bytesOf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MicroscopeCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<float> s(2 * 3000);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = 0.4f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(1.3f * i);
    writeSound(stereo, 2, 44100, 16, s);
  }

  int kex(const std::string& arguments, std::string* errorText = nullptr) {
    return runCommand(shellQuote(KEX_BINARY) + " " + arguments, errorText);
  }
  std::string q(const std::string& path) { return shellQuote(path); }

  TempDir dir;
  std::string stereo = dir.file("stereo.wav");
  std::string out = dir.file("out.wav");
  std::string expected = dir.file("expected.wav");
};

TEST_F(MicroscopeCommandTest, OptionsReachTheEngine) {
  SilentProgress silent;
  struct Case {
    std::string arguments;
    int overlap, bands, window;
    float upper, lower;
  };
  const Case cases[] = {
      // Defaults: HAMMING, 512 bands, overlap 4, band 0 ... 0 Hz.
      {"", 4, 512, FunctionTable::kHamming, 0.0f, 0.0f},
      {"--bands 64 --window blackman_harris --overlap 1", 1, 64, FunctionTable::kBlackmanHarris,
       0.0f, 0.0f},
      // Typed overlaps need not be powers of two; the band only reaches the engine.
      {"--bands 2048 --overlap 5 --lower 100.5 --upper 48000 --window RECTANGLE", 5, 2048,
       FunctionTable::kRectangle, 48000.0f, 100.5f},
  };
  for (const Case& c : cases) {
    SpectralMicroscopeEngine(stereo, expected, c.overlap, c.bands, c.window, c.upper, c.lower,
                             silent);
    std::string errorText;
    ASSERT_EQ(kex("microscope -q --input " + q(stereo) + " --output " + q(out) + " " + c.arguments,
                  &errorText),
              0)
        << c.arguments << ": " << errorText;
    EXPECT_EQ(errorText, "") << c.arguments;
    EXPECT_TRUE(bytesOf(out) == bytesOf(expected)) << c.arguments;
  }
}

TEST_F(MicroscopeCommandTest, UsageErrorsExitTwoWithAPointerToHelp) {
  const std::string io = " --input " + q(stereo) + " --output " + q(out);
  const std::string cases[] = {
      "--bands 1000",  "--bands 4",   "--overlap 0",        "--lower -1",
      "--upper 48001", "--lower 1e9", "--window TRIANGLES", "--smearing 10",
  };
  for (const std::string& arguments : cases) {
    std::string errorText;
    EXPECT_EQ(kex("microscope" + io + " " + arguments, &errorText), 2) << arguments;
    EXPECT_NE(errorText.find("Run 'kex microscope --help' for usage."), std::string::npos)
        << arguments << ": " << errorText;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
  }
}

TEST_F(MicroscopeCommandTest, MissingNamesAndRunErrors) {
  const std::string missing = dir.file("missing.wav");
  struct Case {
    std::string arguments;
    int status;
    std::string text;
  };
  const Case cases[] = {
      {"--output " + q(out), 2,
       "kex microscope: Please enter a filename for Input.\nRun 'kex microscope --help' for "
       "usage.\n"},
      {"--input " + q(stereo), 2,
       "kex microscope: Please enter a filename for Output.\nRun 'kex microscope --help' for "
       "usage.\n"},
      {"--input " + q(missing) + " --output " + q(out), 1, "Failed to open " + missing + " .\n"},
      {"--input " + q(stereo) + " --output " + q(stereo), 1,
       "Refusing to write " + stereo + ": it is the same file as " + stereo + ".\n"},
  };
  for (const Case& c : cases) {
    std::string errorText;
    EXPECT_EQ(kex("microscope " + c.arguments, &errorText), c.status) << c.arguments;
    EXPECT_EQ(errorText, c.text);
  }
  EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(MicroscopeCommandTest, CtrlCStopsWithAValidShorterOutputAndExit130) {
  const std::string longFile = dir.file("long.wav");
  const int64_t inputFrames = 44100LL * 120;
  {
    SoundStream writer(longFile, kRiffType, 2, 44100, 16, 8192);
    float frame[2];
    for (int64_t i = 0; i < inputFrames; ++i) {
      frame[0] = 0.5f * static_cast<float>((i % 200) - 100) / 100.0f;
      frame[1] = -frame[0];
      writer.WriteFrame(&frame[0], &frame[1]);
    }
    writer.Close();
  }
  std::vector<std::string> words = {KEX_BINARY, "microscope", "--input", longFile,
                                    "--output", out,          "--bands", "64"};
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, KEX_BINARY, nullptr, nullptr, argv.data(), environ), 0);
  for (int tries = 0; tries < 100000; ++tries) {
    std::error_code error;
    if (std::filesystem::file_size(out, error) > (1u << 20) && !error) break;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGINT);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 130);
  SoundStream reader(out, kRiffType, 8000);
  const int64_t frames = reader.file->frameCount;
  EXPECT_GT(frames, 0);
  EXPECT_LT(frames, inputFrames);
  EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(out)), 44 + 4 * frames);
}

}  // namespace
