#pragma once

#include <QString>
#include <QStringList>

// Renders the launcher and each dialog it offers (with the defaults of an empty
// settings store), the preferences, the about box, and the progress and
// playback windows into PNG files in `directory`. Needs a QApplication. Returns
// the files written; on failure, fills `error` and returns what was written so far.
QStringList writeScreenshots(const QString& directory, QString* error);
