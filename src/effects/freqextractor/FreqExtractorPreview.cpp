/*
 * Runs the Frequency Extractor on a cut of the input inside a private PreviewFolder and hands only
 * the I/O output to finishPreview for leveling; the L/R output lands in the folder too but is
 * never played.
 */
#include "effects/freqextractor/FreqExtractorPreview.h"

#include <memory>
#include <utility>
#include <vector>

#include "framework/Normalizer.h"

Preview previewFreqExtractor(const FreqExtractorParams& params, const PreviewRequest& request,
                             Progress& progress) {
  auto folder = std::make_shared<PreviewFolder>();
  const bool normalize = params.options.target.any();
  FreqExtractorParams run = params;
  run.inputPath = folder->cut(params.inputPath, request.stretch, "input.wav");
  run.options = previewRunOptions(params.options, normalize);
  run.lrPath = folder->file("lr.wav");
  run.ioPath = folder->file("raw.wav");
  const bool cancelled = runFreqExtractor(run, progress);
  // A full run levels L/R first, then I/O: the I/O factor is the second.
  std::vector<double> gains;
  // Only a pair of known gains yields the I/O factor; any other count leaves the list empty.
  if (request.knownGains.size() == 2) gains.push_back(request.knownGains[1]);
  return finishPreview(std::move(folder), run.ioPath, normalize, gains, cancelled, progress);
}
