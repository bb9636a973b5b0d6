/*
 * Fills and lays out the window, bands and overlap lists of the spectral dialogs, and turns what
 * is typed or chosen in them into one SpectralChoice. Each list entry keeps its number as item
 * data, so takeSpectralChoice reads the code from the matched entry rather than parsing its label.
 * The two layout helpers only place widgets that the caller has already made and filled.
 */
#include "ui/SpectralLists.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>

#include "base/ParameterSchema.h"
#include "dsp/FunctionTable.h"
#include "ui/ControlExchange.h"

namespace {

QLabel* label(const char* text, QWidget* parent) {
  return new QLabel(QString::fromLatin1(text), parent);
}

}  // namespace

// Clears first, so that filling the same list again replaces its entries instead of adding to
// them.
void fillFunctionList(QComboBox* list, std::span<const int> codes) {
  list->clear();
  for (int code : codes) {
    const std::string_view name = functionName(code);
    list->addItem(QString::fromLatin1(name.data(), static_cast<qsizetype>(name.size())), code);
  }
}

void fillWindowList(QComboBox* list) {
  fillFunctionList(list, kWindowListOrder);
}

void fillBandsList(QComboBox* list) {
  list->clear();
  // Doubling from 8 gives twelve entries, 8, 16, 32 up to 16384.
  for (int bands = 8; bands <= 16384; bands *= 2) list->addItem(QString::number(bands), bands);
}

void fillOverlapList(QComboBox* list) {
  // Doubling from 1 gives nine entries, 1, 2, 4 up to 256.
  list->clear();
  for (int overlap = 1; overlap <= 256; overlap *= 2)
    list->addItem(QString::number(overlap), overlap);
}

QHBoxLayout* spectralListsLine(QComboBox* bands, QComboBox* window, QComboBox* overlap,
                               QWidget* parent) {
  auto* line = new QHBoxLayout;
  line->addWidget(label("# Bands:", parent));
  line->addWidget(bands);
  line->addSpacing(6);
  line->addWidget(label(" Window:", parent));
  line->addWidget(window, 1);
  line->addSpacing(6);
  line->addWidget(label("Overlap:", parent));
  line->addWidget(overlap);
  return line;
}

void addSpectralLists(QGridLayout* grid, QComboBox* bands, QComboBox* window, int windowColumns,
                      QComboBox* overlap, QWidget* parent) {
  grid->addWidget(label("# Bands:", parent), 0, 0);
  grid->addWidget(bands, 0, 1);
  grid->addWidget(label(" Window:", parent), 0, 2, Qt::AlignRight);
  grid->addWidget(window, 0, 3, 1, windowColumns);
  grid->addWidget(label("Overlap:", parent), 1, 0);
  grid->addWidget(overlap, 1, 1);
}

std::optional<SpectralChoice> takeSpectralChoice(const QComboBox* window, const QString& windowText,
                                                 const QComboBox* bands, const QString& bandsText,
                                                 const QString& overlapText, int overlapMaximum,
                                                 QString& refusal) {
  // A negative index means that no entry matches the text.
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
  // The negated test also refuses NaN. The upper bound lets fractions of the maximum through, so
  // with a maximum of 256, "256.9" becomes 256 while "257" is refused.
  if (!(overlap >= 1.0 && overlap < static_cast<double>(overlapMaximum) + 1.0)) {
    refusal = QString::fromLatin1(kOverlapRange).arg(overlapMaximum);
    return std::nullopt;
  }
  return SpectralChoice{window->itemData(windowIndex).toInt(), bands->itemData(bandsIndex).toInt(),
                        static_cast<int>(overlap)};
}
