// TUIHelper's window, text and platform operations over their toolkit counterparts.
#include "ui/appearance/accent_style.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/uihelper.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFontMetricsF>
#include <QPauseAnimation>
#include <QScreen>
#include <QStyle>
#include <QUrl>
#include <QVariantAnimation>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <limits>

int TUIHelper::AutotabbingSubscription = 0;

namespace {
QMetaObject::Connection g_autotabbingConnection;

// The listener: the window of the form about to be shown may not join a window tab group
// (tabbing mode 2). A form without a native window has nothing to set.
void DisallowWindowTabbing(QWidget* form) {
  if (!form) return;
  if (QWindow* window = form->windowHandle()) window->setProperty("tabbingMode", 2);
}
}  // namespace

void TUIHelper::TurnOffAnimation(QObject* chk) {
  if (!chk) return;
  if (auto* animation = qobject_cast<QVariantAnimation*>(chk))
    animation->setDuration(0);
  else if (auto* pause = qobject_cast<QPauseAnimation*>(chk))
    pause->setDuration(0);
  for (QObject* child : chk->children()) TurnOffAnimation(child);
}

float TUIHelper::ScreenScalingFactor(const QWidget* ForWindow) {
  const QScreen* screen = ForWindow ? ForWindow->screen() : nullptr;
  return screen ? static_cast<float>(screen->devicePixelRatio()) : 1.0f;
}

float TUIHelper::GetTextWidthForFont(const QString& aText, const QFont& aFont) {
  if (aText.isEmpty()) return 0.0f;
  return static_cast<float>(QFontMetricsF(aFont).horizontalAdvance(aText));
}

void TUIHelper::DisableAutotabbing() {
  if (AutotabbingSubscription != 0) return;
  g_autotabbingConnection = QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::formBeforeShown,
                                             &TUIMessageBus::Instance(), &DisallowWindowTabbing);
  static int lastId = 0;
  AutotabbingSubscription = ++lastId;
}

void TUIHelper::EnableAutotabbing() {
  if (AutotabbingSubscription == 0) return;
  QObject::disconnect(g_autotabbingConnection);
  AutotabbingSubscription = 0;
}

void TUIHelper::PatchTFMXViewBase() {
  // The text-input accessor that this patch silences is injected into text views by another
  // desktop only; this one has no such class, so there is nothing to change.
}

void TUIHelper::SetToolTipDelay(double DelayInSeconds) {
  TAccentStyle* style = TAccentStyle::Installed();
  if (!style || !std::isfinite(DelayInSeconds) || DelayInSeconds < 0) return;
  const double ms = std::min(DelayInSeconds * 1000.0, double(std::numeric_limits<int>::max()));
  style->SetToolTipDelayMs(static_cast<int>(std::lround(ms)));
}

double TUIHelper::StandardScrollbarSize() {
  return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
}

void TUIHelper::ForceFormVisibleRTTI(QWidget* aForm, bool aNewState) {
  if (!aForm) return;
  // The visibility flags themselves, without show()/hide() and their events.
  aForm->setAttribute(Qt::WA_WState_Visible, aNewState);
  aForm->setAttribute(Qt::WA_WState_Hidden, !aNewState);
}

void TUIHelper::ForceFormActiveRTTI(QWidget* aForm, bool aNewState) {
  if (aForm) aForm->setProperty("FActive", aNewState);
}

void TUIHelper::ForceFormStateRTTI(QWidget* aForm, unsigned aNewStates) {
  if (aForm) aForm->setProperty("FFormState", aNewStates);
}

QUrl TUIHelper::SysPreferencesUrl(const QString& aSection) {
  return QUrl(QStringLiteral("x-apple.systempreferences:com.apple.") + aSection);
}

void TUIHelper::OpenSysPreferences(const QString& aSection) {
  // The answer is not used: a desktop without that pane opens nothing.
  QDesktopServices::openUrl(SysPreferencesUrl(aSection));
}
