/*
 * Fills the window, band-count and overlap combo boxes, and turns what the user typed or picked
 * back into a SpectralChoice. Window and band entries carry their code or count as item data,
 * which takeSpectralChoice reads once the typed text has matched an entry by prefix. The first
 * failing field writes its message into refusal and returns empty.
 */
#include "framework/ui/SpectralLists.h"

#include <QComboBox>

#include "dsp/FunctionTable.h"
#include "framework/ParameterSchema.h"
#include "framework/ui/ControlExchange.h"

void fillWindowList(QComboBox* list) {
  list->clear();
  for (int code : kWindowListOrder) {
    const std::string_view name = functionName(code);
    list->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), code);
  }
}

void fillBandsList(QComboBox* list) {
  list->clear();
  // Powers of two from 8 to 16384: twelve entries.
  for (int bands = 8; bands <= 16384; bands *= 2) list->addItem(QString::number(bands), bands);
}

void fillOverlapList(QComboBox* list) {
  list->clear();
  // Powers of two from 1 to 256, though takeSpectralChoice accepts any whole overlap up to its
  // maximum, not only these.
  for (int overlap = 1; overlap <= 256; overlap *= 2)
    list->addItem(QString::number(overlap), overlap);
}

std::optional<SpectralChoice> takeSpectralChoice(const QComboBox* window, const QString& windowText,
                                                 const QComboBox* bands, const QString& bandsText,
                                                 const QString& overlapText, int overlapMaximum,
                                                 QString& refusal) {
  const int windowIndex = findEntryByPrefix(window, windowText);
  if (windowIndex < 0) {
    refusal = QString::fromLatin1(kChooseWindow);
    return std::nullopt;
  }
  const int bandsIndex = findEntryByPrefix(bands, bandsText);
  if (bandsIndex < 0) {
    refusal = QString::fromLatin1(kChooseBands);
    return std::nullopt;
  }
  // Compared as a double first: "1e12" must not wrap into range.
  const double overlap = textToNumber(overlapText.trimmed().toStdString());
  // Written as a negation so that a NaN also fails; with a maximum of 64, 64.9 passes and 65
  // fails.
  if (!(overlap >= 1.0 && overlap < static_cast<double>(overlapMaximum) + 1.0)) {
    refusal = QString::fromLatin1(kOverlapRange).arg(overlapMaximum);
    return std::nullopt;
  }
  // The cast truncates, so an overlap typed as "3.7" gives 3.
  return SpectralChoice{window->itemData(windowIndex).toInt(), bands->itemData(bandsIndex).toInt(),
                        static_cast<int>(overlap)};
}
