#pragma once

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "SoundFixtures.h"
#include "TempDir.h"
#include "WavBuilder.h"
#include "sound/SoundStream.h"

extern char** environ;

// What the command tests share: a folder per test, kex run as a child process,
// files compared byte for byte, long inputs, and runs interrupted by a signal.

// `frames` of 16-bit stereo at 44.1 kHz: a saw on the left, its negative on the right.
inline void writeLongSaw(const std::string& path, int64_t frames) {
  SoundStream writer(path, kRiffType, 2, 44100, 16, 8192);
  float frame[2];
  for (int64_t i = 0; i < frames; ++i) {
    frame[0] = 0.5f * static_cast<float>((i % 200) - 100) / 100.0f;
    frame[1] = -frame[0];
    writer.WriteFrame(&frame[0], &frame[1]);
  }
  writer.Close();
}

// The argument and environment vectors that spawn kex with `arguments`: the
// environment as it is, with TMPDIR naming `tmp` unless that is empty.
class KexSpawnWords {
 public:
  KexSpawnWords(const std::vector<std::string>& arguments, const std::string& tmp)
      : words_(arguments), keepEnvironment_(tmp.empty()) {
    words_.insert(words_.begin(), KEX_BINARY);
    for (std::string& word : words_) argv_.push_back(word.data());
    argv_.push_back(nullptr);
    variables_.push_back("TMPDIR=" + tmp);
    for (char** e = environ; *e; ++e) {
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) variables_.push_back(*e);
    }
    for (std::string& variable : variables_) env_.push_back(variable.data());
    env_.push_back(nullptr);
  }
  char* const* argv() { return argv_.data(); }
  char* const* env() { return keepEnvironment_ ? environ : env_.data(); }

 private:
  std::vector<std::string> words_, variables_;
  std::vector<char*> argv_, env_;
  bool keepEnvironment_;
};

// Spawn attributes that give the child `signals` at their default actions,
// none of them blocked, whatever the test's process does with them.
inline void defaultSignals(posix_spawnattr_t& attributes, std::initializer_list<int> signals) {
  sigset_t defaults, none;
  sigemptyset(&defaults);
  for (const int signal : signals) sigaddset(&defaults, signal);
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
}

// Starts kex with `arguments`, asks `ready` every 0.2 ms, at most `tries`
// times, then sends `signal` and waits. With a `tmp`, TMPDIR names it in kex's
// environment. kex starts with the default action for SIGINT, SIGTERM and
// SIGHUP, whatever this process was given. Returns the wait status; -1 when
// kex could not be started.
inline int interruptWhen(const std::vector<std::string>& arguments,
                         const std::function<bool()>& ready, int tries = 100000,
                         const std::string& tmp = {}, int signal = SIGINT) {
  KexSpawnWords words(arguments, tmp);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  defaultSignals(attributes, {SIGINT, SIGTERM, SIGHUP});
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, KEX_BINARY, nullptr, &attributes, words.argv(), words.env());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) return -1;
  for (int tried = 0; tried < tries && !ready(); ++tried) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, signal);
  int status = 0;
  waitpid(pid, &status, 0);
  return status;
}

// The exit code of a wait status; a run that a signal ended counts 128 + the signal.
inline int exitCode(int status) {
  if (status == -1) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The size of the part file a run writes in place of `path` (.NAME.kex-XXXXXX
// beside it) while it goes on, else of `path`; 0 when neither is there.
inline uintmax_t partOrOutputSize(const std::string& path) {
  const std::filesystem::path file(path);
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "." + name + ".kex-".
  std::string part(1, '.');
  part.append(file.filename().string()).append(".kex-");
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(file.parent_path(), error)) {
    if (entry.path().filename().string().rfind(part, 0) != 0) continue;
    const uintmax_t size = entry.file_size(error);
    if (!error) return size;
  }
  const uintmax_t size = std::filesystem::file_size(file, error);
  return error ? 0 : size;
}

// True once `path`, or the part file written in its place, has grown past `bytes`.
inline std::function<bool()> grownPast(const std::string& path, uintmax_t bytes) {
  return [path, bytes] { return partOrOutputSize(path) > bytes; };
}

class CommandTest : public ::testing::Test {
 protected:
  enum class Tmp {
    System,
    // kex runs with TMPDIR naming `tmp`, a folder of the test's own, so that
    // a temp file left behind shows.
    Own,
  };
  explicit CommandTest(Tmp tmpDir = Tmp::System) : ownTmp_(tmpDir == Tmp::Own) {
    if (ownTmp_) std::filesystem::create_directory(tmp);
  }

  int kex(const std::string& arguments, std::string* errorText = nullptr) {
    const std::string tmpDir = ownTmp_ ? "TMPDIR=" + shellQuote(tmp) + " " : std::string();
    return runCommand(tmpDir + shellQuote(KEX_BINARY) + " " + arguments, errorText);
  }
  static std::string q(const std::string& path) { return shellQuote(path); }
  bool tmpIsEmpty() const { return std::filesystem::is_empty(tmp); }

  TempDir dir;
  std::string tmp = dir.file("tmp");
  // An output, and what the engine writes for comparison.
  std::string out = dir.file("out.wav");
  std::string expected = dir.file("expected.wav");

 private:
  bool ownTmp_;
};

// One stereo input of two tones.
class StereoInputCommandTest : public CommandTest {
 protected:
  void SetUp() override {
    std::vector<float> s(2 * 3000);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = 0.4f * std::sin(0.05f * static_cast<float>(i)) + 0.2f * std::sin(1.3f * i);
    writeSound(stereo, 2, 44100, 16, s);
  }

  std::string stereo = dir.file("stereo.wav");
};
