#pragma once

// The application style: Fusion, with the accent colour (the palette's Highlight) on checked
// check boxes and radio buttons, on the default button and on push and tool buttons held down
// (a shade darker), and the tool-tip delay of the programs. Its colours come from the palette
// that the style resource sets.

#include <QPointer>
#include <QProxyStyle>

class TAccentStyle : public QProxyStyle {
  Q_OBJECT
 public:
  TAccentStyle();
  ~TAccentStyle() override;

  // The instance the application uses, or null before the first style resource was loaded.
  static TAccentStyle* Installed();

  void SetToolTipDelayMs(int ms) { m_toolTipDelayMs = ms; }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override;
  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override;
  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override;

 private:
  int m_toolTipDelayMs = -1;  // -1: Fusion's own
};
