// Every command line keeps the user's files: an output is replaced only by a
// complete file, whatever ends the run; the temp file is only ever one the run
// made; links, permissions and outputs that are no files at all are honoured.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandTesting.h"

namespace {

namespace fs = std::filesystem;

struct CommandLine {
  const char* name;
  // The command up to its outputs, with IN for the input file.
  const char* command;
  // The options naming its outputs.
  std::vector<const char*> outputs;
  // Normalizes through a temp file, so takes --temp.
  bool normalizes;
};

void PrintTo(const CommandLine& line, std::ostream* out) {
  *out << line.name;
}

const CommandLine kCommandLines[] = {
    {"Convolve", "convolve --input IN --impulse IN --length 0.01 --normalize", {"--output"}, true},
    {"EqMatch", "eqmatch --model IN --input IN", {"--output"}, true},
    {"Extract", "extract --input IN", {"--lr", "--io"}, false},
    {"RingModulate", "ringmod --input1 IN --mode oscillator", {"--output"}, true},
    {"RingModulateDirect",
     "ringmod --input1 IN --mode oscillator --no-normalize",
     {"--output"},
     false},
    {"Decimate", "decimate --input IN --bits 8", {"--output"}, false},
    {"Vocoder", "vocoder --carrier IN --modulator IN --bands 64 --normalize", {"--output"}, true},
    {"Microscope", "microscope --input IN", {"--output"}, false},
    {"PhaseVocoder", "phasevocoder --input IN", {"--output"}, false},
};

std::vector<CommandLine> normalizingLines() {
  std::vector<CommandLine> lines;
  for (const CommandLine& line : kCommandLines)
    if (line.normalizes) lines.push_back(line);
  return lines;
}

std::string nameOf(const ::testing::TestParamInfo<CommandLine>& info) {
  return info.param.name;
}

// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::string& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The bytes held by the files in `folders`.
uintmax_t bytesIn(const std::vector<std::string>& folders) {
  uintmax_t bytes = 0;
  std::error_code error;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const uintmax_t size = entry.file_size(error);
      if (!error) bytes += size;
    }
  }
  return bytes;
}

unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : ~0u;
}

class NothingLostTest : public CommandTest, public ::testing::WithParamInterface<CommandLine> {
 protected:
  NothingLostTest() : CommandTest(Tmp::Own) { fs::create_directory(outDir); }

  // A stereo saw of `seconds` as the input.
  void writeInput(int seconds) { writeLongSaw(input, int64_t{44100} * seconds); }

  // The command's words with every output in `folder`, each called after its
  // option (output.wav, lr.wav, io.wav).
  std::vector<std::string> words(const std::string& folder) const {
    std::vector<std::string> words;
    std::istringstream command(GetParam().command);
    for (std::string word; command >> word;) words.push_back(word == "IN" ? input : word);
    for (const std::string& output : outputsIn(folder)) {
      words.push_back("--" + fs::path(output).stem().string());
      words.push_back(output);
    }
    words.push_back("-q");
    return words;
  }
  std::vector<std::string> outputsIn(const std::string& folder) const {
    std::vector<std::string> paths;
    for (const std::string option : GetParam().outputs)
      paths.push_back(folder + "/" + option.substr(2) + ".wav");
    return paths;
  }
  static std::string commandLine(const std::vector<std::string>& words) {
    std::string line;
    for (const std::string& word : words) line += " " + q(word);
    return line;
  }
  // kex with `words` through the shell, after `before` (a limit, a umask).
  int runShell(const std::string& before, const std::vector<std::string>& words,
               std::string* error) {
    return runCommand(before + "TMPDIR=" + q(tmp) + " " + q(KEX_BINARY) + commandLine(words),
                      error);
  }
  // Starts kex with `words`, and once `ready` holds (asked every 0.2 ms, for a
  // minute at most), does `act` to it, unless it has ended by then. Returns
  // the exit code; stderr's text in `error`.
  int runAndActWhen(const std::vector<std::string>& arguments, const std::function<bool()>& ready,
                    const std::function<void(pid_t)>& act, std::string* error) {
    std::vector<std::string> all = arguments;
    all.insert(all.begin(), KEX_BINARY);
    std::vector<char*> argv;
    for (std::string& word : all) argv.push_back(word.data());
    argv.push_back(nullptr);
    std::vector<std::string> variables = {"TMPDIR=" + tmp};
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("TMPDIR=", 0) != 0) variables.push_back(*e);
    std::vector<char*> env;
    for (std::string& variable : variables) env.push_back(variable.data());
    env.push_back(nullptr);
    const std::string errorFile = dir.file("stderr");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = 0;
    const int started = posix_spawn(&pid, KEX_BINARY, &actions, nullptr, argv.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) return -1;
    // Slowed down, so that the test sees it grow well before it ends however
    // busy the machine is.
    setpriority(PRIO_PROCESS, pid, 19);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    bool ended = false;
    while (!(ended = waitpid(pid, &status, WNOHANG) == pid) && !ready() &&
           std::chrono::steady_clock::now() < giveUp)
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    if (!ended) {
      act(pid);
      waitpid(pid, &status, 0);
    }
    std::ifstream text(errorFile);
    error->assign(std::istreambuf_iterator<char>(text), std::istreambuf_iterator<char>());
    return exitCode(status);
  }

  std::string input = dir.file("in.wav");
  std::string outDir = dir.file("out");
};

