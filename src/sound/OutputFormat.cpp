/*
 * Maps output names to containers, picks KEX's own provenance record out of a file's tags, and
 * says which sample depths a container can hold.
 */
#include "sound/OutputFormat.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

std::optional<Container> containerForName(const std::string& name) {
  std::string extension = std::filesystem::path(name).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The extension keeps its dot and is lowercased, so "MIX.WAV" is WAV and "a.tar.gz" is tested as
  // ".gz".
  if (extension.empty() || extension == ".wav") return Container::Wav;
  if (extension == ".flac") return Container::Flac;
  if (extension == ".aif" || extension == ".aiff") return Container::Aiff;
  if (extension == ".caf") return Container::Caf;
  if (extension == ".w64") return Container::W64;
  return std::nullopt;
}

Provenance kexRecord(const std::string& software, const std::string& comment) {
  // rfind from position 0 tests only the prefix: "KEX 0.7.1" passes, "SoX" gives an empty record.
  if (software.rfind("KEX ", 0) != 0) return {};
  return {software, comment};
}

bool containerTakes(Container container, Depth depth) {
  // Specified passes here even for FLAC.
  if (container == Container::Flac) return depth != Depth::Pcm32 && depth != Depth::Float;
  return true;
}
