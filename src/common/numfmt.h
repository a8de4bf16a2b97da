#pragma once

// Numbers for log lines and result texts: fixed decimals, the user's decimal separator
// (QLocale()), no group separators, ASCII digits.

#include <QString>

QString FormatFixed(double v, int decimals);

inline QString F1(double v)
{
    return FormatFixed(v, 1);
}

inline QString F2(double v)
{
    return FormatFixed(v, 2);
}
