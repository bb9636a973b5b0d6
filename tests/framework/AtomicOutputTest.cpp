/*
 * Checks that AtomicOutput writes a regular-file target through a hidden part file in the target's
 * real folder, and that only commit renames that file over the name, keeping a replaced file's
 * mode or giving a new one the umask's. Destroying, abandoning or failing leaves the name's old
 * bytes and no part file. writeOutputs commits every output when its callback returns true, and
 * rewrites part-file paths in an error back to the outputs' names. Symbolic links are followed to
 * the file they lead to, while a fifo, a device, a folder and the empty path are written directly.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "TempDir.h"
#include "WavBuilder.h"
#include "base/BaseError.h"
#include "framework/AtomicOutput.h"

namespace {

namespace fs = std::filesystem;

// The stream is a temporary that truncates any existing file and closes at the end of the
// statement, so the bytes are on disk before the next check.
void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The 07777 mask keeps the setuid, setgid and sticky bits with the permissions; a failed stat
// gives ~0u, which matches no expected mode.
unsigned modeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : ~0u;
}

// The names in a folder, hidden ones included.
std::set<std::string> namesIn(const std::string& folder) {
  // A set makes comparisons ignore directory order, and a leftover dot-named part file shows up as
  // an extra name.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// While it lives, the process's umask is `mask`.
class Umask {
 public:
  // ::umask returns the mask it replaces, which the destructor puts back so that later cases and
  // tests see the original.
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }

 private:
  mode_t saved_;
};

class AtomicOutputTest : public ::testing::Test {
 protected:
  TempDir dir;
  std::string name = dir.file("out.wav");
};

TEST_F(AtomicOutputTest, TheRunWritesAHiddenPartFileThatTakesTheNamesPlaceOnCommit) {
  struct Case {
    const char* label;
    bool existing;
    unsigned existingMode;
    mode_t umask;
    // A new file gets 0666 less the umask: 022 gives 0644 and 002 gives 0664. A replaced file
    // keeps its mode whatever the umask, so 077 does not turn 0604 into 0600.
    unsigned finishedMode;  // a plain create's, or the replaced file's
  };
  const Case cases[] = {{"new, umask 022", false, 0, 022, 0644},
                        {"new, umask 002", false, 0, 002, 0664},
                        {"replacing 0640", true, 0640, 022, 0640},
                        {"replacing 0604", true, 0604, 077, 0604}};
  for (const Case& c : cases) {
    // Removes the previous case's committed file, so each case starts either new or with freshly
    // written old bytes.
    fs::remove(name);
    if (c.existing) {
      writeText(name, "what was there");
      fs::permissions(name, static_cast<fs::perms>(c.existingMode));
    }
    // Declared before the output, so the mask is in force for the output's whole life and is
    // restored only after the output is destroyed.
    const Umask mask(c.umask);
    AtomicOutput output(name);
    const fs::path part(output.path());
    EXPECT_EQ(part.parent_path(), fs::path(dir.path())) << c.label;
    // An rfind at position 0 is a starts-with test: the part file's name begins with a dot and the
    // output's own file name.
    EXPECT_EQ(part.filename().string().rfind(".out.wav.kex-", 0), 0u) << c.label;
    // The same length as the pattern means exactly six characters follow the prefix.
    EXPECT_EQ(part.filename().string().size(), std::string(".out.wav.kex-XXXXXX").size())
        << c.label;
    // A regular or not-yet-existing path goes through a part file, not a direct write.
    EXPECT_FALSE(output.direct()) << c.label;
    writeText(output.path(), "the new sound");
    // Until the commit NAME is as it was.
    EXPECT_EQ(fs::exists(name), c.existing) << c.label;
    if (c.existing) {
      EXPECT_EQ(fileBytes(name), "what was there") << c.label;
    }

    // After the commit the part file's name is gone, which the namesIn check below confirms.
    output.commit();
    EXPECT_EQ(fileBytes(name), "the new sound") << c.label;
    EXPECT_EQ(modeOf(name), c.finishedMode) << c.label;
    EXPECT_EQ(namesIn(dir.path()), std::set<std::string>{"out.wav"}) << c.label;
  }
}

// Each way runs once over an existing name and once over a new one; "abandoned, then committed"
// shows that a commit after abandon does nothing.
TEST_F(AtomicOutputTest, EveryOtherWayOutLeavesTheNameByteForByteAndNoPartFile) {
  for (const bool existing : {true, false}) {
    for (const char* way : {"destroyed", "abandoned", "abandoned, then committed", "failed"}) {
      const std::string label = std::string(way) + (existing ? ", existing" : ", new");
      fs::remove(name);
      if (existing) writeText(name, "what was there");
      try {
        AtomicOutput output(name);
        writeText(output.path(), "half a sound");
        const std::string what = way;
        // The prefix test matches both abandoning ways.
        if (what.rfind("abandoned", 0) == 0) output.abandon();
        if (what == "abandoned, then committed") output.commit();
        if (what == "failed") {
          // The thrown message names the part file, so the catch below proves writeOutputs
          // rewrites it to the output's name.
          writeOutputs({&output}, [&]() -> bool {
            throw BaseError("Failed to write to %s .", output.path());
          });
        }
      } catch (const BaseError& error) {
        // The message names the output, never its part file.
        EXPECT_EQ(std::string(error.what()), "Failed to write to " + name + " .") << label;
      }
      // Checked after the try, so the output's destructor has already run in every way.
      EXPECT_EQ(namesIn(dir.path()),
                existing ? std::set<std::string>{"out.wav"} : std::set<std::string>{})
          << label;
      if (existing) {
        EXPECT_EQ(fileBytes(name), "what was there") << label;
      }
    }
  }
}

TEST_F(AtomicOutputTest, ACancelledRunIsCommittedLikeAFinishedOne) {
  const std::string other = dir.file("io.wav");
  writeText(name, "old");
  AtomicOutput first(name);
  AtomicOutput second(other);
  // Returning true reports a cancel; both outputs are still committed over their names.
  const bool cancelled = writeOutputs({&first, &second}, [&] {
    writeText(first.path(), "shorter");
    writeText(second.path(), "also shorter");
    return true;
  });
  EXPECT_TRUE(cancelled);
  EXPECT_EQ(fileBytes(name), "shorter");
  EXPECT_EQ(fileBytes(other), "also shorter");
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"io.wav", "out.wav"}));
}

TEST_F(AtomicOutputTest, AFailureNamesEveryOutputItsMessageMentions) {
  try {
    AtomicOutput first(name);
    AtomicOutput second(dir.file("io.wav"));
    writeOutputs({&first, &second}, [&]() -> bool {
      // The first part path appears twice, and each occurrence must become its own output's name.
      throw BaseError(first.path() + " and " + second.path() + " and " + first.path());
    });
    ADD_FAILURE() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()), name + " and " + dir.file("io.wav") + " and " + name);
  }
  // Neither name existed before, and both part files are gone after the failure.
  EXPECT_TRUE(namesIn(dir.path()).empty());
}

// The link stays as it was; the file it leads to is replaced, through its own
// folder's part file, with its own mode.
TEST_F(AtomicOutputTest, ASymbolicLinkStaysALinkAndTheFileItLeadsToIsReplaced) {
  // Separate folders show whether the part file was made beside the link or beside the file it
  // leads to.
  fs::create_directory(dir.file("links"));
  fs::create_directory(dir.file("sounds"));
  const std::string target = dir.file("sounds/real.wav");
  struct Case {
    const char* label;
    std::string link;  // what links/out.wav holds
    std::string via;   // a second link on the way, when not empty
    bool targetExists;
  };
  // A relative link is resolved from links/; in the second-link case links/out.wav leads to
  // sounds/via.wav, which leads to real.wav.
  const Case cases[] = {{"absolute", target, "", true},
                        {"relative", "../sounds/real.wav", "", true},
                        {"through a second link", "../sounds/via.wav", "real.wav", true},
                        {"dangling", target, "", false}};
  const std::string link = dir.file("links/out.wav");
  for (const Case& c : cases) {
    // Clears the previous case; fs::remove on a link removes the link itself, not its target.
    fs::remove(link);
    fs::remove(target);
    fs::remove(dir.file("sounds/via.wav"));
    if (c.targetExists) {
      writeText(target, "old");
      fs::permissions(target, static_cast<fs::perms>(0640));
    }
    fs::create_symlink(c.link, link);
    if (!c.via.empty()) fs::create_symlink(c.via, dir.file("sounds/via.wav"));

    AtomicOutput output(link);
    // The part file must sit in the final target's folder, so that the rename replaces the target
    // and leaves the link alone.
    EXPECT_TRUE(fs::equivalent(fs::path(output.path()).parent_path(), dir.file("sounds")))
        << c.label << ": " << output.path();
    writeText(output.path(), "new");
    output.commit();
    EXPECT_TRUE(fs::is_symlink(link)) << c.label;
    // The link keeps its stored text, so a relative link stays relative.
    EXPECT_EQ(fs::read_symlink(link), fs::path(c.link)) << c.label;
    EXPECT_EQ(fileBytes(target), "new") << c.label;
    if (c.targetExists) {
      // Only a target that existed keeps 0640; the dangling case creates a new file, whose mode is
      // not checked.
      EXPECT_EQ(modeOf(target), 0640u) << c.label;
    }
    EXPECT_EQ(namesIn(dir.file("links")), std::set<std::string>{"out.wav"}) << c.label;
    std::set<std::string> sounds = {"real.wav"};
    if (!c.via.empty()) sounds.insert("via.wav");
    EXPECT_EQ(namesIn(dir.file("sounds")), sounds) << c.label;
  }
}

TEST_F(AtomicOutputTest, WhatIsNotARegularFileIsWrittenDirectly) {
  const std::string fifo = dir.file("pipe");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directory(dir.file("folder"));
  // The empty string is also taken as a direct path.
  for (const std::string& path :
       {fifo, std::string("/dev/null"), dir.file("folder"), std::string()}) {
    AtomicOutput output(path);
    EXPECT_TRUE(output.direct()) << path;
    // A direct output hands back the name unchanged, and its commit leaves the fifo, device and
    // folder as they were.
    EXPECT_EQ(output.path(), path);
    output.commit();
  }
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  EXPECT_EQ(namesIn(dir.path()), (std::set<std::string>{"folder", "pipe"}));
  EXPECT_TRUE(fs::is_empty(dir.file("folder")));
}

// The constructor itself throws, naming the output path and the system's reason, not any part
// file.
TEST_F(AtomicOutputTest, AnOutputWhoseFolderIsMissingIsRefusedByItsName) {
  const std::string missing = dir.file("missing/out.wav");
  try {
    AtomicOutput output(missing);
    ADD_FAILURE() << "no error";
  } catch (const BaseError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Failed to open " + missing + " . (No such file or directory)");
  }
}

}  // namespace
