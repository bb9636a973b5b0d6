/*
 * Tests the `kex batch` command end to end by writing manifests into the fixture's folder, running
 * the binary through a shell or through posix_spawn, and checking its stderr, its per-line logs
 * and its outputs. Batch outputs are compared with plain runs of the same job made by hand into
 * expected/, ignoring only what withoutRecord strips. BatchTest creates out/, expected/ and three
 * short mono inputs before each test, and its helpers build job lines, read logs and run the plain
 * comparison. SlowBatchTest and StoppedBatchTest add a long input so that jobs are still running
 * when a test counts the batch's child processes under /proc or signals it. Spawned starts kex
 * without a shell so that its own pid is known for counting, signalling and waiting.
 */
#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "CommandTesting.h"

namespace fs = std::filesystem;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty string, since the
// stream copy then inserts nothing.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on '\n' and drops the newlines; a final newline adds no empty line, so "a\nb\n" gives two
// lines and "" gives none.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Both existence checks are needed because slurp reads a missing file as empty, so two missing
// files would otherwise compare equal.
bool sameBytes(const std::string& a, const std::string& b) {
  // The records name each run's own output: the rest must match.
  return fs::exists(a) && fs::exists(b) && withoutRecord(slurp(a)) == withoutRecord(slurp(b));
}

// The processes whose parent is `pid`.
int childrenOf(pid_t pid) {
  // Counts every numeric /proc entry whose stat line names `pid` as parent; returns 0 when /proc
  // cannot be opened.
  int count = 0;
  DIR* proc = ::opendir("/proc");
  if (!proc) return 0;
  while (const dirent* entry = ::readdir(proc)) {
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    const std::string stat = slurp(std::string("/proc/") + entry->d_name + "/stat");
    // The command name inside the parentheses may itself hold spaces or ')', so parsing starts
    // after the last ')'; a process that exited before its stat was read gives an empty string and
    // is skipped here.
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) continue;
    // close + 2 skips ") ", leaving the state letter and then the parent pid, which the next
    // extraction reads in that order.
    std::istringstream fields(stat.substr(close + 2));
    char state = 0;
    pid_t parent = 0;
    fields >> state >> parent;
    if (parent == pid) ++count;
  }
  ::closedir(proc);
  return count;
}

// kex (or `prefix` running kex) started with `arguments`, stderr into a file,
// the stop signals at their default actions.
class Spawned {
 public:
  // The argv pointers point into `words`, so both stay local and alive until posix_spawnp has
  // copied them; stdin is /dev/null and stderr is truncated into `errorFile`.
  Spawned(std::vector<std::string> prefix, const std::vector<std::string>& arguments,
          const std::string& errorFile) {
    std::vector<std::string> words = std::move(prefix);
    words.push_back(KEX_BINARY);
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    defaultSignals(attributes, {SIGINT, SIGTERM, SIGHUP});
    // posix_spawnp searches PATH for argv[0], so a prefix such as taskset is found by name; on
    // failure pid_ is set to -1, which the tests assert against before waiting.
    if (posix_spawnp(&pid_, argv[0], &actions, &attributes, argv.data(), environ) != 0) pid_ = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
  }
  pid_t pid() const { return pid_; }
  // The exit code, 128 + the signal when one ended it.
  int wait() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    return exitCode(status);
  }

 private:
  pid_t pid_ = -1;
};

class BatchTest : public CommandTest {
 protected:
  // Runs before every test, so each one starts with empty out/ and expected/ folders and the
  // inputs in1.wav to in3.wav, made with k as noise's second argument so that each has its own k.
  void SetUp() override {
    fs::create_directory(dir.file("out"));
    fs::create_directory(dir.file("expected"));
    for (int k = 1; k <= 3; ++k)
      writeSound(dir.file("in" + std::to_string(k) + ".wav"), 1, 22050, 16,
                 noise(11025, static_cast<unsigned>(k), 0.6f));
  }

