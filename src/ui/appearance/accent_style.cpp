/*
 * Draws Fusion's controls, except that four cases are painted as a shape filled with the palette's
 * Highlight colour, with marks and labels in HighlightedText: an enabled checked or partly checked
 * check box, an enabled checked radio button, an enabled default push button, and an enabled push
 * or tool button held down. drawPrimitive paints the fills and marks, and drawControl recolours
 * the default button's label. The constructor records the newest instance in a guarded global,
 * which Installed returns. styleHint gives the tool-tip wake-up delay only once SetToolTipDelayMs
 * has set a value of zero or more.
 */
#include "ui/appearance/accent_style.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolButton>

namespace {
// A QPointer turns null when the style is destroyed, so Installed never hands out a dangling
// pointer.
QPointer<TAccentStyle> g_installed;

// State_NoChange counts as on, so a partly checked box is filled too and gets a bar instead of a
// tick.
bool IsOnAndEnabled(const QStyleOption* option) {
  return (option->state & QStyle::State_Enabled) &&
         (option->state & (QStyle::State_On | QStyle::State_NoChange));
}

// Options that are not button options cast to null and give false.
bool IsEnabledDefaultButton(const QStyleOption* option) {
  const auto* button = qstyleoption_cast<const QStyleOptionButton*>(option);
  return button && (option->state & QStyle::State_Enabled) &&
         (button->features & QStyleOptionButton::DefaultButton);
}

// A push or tool button held down: filled with the accent like the default button, so that the
// white text the windows give pressed buttons reads in the light look too.
bool IsEnabledPressedButton(const QStyleOption* option, const QWidget* widget) {
  // The widget type is checked so that other widgets drawing a sunken command panel keep Fusion's
  // look; a null widget gives false.
  return (option->state & QStyle::State_Enabled) && (option->state & QStyle::State_Sunken) &&
         (qobject_cast<const QPushButton*>(widget) || qobject_cast<const QToolButton*>(widget));
}

void DrawCheckMark(QPainter* painter, const QRectF& box, const QColor& color, bool partial) {
  // The pen grows with the box: a box 13 wide gives 13 / 7 ≈ 1.86, and a box narrower than 10.5
  // keeps the 1.5 floor.
  QPen pen(color, qMax(1.5, box.width() / 7.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  painter->setPen(pen);
  painter->setBrush(Qt::NoBrush);
  if (partial) {
    painter->drawLine(QPointF(box.left() + box.width() * 0.25, box.center().y()),
                      QPointF(box.right() - box.width() * 0.25, box.center().y()));
    return;
  }
  QPainterPath tick;
  // The points are fractions of the box: start at the left middle, go down to the low point, then
  // up to the top right.
  tick.moveTo(box.left() + box.width() * 0.22, box.top() + box.height() * 0.52);
  tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.72);
  tick.lineTo(box.left() + box.width() * 0.78, box.top() + box.height() * 0.28);
  painter->drawPath(tick);
}
}  // namespace

// Each construction replaces the recorded instance; the proxy takes ownership of the Fusion base.
TAccentStyle::TAccentStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {
  g_installed = this;
}

TAccentStyle::~TAccentStyle() = default;

TAccentStyle* TAccentStyle::Installed() { return g_installed; }

int TAccentStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                            QStyleHintReturn* returnData) const {
  if (hint == SH_ToolTip_WakeUpDelay && m_toolTipDelayMs >= 0) return m_toolTipDelayMs;
  return QProxyStyle::styleHint(hint, option, widget, returnData);
}

void TAccentStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                                 const QWidget* widget) const {
  const bool checkBox = element == PE_IndicatorCheckBox && IsOnAndEnabled(option);
  const bool radio = element == PE_IndicatorRadioButton && IsOnAndEnabled(option);
  const bool accentButton = element == PE_PanelButtonCommand &&
                             (IsEnabledDefaultButton(option) || IsEnabledPressedButton(option, widget));
  if (!checkBox && !radio && !accentButton) {
    QProxyStyle::drawPrimitive(element, option, painter, widget);
    return;
  }
  // An accent-filled shape, with the mark of a checked indicator drawn on it.
  const QColor accent = option->palette.color(QPalette::Highlight);
  const QColor onAccent = option->palette.color(QPalette::HighlightedText);
  // A half-pixel inset puts the antialiased one-pixel border on pixel centres inside the rect.
  const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(accent.darker(120));
  // Only a button held down is darkened; a default button at rest, and any indicator, gets the
  // plain accent.
  painter->setBrush(accentButton && (option->state & State_Sunken) ? accent.darker(115) : accent);
  if (radio) {
    painter->drawEllipse(box);
    // The dot radius is 18% of the width, about 2.9 px for a box 16 wide.
    const qreal dot = box.width() * 0.18;
    painter->setPen(Qt::NoPen);
    painter->setBrush(onAccent);
    painter->drawEllipse(box.center(), dot, dot);
  } else {
    painter->drawRoundedRect(box, 3, 3);
    if (checkBox) DrawCheckMark(painter, box, onAccent, option->state & State_NoChange);
  }
  painter->restore();
}

void TAccentStyle::drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
  if (element == CE_PushButtonLabel && IsEnabledDefaultButton(option)) {
    // The label of the accent-filled default button in the colour drawn on the accent.
    QStyleOptionButton label = *qstyleoption_cast<const QStyleOptionButton*>(option);
    label.palette.setColor(QPalette::ButtonText, option->palette.color(QPalette::HighlightedText));
    QProxyStyle::drawControl(element, &label, painter, widget);
    return;
  }
  QProxyStyle::drawControl(element, option, painter, widget);
}
