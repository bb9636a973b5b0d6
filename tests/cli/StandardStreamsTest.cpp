#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "CommandTesting.h"

namespace {

std::string readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

uint32_t le32At(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Where a WAV file's "data" chunk header starts (its size field is 4 bytes on).
size_t dataChunkAt(const std::string& bytes) {
  size_t at = 12;
  while (at + 8 <= bytes.size() && bytes.compare(at, 4, "data") != 0)
    at += 8 + le32At(bytes, at + 4) + (le32At(bytes, at + 4) & 1);
  return at;
}

// "-" for a file the run reads or writes: standard input is spooled to a file
// in the temporary directory (here the test's own, which must end up empty),
// standard output is written directly, its sizes patched where it can seek.
class StandardStreamsTest : public CommandTest {
 protected:
  StandardStreamsTest() : CommandTest(Tmp::Own) {}

  void SetUp() override {
    std::vector<float> s(2 * 6001);
    for (size_t i = 0; i < s.size(); ++i)
      s[i] = 0.5f * std::sin(0.031f * static_cast<float>(i)) * std::sin(0.0007f * i);
    writeSound(stereo, 2, 44100, 16, s);
    writeSound(other, 2, 44100, 16, noise(2 * 5000, 7, 0.6f));
    // Odd-sized data: the writer pads it to an even length.
    writeSound(odd8, 1, 22050, 8, noise(3001, 3, 0.8f));
    writeSound(float32, 2, 48000, 32, noise(2 * 4000, 5, 0.9f));
  }

  // Runs a bash pipeline with pipefail and TMPDIR naming the test's folder.
  int shell(const std::string& script, std::string* errorText = nullptr) {
    return runCommand("TMPDIR=" + q(tmp) + " bash -o pipefail -c " + q(script), errorText);
  }
  static std::string kexWords() { return q(KEX_BINARY); }

  std::string stereo = dir.file("stereo.wav");
  std::string other = dir.file("other.wav");
  std::string odd8 = dir.file("odd8.wav");
  std::string float32 = dir.file("float32.wav");
};

struct StreamCase {
  const char* what;
  // kex's arguments; IN is replaced by the input read through "-", OUT by the output.
  std::string arguments;
};

std::string replaced(std::string text, const std::string& word, const std::string& by) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + by.size()))
    text.replace(at, word.size(), by);
  return text;
}

// sox on both ends: sox writes the input into kex's standard input, kex writes
// its output into sox's. The samples that arrive are those of the same run on
// files, for one-input and two-input effects and runs through a temp file.
TEST_F(StandardStreamsTest, PipesFromAndToSoxGiveTheSameSoundAsFiles) {
  const std::vector<StreamCase> cases = {
      {"one input, direct", "decimate --input IN --output OUT --bits 6 --downsample 11025"},
      {"two inputs, normalized", "ringmod --input1 IN --input2 OTHER --output OUT"},
      {"two inputs, - second", "ringmod --input1 OTHER --input2 IN --output OUT --no-normalize"},
      {"input read twice (mix back)",
       "convolve --input IN --impulse OTHER --length 0.01 --normalize --mix-back --wet 40 "
       "--output OUT"},
      {"two inputs, vocoder", "vocoder --carrier OTHER --modulator IN --output OUT"},
  };
  for (const StreamCase& c : cases) {
    const std::string withOther = replaced(c.arguments, "OTHER", q(other));
    std::string error;
    ASSERT_EQ(kex(replaced(replaced(withOther, "IN", q(stereo)), "OUT", q(expected)) + " --quiet",
                  &error),
              0)
        << c.what << ": " << error;
    const std::string piped = dir.file("piped.wav");
    const std::string run = replaced(replaced(withOther, "IN", "-"), "OUT", "-");
    ASSERT_EQ(shell("sox " + q(stereo) + " -t wav - | " + kexWords() + " " + run +
                        " | sox -t wav - " + q(piped),
                    &error),
              0)
        << c.what << ": " << error;
    const Sound want = readSound(expected);
    const Sound got = readSound(piped);
    EXPECT_EQ(got.channels, want.channels) << c.what;
    EXPECT_EQ(got.rate, want.rate) << c.what;
    EXPECT_EQ(got.bits, want.bits) << c.what;
    EXPECT_EQ(got.samples, want.samples) << c.what;
    EXPECT_TRUE(tmpIsEmpty()) << c.what << ": the spool is gone";
  }
}

