#pragma once

#include <optional>
#include <string>

// The container an output is written in, chosen by its name's extension.
enum class Container { Wav, Flac, Aiff, Caf, W64 };

// The sample format of an output. Specified keeps each effect's own rule (the
// input's depth, 16 bits after a normalization, …); the others override it.
enum class Depth { Specified, Pcm16, Pcm24, Pcm32, Float };

// What a run's output writer needs beyond channels and rate.
struct OutputFormat {
  Container container = Container::Wav;
  Depth depth = Depth::Specified;
};

// The extensions an output may have, as the usage error lists them.
inline constexpr char kKnownExtensions[] = ".wav, .flac, .aif, .aiff, .caf, .w64";

// The container an output's name asks for: its extension, case-insensitive;
// a name without one is WAV. Empty for an extension KEX does not write.
std::optional<Container> containerForName(const std::string& name);

// False where the container cannot hold the depth (FLAC: 16 or 24 bits only).
bool containerTakes(Container container, Depth depth);
