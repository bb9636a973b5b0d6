/*
 * Checks that kex prints its project version and that the help mentions --version. It then runs
 * cmake --install into a prefix inside a temporary directory and checks the installed binary. When
 * KEX_WITH_DESKTOP is set, it also checks that the desktop entry and SVG icon exist with the
 * expected lines. When it is not set, it checks that neither file is installed.
 */
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "CommandTesting.h"

namespace {

std::string readText(const std::string& path) {
  std::ifstream in(path);
  // Reads the whole file into one string. A missing file yields an empty string, so the later find
  // checks fail instead of throwing.
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Version, PrintsTheProjectsVersionAndTheHelpListsIt) {
  std::string output, error;
  EXPECT_EQ(runCommand(shellQuote(KEX_BINARY) + " --version", &error, &output), 0);
  EXPECT_EQ(output, std::string("kex ") + KEX_PROJECT_VERSION + "\n");
  EXPECT_EQ(error, "");
  EXPECT_EQ(runCommand(shellQuote(KEX_BINARY) + " --help", &error, &output), 0);
  EXPECT_NE(output.find("kex --version"), std::string::npos) << output;
}

// `cmake --install` into a prefix of the test's own: kex in bin, and with the
// desktop its launcher entry and icon, which name it.
TEST(Install, PutsKexAndItsDesktopEntryUnderThePrefix) {
  TempDir dir;
  const std::string prefix = dir.file("prefix");
  std::string error;
  ASSERT_EQ(
      runCommand("cmake --install " + shellQuote(KEX_BUILD_DIR) + " --prefix " + shellQuote(prefix),
                 &error),
      0)
      << error;

  const std::string kex = prefix + "/bin/kex";
  struct stat info {};
  ASSERT_EQ(::stat(kex.c_str(), &info), 0);
  // S_IXUSR is the owner's execute permission bit.
  EXPECT_NE(info.st_mode & S_IXUSR, 0u) << "executable";
  std::string output;
  EXPECT_EQ(runCommand(shellQuote(kex) + " --version", &error, &output), 0) << error;
  EXPECT_EQ(output, std::string("kex ") + KEX_PROJECT_VERSION + "\n");

  const std::string entry = prefix + "/share/applications/kex.desktop";
  const std::string icon = prefix + "/share/icons/hicolor/scalable/apps/kex.svg";
  // Without desktop support, neither file may exist, and the content checks are skipped.
  if (!KEX_WITH_DESKTOP) {
    EXPECT_FALSE(std::filesystem::exists(entry));
    EXPECT_FALSE(std::filesystem::exists(icon));
    return;
  }
  const std::string text = readText(entry);
  // rfind starting at position 0 can only match at the very start, so this requires the file to
  // begin with the group header.
  EXPECT_EQ(text.rfind("[Desktop Entry]\n", 0), 0u) << text;
  // Each key is wrapped in newlines so that it must appear as a whole line, not as part of a
  // longer value.
  for (const char* line : {"\nType=Application\n", "\nName=KEX\n", "\nExec=kex\n", "\nIcon=kex\n",
                           "\nCategories=AudioVideo;Audio;\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  const std::string svg = readText(icon);
  EXPECT_NE(svg.find("<svg"), std::string::npos);
  EXPECT_NE(svg.find("</svg>"), std::string::npos);
}

}  // namespace