using ExistingTempTest = NothingLostTest;

// What was under each output's name keeps every byte when the run fails part
// way: the disk fills up, or the input shrinks under the run (a read error).
// No part file and no temp file are left. Killed outright while it writes an
// output (after the temp file, when normalizing), the run leaves at most its
// hidden part files beside the outputs.
TEST_P(NothingLostTest, AFailedRunLeavesTheOutputsAsTheyWere) {
  const std::vector<std::string> outputs = outputsIn(outDir);
  enum class Failure { DiskFull, InputShrinks, Killed };
  for (const Failure failure : {Failure::DiskFull, Failure::InputShrinks, Failure::Killed}) {
    const char* label = failure == Failure::DiskFull       ? "disk full"
                        : failure == Failure::InputShrinks ? "input shrinks"
                                                           : "killed";
    writeInput(40);
    const uintmax_t inputBytes = fs::file_size(input);
    for (const std::string& output : outputs) writeSound(output, 1, 8000, 16, {0.25f, -0.5f});
    const std::string before = fileBytes(outputs[0]);
    std::string error;
    int code = 0;
    if (failure == Failure::DiskFull) {
      code = runShell("trap '' XFSZ; ulimit -f 16; ", words(outDir), &error);
      // Naming the temp file or an output, never a part file.
      EXPECT_EQ(error.rfind("Failed to write to ", 0), 0u) << label << ": " << error;
      EXPECT_EQ(error.find(".kex-"), std::string::npos) << label << ": " << error;
    } else if (failure == Failure::InputShrinks) {
      code = runAndActWhen(
          words(outDir),
          [&] {
            return bytesIn({outDir, tmp}) > 64 * 1024;
          },
          [&](pid_t) { fs::resize_file(input, inputBytes / 3); }, &error);
      EXPECT_EQ(error, "Failed to read from " + input + " . (end of file)\n") << label;
    } else {
      code = runAndActWhen(
          words(outDir), grownPast(outputs[0], 4096), [](pid_t pid) { kill(pid, SIGKILL); },
          &error);
    }
    EXPECT_EQ(code, failure == Failure::Killed ? 128 + SIGKILL : 1) << label;
    std::set<std::string> expected;
    for (const std::string& output : outputs) {
      EXPECT_TRUE(fileBytes(output) == before) << label << ": " << output << " changed";
      expected.insert(fs::path(output).filename().string());
    }
    std::set<std::string> left = namesIn(outDir);
    if (failure == Failure::Killed) {
      // Beside each output at most its own part file.
      for (const std::string& output : outputs) {
        const std::string part = "." + fs::path(output).filename().string() + ".kex-";
        for (auto name = left.begin(); name != left.end();)
          name = name->rfind(part, 0) == 0 ? left.erase(name) : std::next(name);
      }
    } else {
      EXPECT_TRUE(tmpIsEmpty()) << label;
    }
    EXPECT_EQ(left, expected) << label;
    fs::remove_all(tmp);
    fs::create_directory(tmp);
  }
}

