#pragma once

#include <optional>
#include <string>

// The container an output is written in, chosen by its name's extension.
enum class Container { Wav, Flac, Aiff, Caf, W64 };

// The sample format of an output. Specified keeps each effect's own rule (the
// input's depth, 16 bits after a normalization, …); the others override it.
enum class Depth { Specified, Pcm16, Pcm24, Pcm32, Float };

// How an output was made: the program and version ("KEX 0.7.1") and the
// equivalent command line, quoted as a shell reads it. Both empty for temp and
// intermediate files, which carry none.
struct Provenance {
  std::string software;
  std::string command;

  bool empty() const { return software.empty() && command.empty(); }
};

// The record in a file's software and comment tags when KEX wrote them (the
// software starts "KEX "); empty for any other program's tags, such as sox's
// "Processed by SoX" comment, which are no record.
Provenance kexRecord(const std::string& software, const std::string& comment);

// What a run's output writer needs beyond channels and rate.
struct OutputFormat {
  Container container = Container::Wav;
  Depth depth = Depth::Specified;
  // Written into the file's text tags (WAV: LIST/INFO ISFT and ICMT).
  Provenance provenance = {};
};

// The extensions an output may have, as the usage error lists them.
inline constexpr char kKnownExtensions[] = ".wav, .flac, .aif, .aiff, .caf, .w64";

// The container an output's name asks for: its extension, case-insensitive;
// a name without one is WAV. Empty for an extension KEX does not write.
std::optional<Container> containerForName(const std::string& name);

// False where the container cannot hold the depth (FLAC: 16 or 24 bits only).
bool containerTakes(Container container, Depth depth);