// Into a regular file, standard output is the file KEX writes anywhere else,
// byte for byte: its sizes are patched, soxi counts its frames. Into a pipe the
// sizes are 0xFFFFFFFF ("unknown") and the rest is the same.
TEST_F(StandardStreamsTest, StandardOutputIsPatchedInAFileAndStreamedIntoAPipe) {
  for (const std::string& input : {stereo, odd8, float32}) {
    ASSERT_EQ(kex("decimate --quiet --input " + q(input) + " --bits 5 --output " + q(expected)), 0);
    const std::string file = dir.file("file.wav");
    const std::string pipe = dir.file("pipe.wav");
    std::string error;
    ASSERT_EQ(
        shell(kexWords() + " decimate --input " + q(input) + " --bits 5 --output - > " + q(file),
              &error),
        0)
        << error;
    ASSERT_EQ(shell(kexWords() + " decimate --input " + q(input) + " --bits 5 --output - | cat > " +
                        q(pipe),
                    &error),
              0)
        << error;

    // The records differ only in naming the output ("-" or the file).
    const std::string want = withoutRecord(readBytes(expected));
    EXPECT_EQ(withoutRecord(readBytes(file)), want) << input;
    std::string frames;
    ASSERT_EQ(runCommand("soxi -s " + q(file), nullptr, &frames), 0);
    EXPECT_EQ(frames, std::to_string(readSound(input).frames()) + "\n") << input;

    // The same header but for the sizes, then the data without the pad byte
    // an odd size takes (a reader that reads to the end would take it for a sample).
    const std::string streamed = withoutRecord(readBytes(pipe));
    const size_t data = dataChunkAt(want);
    ASSERT_LT(data, want.size());
    const uint32_t dataBytes = le32At(want, data + 4);
    ASSERT_EQ(streamed.size(), data + 8 + dataBytes) << input;
    std::string header = want.substr(0, data + 8);
    const auto unknown = [&header](size_t at) { header.replace(at, 4, "\xFF\xFF\xFF\xFF"); };
    unknown(4);         // RIFF size
    unknown(data + 4);  // data size
    if (const size_t fact = header.find("fact"); fact != std::string::npos) unknown(fact + 8);
    EXPECT_EQ(streamed.substr(0, data + 8), header) << input;
    EXPECT_EQ(streamed.substr(data + 8), want.substr(data + 8, dataBytes)) << input;
    // sox and ffmpeg read the stream to its end.
    const std::string bySox = dir.file("bysox.wav");
    const std::string byFfmpeg = dir.file("byffmpeg.wav");
    ASSERT_EQ(shell("sox -t wav - " + q(bySox) + " < " + q(pipe), &error), 0) << error;
    ASSERT_EQ(
        shell("ffmpeg -v error -y -f wav -i - -c:a copy " + q(byFfmpeg) + " < " + q(pipe), &error),
        0)
        << error;
    const Sound sound = readSound(expected);
    EXPECT_EQ(readSound(bySox).samples, sound.samples) << input;
    EXPECT_EQ(readSound(byFfmpeg).samples, sound.samples) << input;
  }
}

// KEX reads what it streams: a pipe from one kex into another.
TEST_F(StandardStreamsTest, KexReadsTheStreamAnotherKexWrites) {
  ASSERT_EQ(kex("decimate --quiet --input " + q(stereo) + " --bits 7 --output " + q(out)), 0);
  ASSERT_EQ(kex("ringmod --quiet --input1 " + q(out) + " --mode oscillator --frequency 300 " +
                "--output " + q(expected)),
            0);
  const std::string chained = dir.file("chained.wav");
  std::string error;
  ASSERT_EQ(
      shell(kexWords() + " decimate --input " + q(stereo) + " --bits 7 --output - | " + kexWords() +
                " ringmod --input1 - --mode oscillator --frequency 300 --output " + q(chained),
            &error),
      0)
      << error;
  EXPECT_EQ(withoutRecord(readBytes(chained)), withoutRecord(readBytes(expected)));
  EXPECT_TRUE(tmpIsEmpty());
}

// Standard input can be read once and standard output take one file: asking
// for more is a usage error, before anything is read or written.
TEST_F(StandardStreamsTest, StandardStreamsNamedTwiceAreUsageErrors) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"ringmod --input1 - --input2 - --output " + q(out),
       "standard input can be read only once: --input1 and --input2 both name -"},
      {"vocoder --carrier - --modulator - --output " + q(out),
       "standard input can be read only once: --carrier and --modulator both name -"},
      {"extract --input " + q(stereo) + " --lr - --io -",
       "standard output takes one output only: --lr and --io both name -"},
  };
  for (const auto& [arguments, message] : cases) {
    std::string error, output;
    EXPECT_EQ(
        runCommand("TMPDIR=" + q(tmp) + " " + q(KEX_BINARY) + " " + arguments, &error, &output), 2)
        << arguments;
    EXPECT_NE(error.find(message), std::string::npos) << error;
    EXPECT_EQ(output, "") << arguments;
    EXPECT_FALSE(std::filesystem::exists(out)) << arguments;
    EXPECT_TRUE(tmpIsEmpty()) << arguments;
  }
}

