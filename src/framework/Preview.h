#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/Progress.h"
#include "framework/RunOptions.h"

// The stretch of the reference input a preview runs on, in seconds from the
// file's start. Other streamed inputs are cut at the same times.
struct PreviewStretch {
  double start = 0.0;
  double seconds = 10.0;
};

inline constexpr double kPreviewSeconds = 10.0;

inline constexpr char kFailedToMakePreviewFolder[] = "Failed to create a preview folder in %s .";

// A private folder in the system's temporary directory (mode 0700) that holds
// one preview's files, removed with them when it goes.
class PreviewFolder {
 public:
  PreviewFolder();
  ~PreviewFolder();
  PreviewFolder(const PreviewFolder&) = delete;
  PreviewFolder& operator=(const PreviewFolder&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  // A WAV copy of `stretch` of `input` named `name` in the folder, at the
  // input's own rate, channels and depth (float stays float), so the effect's
  // depth rules and rate conversions hold as for the whole file. A stretch
  // past the end is cut at the end. Returns its path.
  std::string cut(const std::string& input, const PreviewStretch& stretch,
                  const std::string& name) const;

 private:
  std::string path_;
};

// A finished preview: the file to play and the folder it lives in.
struct Preview {
  std::shared_ptr<PreviewFolder> folder;
  std::string path;
  // The factor the raw result was scaled by (1 when the effect does not normalize).
  double gain = 1.0;
  bool cancelled = false;
};

// What a preview asks of the level: the factors a full run of the same
// settings reported (Progress::levelGain), in the order they came; empty when
// none is known.
struct PreviewRequest {
  PreviewStretch stretch;
  std::vector<double> knownGains;
};

// The options a preview's own run takes: no level target; a normalizing run's
// raw result written as floats, so the level is applied to the unquantized sound.
RunOptions previewRunOptions(const RunOptions& options, bool normalizing);

// The peak magnitude of every sample of a sound file.
double filePeak(const std::string& path);

// Scales `raw` by `gain` into a 32-bit float WAV at `output`. Returns false
// when cancelled.
bool scaleSoundFile(const std::string& raw, const std::string& output, double gain,
                    Progress& progress);

// The last step of a preview: a run that does not normalize plays its raw
// result; one that does is scaled by the product of the known gains, or else
// to the stretch's own peak (a silent stretch stays silent).
Preview finishPreview(std::shared_ptr<PreviewFolder> folder, const std::string& raw,
                      bool normalizing, const std::vector<double>& knownGains, bool cancelled,
                      Progress& progress);