// A --temp that exists is no file of the run's: refused by its name as given,
// before anything is written, and left as it was.
TEST_P(ExistingTempTest, IsRefusedAndKept) {
  writeInput(1);
  fs::create_directory(dir.file("work"));
  const std::string temp = dir.file("work/kept.wav");
  std::ofstream(temp) << "someone's";
  const std::string message = " already exists; KEX only uses a temp file it creates.\n";
  struct Case {
    std::string given;  // the --temp as typed, in the folder `work`
    std::string named;
  };
  const Case cases[] = {{temp, temp}, {"kept.wav", "kept.wav"}, {"./kept.wav", "./kept.wav"}};
  for (const Case& c : cases) {
    std::vector<std::string> arguments = words(outDir);
    arguments.push_back("--temp");
    arguments.push_back(c.given);
    std::string error;
    EXPECT_EQ(runShell("cd " + q(dir.file("work")) + " && ", arguments, &error), 1) << c.given;
    EXPECT_EQ(error, c.named + message);
    EXPECT_EQ(fileBytes(temp), "someone's") << c.given;
    EXPECT_TRUE(fs::is_empty(outDir)) << c.given;
    EXPECT_TRUE(tmpIsEmpty()) << c.given;
  }
}

// A new output gets the mode of a plain create (0666 less the umask). An
// output that is a symbolic link stays one, and the file it leads to gets the
// new sound with its own mode, through a part file in its own folder.
TEST_P(NothingLostTest, ASuccessfulRunReplacesALinksFileAndKeepsItsMode) {
  writeInput(1);
  const std::string fresh = dir.file("fresh");
  const std::string sounds = dir.file("sounds");
  fs::create_directory(fresh);
  fs::create_directory(sounds);
  std::string error;
  ASSERT_EQ(runShell("umask 002; ", words(fresh), &error), 0) << error;
  std::set<std::string> names;
  for (const std::string& output : outputsIn(fresh)) {
    EXPECT_EQ(modeOf(output), 0664u) << output;
    const std::string target = sounds + "/" + fs::path(output).filename().string();
    std::ofstream(target) << "old";
    fs::permissions(target, static_cast<fs::perms>(0640));
    fs::create_symlink("../sounds/" + fs::path(output).filename().string(),
                       outDir + "/" + fs::path(output).filename().string());
    names.insert(fs::path(output).filename().string());
  }
  ASSERT_EQ(runShell("umask 002; ", words(outDir), &error), 0) << error;
  for (const std::string& output : outputsIn(outDir)) {
    const std::string file = fs::path(output).filename().string();
    EXPECT_TRUE(fs::is_symlink(output)) << file;
    EXPECT_EQ(fs::read_symlink(output), fs::path("../sounds/" + file));
    EXPECT_EQ(recordlessBytes(sounds + "/" + file), recordlessBytes(fresh + "/" + file)) << file;
    EXPECT_EQ(modeOf(sounds + "/" + file), 0640u) << file;
  }
  EXPECT_EQ(namesIn(outDir), names);
  EXPECT_EQ(namesIn(sounds), names);
  EXPECT_TRUE(tmpIsEmpty());
}

// /dev/null takes each output in turn, written directly: the device stays.
TEST_P(NothingLostTest, DevNullAsAnOutputWorks) {
  writeInput(1);
  const std::vector<std::string> outputs = outputsIn(outDir);
  for (size_t discarded = 0; discarded < outputs.size(); ++discarded) {
    std::vector<std::string> arguments = words(outDir);
    for (size_t i = 0; i < arguments.size(); ++i)
      if (arguments[i] == outputs[discarded]) arguments[i] = "/dev/null";
    std::string error;
    EXPECT_EQ(runShell("", arguments, &error), 0) << error;
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    for (size_t i = 0; i < outputs.size(); ++i) {
      if (i != discarded) {
        EXPECT_GT(readSound(outputs[i]).frames(), 44100) << outputs[i];
      }
    }
    EXPECT_EQ(namesIn(outDir).size(), outputs.size() - 1);
    EXPECT_TRUE(tmpIsEmpty());
    fs::remove_all(outDir);
    fs::create_directory(outDir);
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCommand, NothingLostTest, ::testing::ValuesIn(kCommandLines), nameOf);
INSTANTIATE_TEST_SUITE_P(EveryNormalizingCommand, ExistingTempTest,
                         ::testing::ValuesIn(normalizingLines()), nameOf);

}  // namespace