  // Runs `kex ARGS` in the test's folder.
  int kexHere(const std::string& arguments, std::string* errorText = nullptr,
              std::string* outputText = nullptr) {
    // The shell changes into the test's folder first, so relative paths in arguments and manifests
    // resolve there; `arguments` is pasted unquoted, so callers quote any word that needs it.
    return runCommand("cd " + q(dir.path()) + " && " + q(KEX_BINARY) + " " + arguments, errorText,
                      outputText);
  }
  int batch(const std::string& arguments, std::string* errorText = nullptr) {
    return kexHere("batch " + arguments, errorText);
  }
  void writeManifest(const std::string& text, const std::string& name = "jobs.txt") {
    // Truncates any earlier manifest of the same name, so a test can rewrite it between runs.
    std::ofstream(dir.file(name)) << text;
  }
  std::string logText(int line, const std::string& logs = "jobs.txt.logs") {
    // Logs are named by manifest line number, comment and blank lines included, inside
    // `<manifest>.logs` unless --logs names another folder.
    return slurp(dir.file(logs + "/line-" + std::to_string(line) + ".log"));
  }
  bool hasLog(int line, const std::string& logs = "jobs.txt.logs") {
    return fs::exists(dir.file(logs + "/line-" + std::to_string(line) + ".log"));
  }
  // A cheap job, and the same run made by hand into expected/.
  static std::string decimateJob(const std::string& input, const std::string& output) {
    return "decimate --input " + input + " --bits 6 --output " + output;
  }
  void expectPlainRun(const std::string& input, const std::string& name) {
    // --threads 1 is what batch appends to a job that names no thread count and is given no
    // --threads, so the hand-made run matches the batch's own.
    ASSERT_EQ(kexHere(decimateJob(q(input), q("expected/" + name)) + " --threads 1"), 0);
    EXPECT_TRUE(sameBytes(dir.file("out/" + name), dir.file("expected/" + name))) << name;
  }
  // The first line a plain run writes on stderr.
  std::string plainMessage(const std::string& commandLine) {
    // Returns "" when the run writes nothing on stderr; callers assert against that, so a wrongly
    // passing command cannot leave the expected message empty.
    std::string error;
    kexHere(commandLine, &error);
    return linesOf(error).empty() ? "" : linesOf(error).front();
  }
};

TEST_F(BatchTest, RunsEveryJobAsAPlainRunWouldWithALogEach) {
  writeManifest("# three jobs\n\n" + decimateJob("in1.wav", "out/a.wav") + "\n   \n" +
                decimateJob("in2.wav", "'out/b c.wav'") + "  # the second\ninfo in1.wav\n");
  std::string error;
  EXPECT_EQ(batch("jobs.txt", &error), 0);
  EXPECT_EQ(error, "kex batch: 3 jobs: 3 done\n");
  expectPlainRun("in1.wav", "a.wav");
  expectPlainRun("in2.wav", "b c.wav");

  const std::vector<std::string> log = linesOf(logText(5));
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], "kex decimate --input in2.wav --bits 6 --output 'out/b c.wav' --threads 1");
  EXPECT_EQ(log[1], "kex batch: exit 0");
  // info takes no --threads; its standard output goes to its log.
  const std::vector<std::string> info = linesOf(logText(6));
  ASSERT_EQ(info.size(), 3u);
  EXPECT_EQ(info[0], "kex info in1.wav");
  EXPECT_EQ(info[1].rfind("in1.wav: mono, 16-bit integer, 22050 Hz", 0), 0u) << info[1];
  EXPECT_EQ(info[2], "kex batch: exit 0");
  // Comment and whitespace-only lines get no log.
  EXPECT_FALSE(hasLog(1));
  EXPECT_FALSE(hasLog(4));

  // Quiet and all well: nothing at all.
  EXPECT_EQ(batch("--quiet jobs.txt", &error), 0);
  EXPECT_EQ(error, "");
}

