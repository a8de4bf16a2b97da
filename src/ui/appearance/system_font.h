#pragma once

// The system font that the restyled controls get: its family and a whole-number size, read once
// (ReadSystemFont, at the first use or explicitly); a change of the system font while the program
// runs is not followed. Main thread only.

#include <QString>

// Fills both values from the platform's general font. The desktop's general size here is what
// the original calls the small system size (a compact control font).
void ReadSystemFont();
const QString& SystemFontFamily();
// Point size rounded half to even.
int SystemFontSize();
