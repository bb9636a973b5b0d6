#include <string>

#include "CommandTesting.h"

namespace {

// Built without the desktop, the commands that need it say so instead of
// being unknown, and are not listed.
TEST(NoDesktop, PlayAndPlotSayTheyNeedTheDesktopBuild) {
  for (const std::string command : {"play", "plot"}) {
    std::string error, output;
    EXPECT_EQ(runCommand(shellQuote(KEX_BINARY) + " " + command + " x.wav", &error, &output), 1);
    EXPECT_EQ(error,
              "kex " + command + ": needs the desktop build of kex (built with KEX_GUI=ON)\n");
    EXPECT_EQ(output, "");
  }
  std::string usage;
  EXPECT_EQ(runCommand(shellQuote(KEX_BINARY) + " --help", nullptr, &usage), 0);
  EXPECT_EQ(usage.find("  play "), std::string::npos) << usage;
  EXPECT_EQ(usage.find("  plot "), std::string::npos) << usage;
}

}  // namespace