TEST_F(BatchTest, ThreadsGivenToTheJobsThatNameNone) {
  writeManifest(decimateJob("in1.wav", "out/a.wav") + "\n" + decimateJob("in2.wav", "out/b.wav") +
                " --threads 2\n");
  ASSERT_EQ(batch("--threads 3 jobs.txt"), 0);
  EXPECT_EQ(linesOf(logText(1)).front(),
            "kex decimate --input in1.wav --bits 6 --output out/a.wav --threads 3");
  EXPECT_EQ(linesOf(logText(2)).front(),
            "kex decimate --input in2.wav --bits 6 --output out/b.wav --threads 2");
}

TEST_F(BatchTest, AFailedJobIsReportedWhileTheOthersFinish) {
  writeManifest(decimateJob("in1.wav", "out/a.wav") + "\n" +
                decimateJob("missing.wav", "out/m.wav") + "\n" +
                decimateJob("in2.wav", "out/b.wav") + "\n");
  // The batch's report should quote the failing job's first stderr line exactly as a plain run
  // prints it.
  const std::string message = plainMessage(decimateJob("missing.wav", "expected/m.wav"));
  ASSERT_NE(message, "");
  // Runs once plain and once with --quiet: failures are reported either way, and the second run
  // rewrites the same logs and outputs.
  for (const char* quiet : {"", "--quiet "}) {
    std::string error;
    EXPECT_EQ(batch(std::string(quiet) + "jobs.txt", &error), 1);
    EXPECT_EQ(error, "kex batch: 3 jobs: 2 done, 1 failed\n  line 2 (exit 1): " + message +
                         " \u2014 jobs.txt.logs/line-2.log\n");
    expectPlainRun("in1.wav", "a.wav");
    expectPlainRun("in2.wav", "b.wav");
    EXPECT_FALSE(fs::exists(dir.file("out/m.wav")));
    EXPECT_EQ(logText(2), "kex " + decimateJob("missing.wav", "out/m.wav") + " --threads 1\n" +
                              message + "\nkex batch: exit 1\n");
  }
}

// One bad manifest line, placed between two good jobs.
struct MalformedCase {
  const char* what;
  std::string line;     // line 2 of the manifest
  std::string message;  // its report; empty: the plain run's first stderr line
};

// Exit 2 with a single report naming jobs.txt:2, and neither a logs folder nor any output, shows
// every line is checked before the first job starts.
TEST_F(BatchTest, AMalformedLineStopsTheBatchBeforeAnythingRuns) {
  const MalformedCase cases[] = {
      {"unknown command", "frobnicate --input in1.wav", "unknown command 'frobnicate'"},
      {"desktop command", "play in1.wav", "kex play cannot run as a batch job"},
      {"a batch", "batch other.txt", "kex batch cannot run as a batch job"},
      {"missing output", "decimate --input in1.wav --bits 6", ""},
      {"value out of range", "decimate --input in1.wav --bits 99 --output out/x.wav", ""},
      {"unknown option", "decimate --input in1.wav --frobnicate --output out/x.wav", ""},
      {"unknown extension", "decimate --input in1.wav --output out/x.xyz", ""},
      {"depth a container refuses", "decimate --input in1.wav --depth 32 --output out/x.flac", ""},
      {"unterminated quote", "decimate --input 'in1.wav --output out/x.wav",
       "unterminated ' quote"},
      {"standard input", "decimate --input - --output out/x.wav",
       "a batch job cannot read standard input (-)"},
      {"standard input to info", "info in1.wav -", "a batch job cannot read standard input (-)"},
      {"standard output", "decimate --input in1.wav --output -",
       "a batch job cannot write standard output (-)"},
      {"the first job's output", "decimate --input in2.wav --output ./out/../out/first.wav",
       "lines 1 and 2 both write ./out/../out/first.wav"},
  };
  for (const MalformedCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeManifest(decimateJob("in1.wav", "out/first.wav") + "\n" + c.line + "\n" +
                  decimateJob("in2.wav", "out/third.wav") + "\n");
    const std::string message = c.message.empty() ? plainMessage(c.line) : c.message;
    ASSERT_NE(message, "");
    std::string error;
    EXPECT_EQ(batch("jobs.txt", &error), 2);
    EXPECT_EQ(error, "kex batch: jobs.txt:2: " + message + "\n");
    EXPECT_FALSE(fs::exists(dir.file("jobs.txt.logs")));
    EXPECT_TRUE(fs::is_empty(dir.file("out")));
  }
}

