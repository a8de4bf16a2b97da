#pragma once

// $AARRGGBB to QColor for the native controls. Stand-in until the appearance helpers' own
// conversion is available here; then this header goes and its callers use that one.

#include "ui/alpha_color.h"

#include <QColor>

inline QColor ControlsArgbToQColor(TAlphaColor c) { return QColor(RedOf(c), GreenOf(c), BlueOf(c), AlphaOf(c)); }
