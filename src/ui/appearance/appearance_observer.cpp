/*
 * Watches two sources of appearance changes, the portal's SettingChanged signal and the
 * ThemeChange event of any object, and funnels both into QueueCheck. QueueCheck debounces them
 * with a single-shot timer into one observeValueForKeyPath. That check compares the portal's last
 * accent and scheme with TUIHelper's state, updates it, sends the change message and only then
 * loads the style. One global observer is made and dropped through Start/Stop, and
 * TAppearanceStartup ties it to the window's lifetime.
 */
#include "ui/appearance/appearance_observer.h"

#include "ui/appearance/appearance_portal.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/style_resources.h"
#include "ui/appearance/uihelper.h"

#include <QCoreApplication>
#include <QEvent>

#include <algorithm>
#include <memory>

namespace {
// The same slot string is used to connect and to disconnect, so the disconnect matches.
const char* const kSettingChangedSlot = SLOT(SettingChanged(QString, QString, QDBusVariant));
std::unique_ptr<TStyleObserver> g_observer;
}  // namespace

TStyleObserver::TStyleObserver(QObject* parent) : QObject(parent) {
  m_check.setSingleShot(true);
  connect(&m_check, &QTimer::timeout, this, &TStyleObserver::observeValueForKeyPath);
  // Kept so that the destructor disconnects only what was connected; it is false without a bus.
  m_connected = AppearancePortal().ConnectSettingChanged(this, kSettingChangedSlot);
  // A filter on the application sees the events of every object, which is how each window's
  // ThemeChange reaches it.
  if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
}

TStyleObserver::~TStyleObserver() {
  if (m_connected) AppearancePortal().DisconnectSettingChanged(this, kSettingChangedSlot);
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TStyleObserver::observeValueForKeyPath() {
  const TAppearancePortal& portal = AppearancePortal();
  TStyleChangeMessage message;
  const TAlphaColor accent = TUIHelper::AccentColorOf(portal.LastAccentColor());
  if (TUIHelper::AccentColor != accent) {
    TUIHelper::AccentColor = accent;
    TUIHelper::AccentColorIndex = TUIHelper::GetAccentColorIndex();
    message.AccentChanged = true;
  }
  const bool dark = TUIHelper::DarkModeOf(portal.LastColorScheme());
  message.LightDarkChanged = TUIHelper::IsDarkMode != dark;
  if (message.LightDarkChanged) TUIHelper::IsDarkMode = dark;
  if (!message.AccentChanged && !message.LightDarkChanged) return;
  TUIMessageBus::Instance().SendStyleChange(message);
  ApplyAccentStyle();
}

void TStyleObserver::SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant& aValue) {
  // Only an appearance key queues a check; the portal already holds the new value when the check
  // reads it.
  if (AppearancePortal().TakeSettingChanged(aNamespace, aKey, aValue.variant())) QueueCheck();
}

bool TStyleObserver::eventFilter(QObject* watched, QEvent* event) {
  // Every window gets its own theme-change event.
  if (event->type() == QEvent::ThemeChange) QueueCheck();
  return QObject::eventFilter(watched, event);
}

void TStyleObserver::QueueCheck() {
  // A desktop sends several settings at once, and a flood reaches this thread in pieces: the
  // check waits for the burst to fall quiet, so that it makes one change.
  if (!m_check.isActive()) m_burst.start();
  // Example: the first event at 0 ms starts the burst, and each later one restarts the timer with
  // min(100, 1000 − elapsed). An event at 950 ms leaves 50 ms, so the check fires at 1000 ms
  // however busy the desktop is.
  const qint64 left = kBurstLimitMs - m_burst.elapsed();
  m_check.start(static_cast<int>(std::clamp<qint64>(left, 0, kBurstQuietMs)));
}

TStyleObserver* AppearanceObserver() { return g_observer.get(); }

void StartAppearanceObserver() {
  // A second call keeps the observer already running.
  if (!g_observer) g_observer = std::make_unique<TStyleObserver>();
}

void StopAppearanceObserver() { g_observer.reset(); }

TAppearanceStartup::TAppearanceStartup() {
  // The state is set first because the style is chosen from it; the observer starts last.
  TUIHelper::InitAppearanceState();
  ApplyAccentStyle();
  StartAppearanceObserver();
}

TAppearanceStartup::~TAppearanceStartup() {
  StopAppearanceObserver();
  TUIHelper::EnableAutotabbing();
}
