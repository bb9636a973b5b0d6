#pragma once

#include <QIcon>
#include <QPixmap>

// The application's pictures, drawn here rather than loaded, at every size a
// button or a window asks for.
QIcon applicationIcon();  // a waveform in a rounded square
QIcon playIcon();         // a triangle pointing right
QIcon preferencesIcon();  // three sliders
QIcon aboutIcon();        // an "i" in a circle
// The three small pictures across the top of the about box: 0 a speaker, 1 a
// waveform, 2 a spectrum.
QPixmap aboutBadge(int which, int size);
