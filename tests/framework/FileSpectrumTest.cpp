/*
 * Checks fileSpectrum, which reads a sound file into a LongTermSpectrum holding one dB curve per
 * channel along with the rate and frame count. It reports progress under the analyzing status,
 * returns nothing when cancelled, and throws for a file it cannot read. The files come from
 * writeSound or from sox.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ScriptedProgress.h"
#include "SoundFixtures.h"
#include "TempDir.h"
#include "base/BaseError.h"
#include "framework/FileSpectrum.h"

namespace {

// The loudest bin's index times the bin width; callers allow one bin's width of error.
double peakHz(const LongTermSpectrum& spectrum, const std::vector<float>& db) {
  const auto peak = std::max_element(db.begin(), db.end()) - db.begin();
  return static_cast<double>(peak) * spectrum.binHz();
}

}  // namespace

TEST(FileSpectrum, EachChannelKeepsItsOwnSpectrum) {
  TempDir dir;
  const std::string path = dir.file("two.wav");
  constexpr int kRate = 44100;
  std::vector<float> samples;
  for (int t = 0; t < kRate; ++t) {
    samples.push_back(0.5f *
                      static_cast<float>(std::sin(2 * std::numbers::pi * 1000.0 * t / kRate)));
    samples.push_back(0.5f *
                      static_cast<float>(std::sin(2 * std::numbers::pi * 5000.0 * t / kRate)));
  }
  writeSound(path, 2, kRate, 24, samples);
  ScriptedProgress progress;
  const auto spectrum = fileSpectrum(path, progress);
  ASSERT_TRUE(spectrum);
  ASSERT_EQ(spectrum->db.size(), 2u);
  EXPECT_EQ(spectrum->sampleRate, kRate);
  EXPECT_EQ(spectrum->frames, kRate);
  EXPECT_NEAR(peakHz(*spectrum, spectrum->db[0]), 1000.0, spectrum->binHz());
  EXPECT_NEAR(peakHz(*spectrum, spectrum->db[1]), 5000.0, spectrum->binHz());
  // Each tone is absent from the other channel, and both are in the mix, 3 dB down.
  const size_t at1k = static_cast<size_t>(std::lround(1000.0 / spectrum->binHz()));
  EXPECT_LT(spectrum->db[1][at1k], spectrum->db[0][at1k] - 60.0f);
  const std::vector<float> mixed = spectrum->mixedDb();
  // Channel 1 adds almost nothing at 1 kHz, so the mix holds half of channel 0's power there:
  // 10·log10(0.5), about 3.01 dB down.
  EXPECT_NEAR(mixed[at1k], spectrum->db[0][at1k] - 3.01f, 0.05);
  EXPECT_EQ(progress.statuses, std::vector<std::string>{kAnalyzingSpectrumStatus});
  EXPECT_FALSE(progress.positions.empty());
}

TEST(FileSpectrum, ReadsWhatSoxWrites) {
  TempDir dir;
  const std::string path = dir.file("sox.flac");
  // Needs sox on the path: it writes 3 s of a 440 Hz sine at 32 kHz, 16 bits, 6 dB down, to FLAC,
  // with its messages discarded.
  ASSERT_EQ(runCommand("sox -n -r 32000 -b 16 " + shellQuote(path) +
                       " synth 3 sine 440 gain -6 2>/dev/null"),
            0);
  ScriptedProgress progress;
  const auto spectrum = fileSpectrum(path, progress);
  ASSERT_TRUE(spectrum);
  ASSERT_EQ(spectrum->db.size(), 1u);
  EXPECT_EQ(spectrum->sampleRate, 32000);
  EXPECT_NEAR(peakHz(*spectrum, spectrum->db[0]), 440.0, spectrum->binHz());
  EXPECT_NEAR(*std::max_element(spectrum->db[0].begin(), spectrum->db[0].end()), -6.0, 1.5);
}

TEST(FileSpectrum, StopsWhenCancelledAndRefusesWhatItCannotRead) {
  TempDir dir;
  const std::string path = dir.file("noise.wav");
  writeSound(path, 1, 8000, 16, noise(8000 * 30, 1, 0.5f));
  // Thirty seconds of noise gives enough reports for the cancel at the second one to stop the
  // analysis partway.
  ScriptedProgress cancelling(2);
  EXPECT_FALSE(fileSpectrum(path, cancelling));
  EXPECT_EQ(cancelling.questions.size(), 1u);
  ScriptedProgress progress;
  EXPECT_THROW(fileSpectrum(dir.file("missing.wav"), progress), BaseError);
}
