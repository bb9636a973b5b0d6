#pragma once

#include <QString>
#include <optional>
#include <span>

class QComboBox;
class QGridLayout;
class QHBoxLayout;
class QWidget;

// The three lists of the spectral effects' dialogs, each entry carrying its
// number as item data: the seven windows with their codes, # Bands 8 … 16384,
// Overlap 1 … 256.
void fillWindowList(QComboBox* list);
void fillBandsList(QComboBox* list);
void fillOverlapList(QComboBox* list);
// The named functions of the table in the order given, each with its code.
void fillFunctionList(QComboBox* list, std::span<const int> codes);

// The three lists with their labels ("# Bands:", " Window:", "Overlap:"), the
// labels made with `parent`. On one line, the window list taking the spare
// width; or in `grid`, bands and window on row 0 (the window over
// `windowColumns` columns), overlap on row 1, columns 0 to 3.
QHBoxLayout* spectralListsLine(QComboBox* bands, QComboBox* window, QComboBox* overlap,
                               QWidget* parent);
void addSpectralLists(QGridLayout* grid, QComboBox* bands, QComboBox* window, int windowColumns,
                      QComboBox* overlap, QWidget* parent);

// What a run takes from the lists; the first of window, bands and overlap that
// cannot be used names itself in `refusal` instead.
struct SpectralChoice {
  int windowCode = 0;
  int frameSize = 0;
  int overlap = 0;
};
inline constexpr char kChooseWindow[] = "Please choose a window from the Window list.";
inline constexpr char kChooseBands[] = "Please choose a number of bands from the # Bands list.";
// A window or a number of bands typed that is not in its list.
inline constexpr char kNoSuchWindow[] = "Please choose a window from the list.";
inline constexpr char kNoSuchBands[] = "Please choose a number of bands from the list.";
inline constexpr char kOverlapRange[] = "Please enter an integer between 1 and %1 for Overlap.";

// Window and bands: the item data of the first entry that begins with the
// text. Overlap: the text read as an integer (leading number, truncated),
// which must lie in 1 … `overlapMaximum`.
std::optional<SpectralChoice> takeSpectralChoice(const QComboBox* window, const QString& windowText,
                                                 const QComboBox* bands, const QString& bandsText,
                                                 const QString& overlapText, int overlapMaximum,
                                                 QString& refusal);
