#pragma once

// Follows the desktop's appearance: on the portal's SettingChanged for the appearance namespace
// and on the toolkit's theme-change event it reads the accent colour and light/dark again; when
// either changed it sends TStyleChangeMessage synchronously on the UI message bus (listeners see
// the new state while the previous style is still in force) and then loads the matching style.
// Main thread only.

#include <QDBusVariant>
#include <QObject>
#include <QString>

class TStyleObserver : public QObject {
  Q_OBJECT
 public:
  explicit TStyleObserver(QObject* parent = nullptr);
  ~TStyleObserver() override;  // leaves the bus and the application's event filters

  // The change check: refresh the state, send the message, load the style; nothing when
  // neither the accent colour nor light/dark changed.
  void observeValueForKeyPath();

 public Q_SLOTS:
  void SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant& aValue);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool m_connected = false;
  bool m_checkQueued = false;  // one check for a burst of theme-change events
};

// The one observer, or null before StartAppearanceObserver and after StopAppearanceObserver.
TStyleObserver* AppearanceObserver();
void StartAppearanceObserver();
void StopAppearanceObserver();

// The programs' start-up and finalization of the appearance: the state from the desktop, the
// matching style, the observer. Created in main() before the window; destroyed after it.
class TAppearanceStartup {
 public:
  TAppearanceStartup();
  ~TAppearanceStartup();
  TAppearanceStartup(const TAppearanceStartup&) = delete;
  TAppearanceStartup& operator=(const TAppearanceStartup&) = delete;
};