TEST_F(BatchTest, EveryMalformedLineIsReported) {
  writeManifest("frobnicate\n" + decimateJob("in1.wav", "out/a.wav") + "\n" +
                decimateJob("in2.wav", "out/a.wav") + "\ndecimate \"x\n");
  std::string error;
  EXPECT_EQ(batch("jobs.txt", &error), 2);
  // All three faults are reported, in line order, and a duplicate output is charged to the later
  // line while naming the earlier.
  EXPECT_EQ(error,
            "kex batch: jobs.txt:1: unknown command 'frobnicate'\n"
            "kex batch: jobs.txt:3: lines 2 and 3 both write out/a.wav\n"
            "kex batch: jobs.txt:4: unterminated \" quote\n");
}

TEST_F(BatchTest, BadBatchOptionsAreUsageErrors) {
  writeManifest(decimateJob("in1.wav", "out/a.wav") + "\n");
  // Covered: no manifest, two manifests, --jobs of 0 and of 257, --threads 0, slices that are out
  // of range, malformed or have a zero count, and --jobs together with --template.
  const char* const arguments[] = {"",
                                   "jobs.txt other.txt",
                                   "--jobs 0 jobs.txt",
                                   "--jobs 257 jobs.txt",
                                   "--threads 0 jobs.txt",
                                   "--slice 3/3 jobs.txt",
                                   "--slice -1/2 jobs.txt",
                                   "--slice 1 jobs.txt",
                                   "--slice a/2 jobs.txt",
                                   "--slice 0/0 jobs.txt",
                                   "--slice 1/2/3 jobs.txt",
                                   "--template 'decimate {}' --jobs 2 in1.wav"};
  for (const char* argument : arguments) {
    std::string error;
    EXPECT_EQ(batch(argument, &error), 2) << argument;
    EXPECT_NE(error.find("Run 'kex batch --help' for usage."), std::string::npos) << argument;
  }
  EXPECT_FALSE(fs::exists(dir.file("jobs.txt.logs")));
  EXPECT_TRUE(fs::is_empty(dir.file("out")));
}

TEST_F(BatchTest, AManifestThatCannotBeReadFailsWithItsReason) {
  // A missing file and a directory both fail with exit 1 and the system's reason, not with a usage
  // error.
  const std::pair<const char*, const char*> cases[] = {{"missing.txt", "No such file or directory"},
                                                       {"out", "Is a directory"}};
  for (const auto& [manifest, reason] : cases) {
    std::string error;
    EXPECT_EQ(batch(manifest, &error), 1) << manifest;
    EXPECT_EQ(error, std::string("kex batch: cannot read ") + manifest + ": " + reason + "\n");
  }
  // No logs folder is made when the manifest cannot be read.
  EXPECT_FALSE(fs::exists(dir.file("missing.txt.logs")));
  EXPECT_FALSE(fs::exists(dir.file("out.logs")));
}

