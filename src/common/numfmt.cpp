/*
 * Formats with fixed decimals, then replaces the point with the locale's decimal separator.
 */
#include "common/numfmt.h"

#include <QLocale>

QString FormatFixed(double v, int decimals)
{
    QString text = QString::number(v, 'f', decimals);
    const QString point = QLocale().decimalPoint();
    if (point != QLatin1String("."))
        text.replace(QLatin1Char('.'), point);
    return text;
}
