/*
 * Colour arithmetic on ARGB values: RGB distance, the nearest accent reference, the colour that
 * shows as a target when painted translucently over a background, and brightening.
 * SelectionFillColor applies the translucent case to the application palette's text and selection
 * backgrounds.
 */
#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"

#include <algorithm>
#include <cmath>

long double TUIHelper::ColorDistance(TAlphaColor A, TAlphaColor B) {
  const long dr = long(RedOf(A)) - long(RedOf(B));
  const long dg = long(GreenOf(A)) - long(GreenOf(B));
  const long db = long(BlueOf(A)) - long(BlueOf(B));
  return std::sqrt(static_cast<long double>(dr * dr + dg * dg + db * db));
}

TAccentColor TUIHelper::NearestAccentColor(TAlphaColor color) {
  // This starts above any possible distance (at most about 441.7, that is sqrt(3·255²)), so the
  // first reference always wins the first comparison.
  long double best = 4294967295.0L;
  int bestIndex = 0;
  for (int i = 0; i < int(kAccentReferenceColors.size()); ++i) {
    const long double d = ColorDistance(kAccentReferenceColors[size_t(i)], color);
    if (best > d) {  // only a strictly nearer reference replaces: ties keep the lower ordinal
      best = d;
      bestIndex = i;
    }
  }
  return static_cast<TAccentColor>(bestIndex);
}

// Inverts blending. Painting C at Opacity over A shows A + (C − A)·Opacity, so C = A + (B −
// A)/Opacity, truncated and clamped to 0..255. Example: A=255, B=200, Opacity 0.5 gives 145. A
// zero, negative, NaN or infinite opacity gives B clamped.
int TUIHelper::TranslucentChannel(float A, float B, float Opacity) {
  if (!(Opacity > 0.0f) || !std::isfinite(Opacity)) return std::clamp(int(B), 0, 255);
  const long double v = static_cast<long double>(A) + (static_cast<long double>(B) - A) / Opacity;
  if (!std::isfinite(v)) return std::clamp(int(B), 0, 255);
  return static_cast<int>(std::clamp(std::trunc(v), 0.0L, 255.0L));
}

TAlphaColor TUIHelper::TranslucentEquivalent(TAlphaColor Background, TAlphaColor Target, int Alpha) {
  const auto alpha = static_cast<std::uint8_t>(std::clamp(Alpha, 0, 255));
  if (alpha == 0) return MakeAlphaColor(0, RedOf(Target), GreenOf(Target), BlueOf(Target));
  const float opacity = float(alpha) / 255.0f;
  const auto channel = [&](std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>(TranslucentChannel(float(a), float(b), opacity));
  };
  return MakeAlphaColor(alpha, channel(RedOf(Background), RedOf(Target)),
                        channel(GreenOf(Background), GreenOf(Target)),
                        channel(BlueOf(Background), BlueOf(Target)));
}

TAlphaColor TUIHelper::SelectionFillColor() {
  return TranslucentEquivalent(SystemColor(TSystemColor::TextBackground),
                               SystemColor(TSystemColor::SelectedTextBackground), 127);
}

// AAmount is added to each RGB channel with clamping; a negative amount darkens, and alpha is
// kept. Example: 250 + 10 gives 255.
TAlphaColor TUIHelper::Lighten(TAlphaColor ASource, int AAmount) {
  const auto shift = [AAmount](std::uint8_t c) {
    return static_cast<std::uint8_t>(std::clamp(long(c) + long(AAmount), 0L, 255L));
  };
  return MakeAlphaColor(AlphaOf(ASource), shift(RedOf(ASource)), shift(GreenOf(ASource)),
                        shift(BlueOf(ASource)));
}