TEST_F(BatchTest, ResumeSkipsOnlyTheJobsThatFinished) {
  std::string manifest;
  for (int k = 1; k <= 5; ++k)
    manifest += decimateJob("in1.wav", "out/" + std::to_string(k) + ".wav") + "\n";
  writeManifest(manifest + "info in2.wav\n");
  ASSERT_EQ(batch("jobs.txt"), 0);

  // 1 finished; 2 finished but its log is gone; 3 was cancelled; 4 never
  // finished its log; 5 lost its output; info names no output.
  const std::string firstLog = logText(1);
  fs::remove(dir.file("jobs.txt.logs/line-2.log"));
  // Replaces a log's last line, the exit line, with `end`.
  const auto rewriteLog = [&](int line, const std::string& end) {
    std::vector<std::string> lines = linesOf(logText(line));
    lines.pop_back();
    std::ofstream log(dir.file("jobs.txt.logs/line-" + std::to_string(line) + ".log"));
    for (const std::string& kept : lines) log << kept << "\n";
    log << end;
  };
  rewriteLog(3, "kex batch: exit 130\n");
  rewriteLog(4, "");
  fs::remove(dir.file("out/5.wav"));
  // Outputs are backdated by an hour so that any job resume reruns shows a different write time
  // from `old`.
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(1);
  for (int k = 1; k <= 4; ++k)
    fs::last_write_time(dir.file("out/" + std::to_string(k) + ".wav"), old);

  std::string error;
  EXPECT_EQ(batch("--resume jobs.txt", &error), 0);
  EXPECT_EQ(error, "kex batch: 6 jobs: 4 done, 2 skipped (outputs exist)\n");
  EXPECT_EQ(logText(1), firstLog);
  EXPECT_FALSE(hasLog(2));
  for (int k : {1, 2})
    EXPECT_EQ(fs::last_write_time(dir.file("out/" + std::to_string(k) + ".wav")), old);
  for (int k : {3, 4, 5}) {
    EXPECT_EQ(linesOf(logText(k)).back(), "kex batch: exit 0") << k;
    expectPlainRun("in1.wav", std::to_string(k) + ".wav");
  }
  for (int k : {3, 4})
    EXPECT_NE(fs::last_write_time(dir.file("out/" + std::to_string(k) + ".wav")), old);
  EXPECT_EQ(linesOf(logText(6)).back(), "kex batch: exit 0");
}

TEST_F(BatchTest, SlicesShareTheJobsOutEachRunByExactlyOne) {
  // Comments and blank lines count as lines, not as jobs.
  std::string manifest = "# sliced\n";
  const int jobs = 7;
  std::vector<int> lineOfJob;
  for (int k = 0; k < jobs; ++k) {
    manifest += decimateJob("in1.wav", "out/" + std::to_string(k) + ".wav") + "\n";
    lineOfJob.push_back(static_cast<int>(lineOfJob.size()) * 2 + 2);
    manifest += "\n";
  }
  writeManifest(manifest);
  const int slices = 3;
  for (int slice = 0; slice < slices; ++slice) {
    std::string error;
    const std::string logs = "logs" + std::to_string(slice);
    EXPECT_EQ(batch("--slice " + std::to_string(slice) + "/3 --logs " + logs + " jobs.txt", &error),
              0);
    // Jobs are dealt out by index, job k to slice k % 3, so slice s gets ceil((7 - s) / 3): 3 for
    // slice 0 (jobs 0, 3, 6) and 2 each for slices 1 and 2.
    const int mine = (jobs - slice + slices - 1) / slices;
    EXPECT_EQ(error,
              "kex batch: " + std::to_string(mine) + " jobs: " + std::to_string(mine) + " done\n");
  }
  for (int k = 0; k < jobs; ++k) {
    for (int slice = 0; slice < slices; ++slice) {
      // Each job's log appears in exactly one slice's folder, that of its own slice.
      EXPECT_EQ(hasLog(lineOfJob[k], "logs" + std::to_string(slice)), k % slices == slice)
          << "job " << k << " slice " << slice;
    }
    EXPECT_TRUE(fs::exists(dir.file("out/" + std::to_string(k) + ".wav"))) << k;
  }
  // Every line is still checked, the other slices' too.
  writeManifest(manifest + "frobnicate\n");
  // The bad line falls to slice 0 only as the eighth job, 7 % 3 = 1, so slice 0 failing with exit
  // 2 shows all lines are checked before any job runs.
  EXPECT_EQ(batch("--slice 0/3 --logs again jobs.txt"), 2);
  EXPECT_FALSE(fs::exists(dir.file("again")));
}

