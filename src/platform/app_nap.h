#pragma once

// Keeps the system from slowing the program down while it measures: once per process, the
// calling thread asks for the finest timer slack (1 ns; threads it starts later inherit it)
// and, where a login manager (org.freedesktop.login1) answers on the system bus, an idle-sleep
// inhibitor is taken and held for the rest of the run. No bus or no login manager: that part
// is skipped silently. Main thread only.

#include <QString>

#include <functional>

class QDBusConnection;

// BeginNoNapActivity with the reason "Network scanning".
void PreventAppNap();
// Begins the activity on the first call only; later calls do nothing, whatever their reason.
void BeginNoNapActivity(const QString& Reason);

// What beginning the activity does. The default is StartNoNapActivity.
using TNoNapActivityStarter = std::function<void(const QString& Reason)>;
// Test seam: replaces the starter and lets the activity begin once more. Returns the previous
// starter.
TNoNapActivityStarter SetNoNapActivityStarterForTesting(TNoNapActivityStarter AStarter);

// The default starter: timer slack and, where available, the system-bus inhibitor, whose
// descriptor is kept open until the process ends.
void StartNoNapActivity(const QString& Reason);
// Sets the calling thread's timer slack to 1 ns; false (errno set) when refused.
bool SetMinimalTimerSlack();
// Calls Inhibit("sleep:idle", AWho, AWhy, "block") on the login manager on ABus. Returns the
// inhibitor's descriptor (close-on-exec, the caller's to close) or -1 when no login manager
// answers (within 2 s) or it refuses.
int InhibitIdleSleep(const QDBusConnection& ABus, const QString& AWho, const QString& AWhy);