// A run that fails on what came through standard input names it "-", not the
// spool, and leaves no spool behind.
TEST_F(StandardStreamsTest, AFailedRunNamesStandardInputAndLeavesNoSpool) {
  std::string error;
  EXPECT_EQ(shell("printf 'not a sound at all' | " + kexWords() +
                      " decimate --input - --bits 4 --output " + q(out),
                  &error),
            1);
  EXPECT_NE(error.find("-"), std::string::npos) << error;
  EXPECT_EQ(error.find("/proc/"), std::string::npos) << error;
  EXPECT_EQ(error.find(tmp), std::string::npos) << error;
  EXPECT_FALSE(std::filesystem::exists(out));
  EXPECT_TRUE(tmpIsEmpty());

  // Empty standard input fails the same way.
  EXPECT_EQ(shell(kexWords() + " decimate --input - --bits 4 --output " + q(out) + " < /dev/null",
                  &error),
            1);
  EXPECT_EQ(error.find("/proc/"), std::string::npos) << error;
  EXPECT_TRUE(tmpIsEmpty());
}

// Standard output redirected onto the input would destroy it: refused like any
// output that is an input, and the input keeps its bytes.
TEST_F(StandardStreamsTest, StandardOutputAppendedToTheInputIsRefused) {
  const std::string before = readBytes(stereo);
  std::string error;
  EXPECT_EQ(
      shell(kexWords() + " decimate --input " + q(stereo) + " --bits 4 --output - >> " + q(stereo),
            &error),
      1);
  EXPECT_NE(error.find("Refusing to write -: it is the same file as " + stereo), std::string::npos)
      << error;
  EXPECT_EQ(readBytes(stereo), before);
}

// kex with its standard input on the write end of a pipe this test holds, and
// its standard output and error on files; TMPDIR names `tmp`.
pid_t spawnReading(const std::vector<std::string>& arguments, int input, const std::string& tmp,
                   const std::string& outputFile) {
  KexSpawnWords words(arguments, tmp);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  defaultSignals(attributes, {SIGINT, SIGTERM, SIGHUP, SIGPIPE});
  pid_t pid = 0;
  const int spawned =
      posix_spawn(&pid, KEX_BINARY, &actions, &attributes, words.argv(), words.env());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  return spawned == 0 ? pid : -1;
}

// The files process `pid` holds open whose link names a path under `folder`.
std::vector<std::string> openFilesUnder(pid_t pid, const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error)) {
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (!error && target.string().rfind(folder + "/", 0) == 0) found.push_back(target.string());
  }
  return found;
}

// While standard input is being copied the spool is open in the temporary
// directory and already unlinked; Ctrl-C then ends the run with 130, writes
// nothing and leaves nothing. After a run stopped later, and after one that
// finished, nothing is left either.
TEST_F(StandardStreamsTest, TheSpoolGoesOnSuccessFailureAndCtrlC) {
  int feed[2];
  ASSERT_EQ(::pipe(feed), 0);
  const std::string written = dir.file("stdout.wav");
  const pid_t pid = spawnReading({"decimate", "--input", "-", "--bits", "4", "--output", "-"},
                                 feed[0], tmp, written);
  ASSERT_GT(pid, 0);
  ::close(feed[0]);
  const std::string head = readBytes(stereo).substr(0, 5000);
  ASSERT_EQ(::write(feed[1], head.data(), head.size()), static_cast<ssize_t>(head.size()));
  std::vector<std::string> spools;
  for (int tries = 0; tries < 5000 && spools.empty(); ++tries) {
    spools = openFilesUnder(pid, tmp);
    if (spools.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ASSERT_EQ(spools.size(), 1u) << "the spool is open in the temporary directory";
  EXPECT_NE(spools[0].find("/kex-stdin-"), std::string::npos) << spools[0];
  EXPECT_NE(spools[0].find("(deleted)"), std::string::npos) << spools[0];
  EXPECT_TRUE(tmpIsEmpty()) << "unlinked as soon as it was made";
  ::kill(pid, SIGINT);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(feed[1]);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by itself, not by the signal";
  EXPECT_EQ(WEXITSTATUS(status), 130);
  EXPECT_EQ(readBytes(written), "") << "nothing was written";
  EXPECT_TRUE(tmpIsEmpty());

  // Stopped in the middle of a long run fed from a file.
  const std::string longInput = dir.file("long.wav");
  writeLongSaw(longInput, 44100LL * 300);
  const int fromFile = ::open(longInput.c_str(), O_RDONLY);
  ASSERT_GE(fromFile, 0);
  const pid_t running =
      spawnReading({"vocoder", "--carrier", "-", "--modulator", longInput, "--output", out},
                   fromFile, tmp, "/dev/null");
  ::close(fromFile);
  ASSERT_GT(running, 0);
  const auto growing = grownPast(out, 1u << 20);
  for (int tries = 0; tries < 100000 && !growing(); ++tries)
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  ::kill(running, SIGINT);
  ::waitpid(running, &status, 0);
  EXPECT_EQ(exitCode(status), 130);
  EXPECT_GT(readSound(out).frames(), 0);
  EXPECT_TRUE(tmpIsEmpty());
}

}  // namespace