TEST_F(BatchTest, LogsAreReplacedOnARerunAndTheirFolderKept) {
  writeManifest(decimateJob("in1.wav", "out/a.wav") + "\n" + decimateJob("nope.wav", "out/b.wav") +
                "\n");
  const std::string logs = "deep/er/logs";
  // The nested --logs folder is created when missing.
  EXPECT_EQ(batch("--logs " + logs + " jobs.txt"), 1);
  // A foreign file left in the logs folder must survive the rerun.
  std::ofstream(dir.file(logs + "/note.txt")) << "kept";
  const std::string first = logText(1, logs), second = logText(2, logs);
  EXPECT_EQ(batch("--logs " + logs + " jobs.txt"), 1);
  EXPECT_EQ(logText(1, logs), first);
  EXPECT_EQ(logText(2, logs), second);
  EXPECT_EQ(slurp(dir.file(logs + "/note.txt")), "kept");
}

TEST_F(BatchTest, ManifestFromStandardInputLogsInTheCurrentFolder) {
  writeManifest(decimateJob("in1.wav", "out/a.wav") + "\n");
  std::string error;
  EXPECT_EQ(
      // Braced: runCommand's own </dev/null goes to the group, not to kex.
      runCommand("cd " + q(dir.path()) + " && { " + q(KEX_BINARY) + " batch - < jobs.txt; }",
                 &error),
      0);
  EXPECT_EQ(error, "kex batch: 1 job: 1 done\n");
  EXPECT_TRUE(hasLog(1, "kex-batch.logs"));
  expectPlainRun("in1.wav", "a.wav");
}

TEST_F(BatchTest, TemplateQuotesNamesSoThatEveryLineRunsBack) {
  fs::create_directory(dir.file("in"));
  // Each name holds something the manifest syntax or a shell would read specially: spaces, both
  // quotes, $, backslash, #, the {} placeholder and ;.
  const std::vector<std::string> names = {"plain",       "two words", "it's", "say \"hi\"", "$HOME",
                                          "back\\slash", "#hash",     "{}",   "semi;colon"};
  std::string files;
  for (const std::string& name : names) {
    // Built by appending: GCC 12 warns falsely (-Wrestrict) on "in/" + name + ".wav".
    std::string file = "in/";
    file.append(name).append(".wav");
    fs::copy_file(dir.file("in1.wav"), dir.file(file));
    // The files are copies of in1.wav, so every output can be checked against a plain run of
    // in1.wav.
    files.append(" ").append(q(file));
  }
  std::string manifest, error;
  // With --template, batch writes one manifest line per file to stdout and runs nothing; {name} is
  // the base name without its extension, as the expected first line shows.
  ASSERT_EQ(
      kexHere("batch --template 'decimate --input {} --bits 6 --output out/{name}-x.wav'" + files,
              &error, &manifest),
      0)
      << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(linesOf(manifest).size(), names.size());
  EXPECT_EQ(linesOf(manifest).front(),
            "decimate --input in/plain.wav --bits 6 --output out/plain-x.wav");
  // Running the printed manifest checks that each quoted name reads back as the same file.
  writeManifest(manifest);
  ASSERT_EQ(batch("jobs.txt", &error), 0) << error;
  for (const std::string& name : names) expectPlainRun("in1.wav", name + "-x.wav");
}

