/*
 * Keeps the appearance state in step with the desktop. The portal's SettingChanged signal and the
 * application's theme-change events both lead to observeValueForKeyPath. That method re-reads
 * accent and light/dark, updates TUIHelper's fields, sends the change on the message bus, then
 * loads the matching style. One observer lives in g_observer. TAppearanceStartup fills the state,
 * applies the style and starts the observer; its destructor stops the observer and drops the
 * autotabbing subscription.
 */
#include "ui/appearance_observer.h"

#include "ui/appearance_portal.h"
#include "ui/message_bus.h"
#include "ui/style_resources.h"
#include "ui/uihelper.h"

#include <QCoreApplication>
#include <QEvent>

#include <memory>

namespace {
const char* const kSettingChangedSlot = SLOT(SettingChanged(QString, QString, QDBusVariant));
std::unique_ptr<TStyleObserver> g_observer;
}  // namespace

TStyleObserver::TStyleObserver(QObject* parent) : QObject(parent) {
  // Recorded so the destructor disconnects only a connection that was actually made.
  m_connected = AppearancePortal().ConnectSettingChanged(this, kSettingChangedSlot);
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TStyleObserver::~TStyleObserver() {
  if (m_connected) AppearancePortal().DisconnectSettingChanged(this, kSettingChangedSlot);
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TStyleObserver::observeValueForKeyPath() {
  TStyleChangeMessage message;
  const TAlphaColor accent = TUIHelper::GetAccentColor();
  // The index is recomputed only when the colour changed, and from the value just stored.
  if (TUIHelper::AccentColor != accent) {
    TUIHelper::AccentColor = accent;
    TUIHelper::AccentColorIndex = TUIHelper::GetAccentColorIndex();
    message.AccentChanged = true;
  }
  const bool dark = TUIHelper::DetectDarkMode();
  message.LightDarkChanged = TUIHelper::IsDarkMode != dark;
  if (message.LightDarkChanged) TUIHelper::IsDarkMode = dark;
  if (!message.AccentChanged && !message.LightDarkChanged) return;
  TUIMessageBus::Instance().SendStyleChange(message);
  // The style loads after the message, so listeners ran under the previous style.
  ApplyAccentStyle();
}

void TStyleObserver::SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant&) {
  if (aNamespace != QLatin1String(kAppearanceNamespace)) return;
  // Other keys in the appearance namespace trigger no check.
  if (aKey != QLatin1String(kColorSchemeKey) && aKey != QLatin1String(kAccentColorKey)) return;
  observeValueForKeyPath();
}

bool TStyleObserver::eventFilter(QObject* watched, QEvent* event) {
  // Every window gets its own theme-change event: check once after the burst.
  if (event->type() == QEvent::ThemeChange && !m_checkQueued) {
    m_checkQueued = true;
    // The queued call runs after the pending events. Clearing the flag first lets a later theme
    // change queue a new check.
    QMetaObject::invokeMethod(
        this,
        [this] {
          m_checkQueued = false;
          observeValueForKeyPath();
        },
        Qt::QueuedConnection);
  }
  // The filter never consumes an event.
  return QObject::eventFilter(watched, event);
}

TStyleObserver* AppearanceObserver() { return g_observer.get(); }

void StartAppearanceObserver() {
  if (!g_observer) g_observer = std::make_unique<TStyleObserver>();
}

void StopAppearanceObserver() { g_observer.reset(); }

TAppearanceStartup::TAppearanceStartup() {
  TUIHelper::InitAppearanceState();
  ApplyAccentStyle();
  StartAppearanceObserver();
}

TAppearanceStartup::~TAppearanceStartup() {
  StopAppearanceObserver();
  TUIHelper::EnableAutotabbing();
}
