#pragma once

// Follows the desktop's appearance: the portal's SettingChanged for the appearance namespace
// brings the new value with it (the portal is not asked, so a slow one holds up nothing), and a
// theme-change event of the toolkit makes it read the desktop palette again. One check follows a
// burst of either, once it has been quiet for kBurstQuietMs (or kBurstLimitMs after its start,
// for a desktop that never stops): when the accent colour or light/dark changed it sends TStyleChangeMessage
// synchronously on the UI message bus (listeners see the new state while the previous style is
// still in force) and then loads the matching style. Main thread only.

#include <QDBusVariant>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

class TStyleObserver : public QObject {
  Q_OBJECT
 public:
  static constexpr int kBurstQuietMs = 100;
  static constexpr int kBurstLimitMs = 1000;

  explicit TStyleObserver(QObject* parent = nullptr);
  ~TStyleObserver() override;  // leaves the bus and the application's event filters

  // The change check, from the portal's last word and the desktop palette: refresh the state,
  // send the message, load the style; nothing when neither the accent nor light/dark changed.
  void observeValueForKeyPath();
  // A burst is under way: its check is still to come.
  bool CheckPending() const { return m_check.isActive(); }

 public Q_SLOTS:
  void SettingChanged(const QString& aNamespace, const QString& aKey, const QDBusVariant& aValue);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void QueueCheck();

  bool m_connected = false;
  QTimer m_check;          // single shot: the check of the burst under way
  QElapsedTimer m_burst;   // since the burst's first signal or event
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