TEST_F(BatchTest, AnOutputFolderThatIsMissingIsMadeForTheJob) {
  writeManifest(decimateJob("in1.wav", "'out/new folder/deeper/a.wav'") + "\n" +
                decimateJob("in2.wav", "in1.wav/b.wav") + "\n");
  std::string error;
  EXPECT_EQ(batch("jobs.txt", &error), 1);
  EXPECT_TRUE(fs::is_regular_file(dir.file("out/new folder/deeper/a.wav")));
  // A folder that cannot be made (a file stands in its way) fails that job alone,
  // with the run's own message.
  EXPECT_NE(error.find("line 2 (exit 1): Failed to open"), std::string::npos) << error;
  EXPECT_TRUE(fs::is_regular_file(dir.file("in1.wav")));
}

TEST_F(BatchTest, TemplateFaultsAreToldOnceAndNothingPrinted) {
  struct Case {
    std::string templateText;
    std::string error;
  };
  // Cases: no placeholder at all; a bad value, reported against the first file; every file writing
  // one output, reported at the second file; an unclosed quote.
  const Case cases[] = {
      {"decimate --input in1.wav --output out/a.wav",
       "kex batch: --template names none of {}, {name} and {dir}\n"},
      {"decimate --input {} --bits 99 --output out/{name}.wav",
       "kex batch: --template: in1.wav: " +
           plainMessage("decimate --input in1.wav --bits 99 --output out/x.wav") + "\n"},
      {"decimate --input {} --output out/same.wav",
       "kex batch: --template: in2.wav: lines 1 and 2 both write out/same.wav\n"},
      {"decimate --input '{}", "kex batch: --template: unterminated ' quote\n"},
  };
  for (const Case& c : cases) {
    std::string error, output;
    // Each fault exits 2 with no manifest on stdout and one message followed by the usage hint.
    EXPECT_EQ(kexHere("batch --template " + q(c.templateText) + " in1.wav in2.wav in3.wav", &error,
                      &output),
              2);
    EXPECT_EQ(output, "");
    EXPECT_EQ(error, c.error + "Run 'kex batch --help' for usage.\n");
  }
}

// Jobs slow enough to be caught running: a fifth of a second of work each,
// longer where a test must catch them before they end.
class SlowBatchTest : public BatchTest {
 protected:
  // Length of slow.wav in seconds at 44100 Hz; StoppedBatchTest overrides it.
  virtual int soundSeconds() const { return 4; }
  void SetUp() override {
    BatchTest::SetUp();
    writeSound(dir.file("slow.wav"), 1, 44100, 16, noise(44100 * soundSeconds(), 7, 0.5f));
    std::string manifest;
    for (int k = 1; k <= kJobs; ++k) manifest += job(k) + "\n";
    writeManifest(manifest);
  }
  std::string job(int k) const {
    // Absolute paths, because Spawned starts kex in the test process's working folder rather than
    // in the fixture's folder.
    return "microscope --input " + q(dir.file("slow.wav")) +
           " --bands 16384 --overlap 256 --output " +
           q(dir.file("out/" + std::to_string(k) + ".wav"));
  }
  // Wraps `options` as `batch OPTIONS --logs DIR/logs DIR/jobs.txt`, with absolute paths for the
  // same reason as job.
  std::vector<std::string> batchArguments(std::vector<std::string> options) const {
    options.insert(options.begin(), "batch");
    options.push_back("--logs");
    options.push_back(dir.file("logs"));
    options.push_back(dir.file("jobs.txt"));
    return options;
  }
  // The most jobs seen at once while `batch` ran.
  static int mostAtOnce(Spawned& batch, int& exit) {
    // The watcher polls the batch's child count every 2 ms until wait returns; `most` is read only
    // after join, so the watcher's last write is visible.
    int most = 0;
    std::atomic<bool> done = false;
    std::thread watcher([&] {
      while (!done) {
        most = std::max(most, childrenOf(batch.pid()));
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      }
    });
    exit = batch.wait();
    done = true;
    watcher.join();
    return most;
  }
  // Number of manifest lines, each a microscope job on slow.wav writing out/k.wav.
  static constexpr int kJobs = 4;
};

