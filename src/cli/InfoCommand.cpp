/*
 * Implements kex info: it parses the paths and the --json flag, opens each file with openSoundFile
 * and prints one text line or one JSON object per file. A file that cannot be opened is reported
 * on stderr and makes the status 1, but the remaining files are still described. Under an active
 * CommandCheck the run stops once the inputs are recorded, and no file is opened.
 */
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/BaseError.h"
#include "cli/Commands.h"
#include "commandline/CommandLine.h"
#include "sound/SndFile.h"
#include "sound/WavFile.h"

namespace {

// A JSON string literal for arbitrary bytes. Valid UTF-8 passes through;
// a byte that is not part of a valid sequence becomes U+FFFD, so the line
// is always valid JSON even for a path that is not UTF-8.
std::string jsonString(const std::string& text) {
  std::string out = "\"";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char c = bytes[i];
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      switch (c) {
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          out += formatText("\\u%04x", static_cast<unsigned>(c));
      }
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {
      // Length and smallest code point of the sequence this lead byte starts.
      size_t length = 0;
      uint32_t code = 0;
      uint32_t least = 0;
      // Lead bytes 0x80 to 0xC1 and 0xF5 to 0xFF leave length at 0 and so are always invalid,
      // because 0xC0 and 0xC1 could only start overlong two-byte forms.
      if (c >= 0xC2 && c <= 0xDF) {
        length = 2, code = c & 0x1F, least = 0x80;
      } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, code = c & 0x0F, least = 0x800;
      } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, code = c & 0x07, least = 0x10000;
      }
      // The whole sequence must fit in the text; a sequence cut short at the end fails here.
      bool valid = length != 0 && i + length <= size;
      for (size_t k = 1; valid && k < length; ++k) {
        valid = (bytes[i + k] & 0xC0) == 0x80;
        code = code << 6 | (bytes[i + k] & 0x3F);
      }
      // Rejects overlong forms, code points above U+10FFFF and UTF-16 surrogates; E0 80 80, for
      // example, decodes to 0, which is below the least value of 0x800.
      valid = valid && code >= least && code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF);
      if (valid) {
        out.append(text, i, length);
        i += length;
      } else {
        // Only the lead byte is consumed, so the bytes after it are read again on their own, and
        // each stray continuation byte becomes its own U+FFFD.
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  out += '"';
  return out;
}

bool isFloat(const SoundFile& sound) {
  return sound.formatTag == WavFile::kFormatFloat;
}

void printJson(const std::string& path, const SoundFile& sound) {
  // The record's fields only where the file has them: other files print as before.
  std::string record;
  if (!sound.provenance.software.empty())
    record += ", \"software\": " + jsonString(sound.provenance.software);
  if (!sound.provenance.command.empty())
    record += ", \"command\": " + jsonString(sound.provenance.command);
  // frameCount is cast to long long to match %lld; the provenance fields go after format.
  std::printf(
      "{\"path\": %s, \"channels\": %d, \"bits\": %d, \"rate\": %d, \"frames\": %lld, "
      "\"format\": \"%s\"%s}\n",
      jsonString(path).c_str(), sound.channels, sound.bitsPerSample, sound.sampleRate,
      static_cast<long long>(sound.frameCount), isFloat(sound) ? "float" : "pcm", record.c_str());
}

void printText(const std::string& path, const SoundFile& sound) {
  const double seconds = static_cast<double>(sound.frameCount) / sound.sampleRate;
  std::printf("%s: %s, %d-bit %s, %d Hz, %lld frames, %.3f s\n", path.c_str(),
              sound.channels == 1 ? "mono" : "stereo", sound.bitsPerSample,
              isFloat(sound) ? "float" : "integer", sound.sampleRate,
              static_cast<long long>(sound.frameCount), seconds);
  if (!sound.provenance.software.empty())
    std::printf("  software: %s\n", sound.provenance.software.c_str());
  if (!sound.provenance.command.empty())
    std::printf("  command: %s\n", sound.provenance.command.c_str());
}

int runInfo(int argc, char** argv) {
  CLI::App app("Describe WAV files: channels, bits, rate, frames, duration.", "kex info");
  bool json = false;
  std::vector<std::string> paths;
  app.add_flag("--json", json, "one JSON object per file, one per line");
  app.add_option("FILE", paths, "WAV files to describe")->required();
  // A non-negative value means help was shown or a usage error was reported; that status is
  // returned as it is.
  const int parsed = parseCommandLine(app, argc, argv);
  if (parsed >= 0) return parsed;
  if (CommandCheck* check = CommandCheck::active()) {
    check->reachedRun = true;
    check->inputs = paths;
    return kExitDone;
  }

  int status = kExitDone;
  for (const std::string& path : paths) {
    try {
      // Any container KEX reads; lossy ones describe themselves as 32-bit float.
      const std::unique_ptr<SoundFile> sound = openSoundFile(path);
      if (json) {
        printJson(path, *sound);
      } else {
        printText(path, *sound);
      }
    } catch (const BaseError& error) {
      // Flushes stdout first, so on a shared terminal the error appears after the lines already
      // printed for earlier files.
      std::fflush(stdout);
      std::fprintf(stderr, "%s\n", error.what());
      status = kExitFailed;
    }
  }
  return status;
}

}  // namespace

// The command's name, its one-line listing text and the function run for it.
const Command kInfoCommand = {"info", "describe WAV files (channels, bits, rate, frames, duration)",
                              runInfo};
