/*
 * Caches the platform's general font family and a whole point size in one function-local state.
 * ReadSystemFont fills it on the first query, or earlier when called directly, and each later call
 * overwrites both values.
 */
#include "ui/appearance/system_font.h"

#include <QFontDatabase>
#include <QFontInfo>

#include <cmath>

namespace {

struct TSystemFontState {
  bool Read = false;
  QString Family;
  int Size = 0;
};

TSystemFontState& State() {
  static TSystemFontState state;
  return state;
}

const TSystemFontState& ReadOnce() {
  if (!State().Read) ReadSystemFont();
  return State();
}

}  // namespace

void ReadSystemFont() {
  const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
  TSystemFontState& s = State();
  s.Family = font.family();
  double points = font.pointSizeF();
  // A font set in pixels reports no point size, so the size is taken from the font that is
  // actually resolved.
  if (points <= 0) points = QFontInfo(font).pointSizeF();
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  s.Size = static_cast<int>(std::nearbyint(points));
  s.Read = true;
}

const QString& SystemFontFamily() { return ReadOnce().Family; }

int SystemFontSize() { return ReadOnce().Size; }