// Jobs of a second or more each, so that a machine busy on every core still
// signals the batch while its first jobs run and before its last starts.
class StoppedBatchTest : public SlowBatchTest {
 protected:
  int soundSeconds() const override { return 24; }
};

TEST_F(StoppedBatchTest, AStopSignalEndsTheRunningJobsAndResumeFinishesTheRest) {
  Spawned batch({}, batchArguments({"--jobs", "2"}), dir.file("stderr"));
  ASSERT_GT(batch.pid(), 0);
  // Both first jobs are writing their outputs: their handlers are in place.
  const auto writing = [&](int k) {
    // Bytes in a job's output, by whatever name partOrOutputSize checks, show that job is writing.
    return partOrOutputSize(dir.file("out/" + std::to_string(k) + ".wav")) > 0;
  };
  // Waits at most 20000 tries of 0.5 ms, about 10 s, for both first jobs.
  for (int tries = 0; tries < 20000 && !(writing(1) && writing(2)); ++tries)
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  ::kill(batch.pid(), SIGTERM);
  // 143 is 128 + SIGTERM's 15, the form wait returns for a process ended by a signal.
  EXPECT_EQ(batch.wait(), 143);
  const std::vector<std::string> error = linesOf(slurp(dir.file("stderr")));
  ASSERT_FALSE(error.empty());
  EXPECT_NE(error.front().find(" not started"), std::string::npos) << slurp(dir.file("stderr"));
  ASSERT_EQ(error.back().rfind("  not started: lines ", 0), 0u) << slurp(dir.file("stderr"));
  EXPECT_EQ(error.back().find("lines 1"), std::string::npos);
  for (int line = 1; line <= 2; ++line) {
    const std::string end = linesOf(logText(line, "logs")).back();
    // A job whose run had just finished when the signal came ends by it: its
    // handlers are gone by then, and its output is already complete.
    EXPECT_TRUE(end == "kex batch: exit 143" || end == "kex batch: exit 0" ||
                end == "kex batch: signal SIGTERM")
        << end;
  }
  // The last job never started, so it has no log.
  EXPECT_FALSE(hasLog(kJobs, "logs"));

  std::string resumed;
  // --resume must rerun whatever the signal interrupted and finish the jobs never started.
  EXPECT_EQ(runCommand(q(KEX_BINARY) + " batch --resume --logs " + q(dir.file("logs")) + " " +
                           q(dir.file("jobs.txt")),
                       &resumed),
            0);
  for (int k = 1; k <= kJobs; ++k) {
    const std::string expectedFile = dir.file("expected/" + std::to_string(k) + ".wav");
    std::string plain = job(k) + " --threads 1";
    // The output path is the job's last word, so rfind finds it, and the plain run writes to
    // expected/ instead.
    plain.replace(plain.rfind(q(dir.file("out/" + std::to_string(k) + ".wav"))),
                  q(dir.file("out/" + std::to_string(k) + ".wav")).size(), q(expectedFile));
    ASSERT_EQ(runCommand(q(KEX_BINARY) + " " + plain), 0);
    EXPECT_TRUE(sameBytes(dir.file("out/" + std::to_string(k) + ".wav"), expectedFile)) << k;
  }
}

// taskset -c 0 pins the batch to one CPU; by default that allows one job at a time, and an
// explicit --jobs 2 runs two even so.
TEST_F(SlowBatchTest, OneCoreRunsOneJobAtATimeAndJobsTwoRunsTwo) {
  int exit = -1;
  Spawned oneCore({"taskset", "-c", "0"}, batchArguments({}), dir.file("stderr"));
  EXPECT_EQ(mostAtOnce(oneCore, exit), 1);
  EXPECT_EQ(exit, 0);
  Spawned twoJobs({"taskset", "-c", "0"}, batchArguments({"--jobs", "2"}), dir.file("stderr"));
  EXPECT_EQ(mostAtOnce(twoJobs, exit), 2);
  EXPECT_EQ(exit, 0);
}

}  // namespace
