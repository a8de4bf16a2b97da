/*
 * Routes Qt application events to a chain of application delegates. TApplicationEvents, a
 * process-wide singleton, holds the current delegate and acts as the window host. Its Attach turns
 * quit, file-open, state changes and the event loop's start into delegate calls.
 * InstallApplicationDelegate puts TNSApplicationDelegate2 in front of the previous delegate, which
 * receives its termination, launch and Dock-menu calls.
 */
#include "ui/desktop/app_delegate.h"

#include <QApplication>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QTimer>
#include <QWidget>

#include <stdexcept>

namespace {

// The reply to applicationShouldTerminate that lets the quit go ahead; any other value stops it in
// the event filter below.
constexpr long kTerminateNow = 1;

// What the application does without a delegate of the program: terminate when asked, no Dock
// menu, no document opened.
class TQtDefaultDelegate : public INSApplicationDelegate {
public:
    long applicationShouldTerminate(QObject*) override { return kTerminateNow; }
    void applicationWillTerminate() override {}
    void applicationDidFinishLaunching() override {}
    void applicationDidHide() override {}
    void applicationDidUnhide() override {}
    QMenu* applicationDockMenu() override { return nullptr; }
    bool applicationOpenFile(const QString&) override { return false; }
};

TQtDefaultDelegate GDefaultDelegate;
std::unique_ptr<TNSApplicationDelegate2> GInstalled;

// Routes the application object's quit and file-open events to the delegate.
class TApplicationEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Sees every event of the program: the cheap tests first.
        if (watched != qApp || (event->type() != QEvent::Quit && event->type() != QEvent::FileOpen)) return false;
        INSApplicationDelegate* d = TApplicationEvents::Instance().Delegate();
        if (d == nullptr) return false;
        // A refused quit is ignored and consumed, so the application keeps running; an accepted
        // one passes on to Qt's default handling.
        if (event->type() == QEvent::Quit && d->applicationShouldTerminate(qApp) != kTerminateNow) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::FileOpen) {
            d->applicationOpenFile(static_cast<QFileOpenEvent*>(event)->file());
            return true;
        }
        return false;
    }
};

}  // namespace

// --- delegate --------------------------------------------------------------------------------------

TNSApplicationDelegate2::TNSApplicationDelegate2(TOpenFileEvent AOnOpenFile, INSApplicationDelegate* previous,
                                                 IApplicationHost& host)
    : FOnOpenFile(std::move(AOnOpenFile)), FPrevious(previous), FHost(host)
{
}

long TNSApplicationDelegate2::applicationShouldTerminate(QObject* sender)
{
    return FPrevious ? FPrevious->applicationShouldTerminate(sender) : kTerminateNow;
}

void TNSApplicationDelegate2::applicationWillTerminate()
{
    if (FPrevious) FPrevious->applicationWillTerminate();
}

void TNSApplicationDelegate2::applicationDidFinishLaunching()
{
    if (FPrevious) FPrevious->applicationDidFinishLaunching();
}

void TNSApplicationDelegate2::applicationDidHide()
{
    // The alert count stays one higher through Hide. The decrement waits for a 1 ms precise timer
    // run from the event loop, and is skipped if qApp is destroyed first.
    FHost.IncAlertCount();
    FHost.Hide();
    // Given back from the event loop, not from inside the hiding: at least 0.5 ms later.
    IApplicationHost* host = &FHost;
    QTimer::singleShot(1, Qt::PreciseTimer, qApp, [host] { host->DecAlertCount(); });
}

void TNSApplicationDelegate2::applicationDidUnhide() { FHost.Unhide(); }

QMenu* TNSApplicationDelegate2::applicationDockMenu() { return FPrevious ? FPrevious->applicationDockMenu() : nullptr; }

bool TNSApplicationDelegate2::applicationOpenFile(const QString& path)
{
    // Without a handler the file is reported as not opened; with one, it counts as opened whatever
    // the handler does.
    if (!FOnOpenFile) return false;
    FOnOpenFile(path);
    return true;
}

// --- the application's side ------------------------------------------------------------------------

TApplicationEvents& TApplicationEvents::Instance()
{
    static TApplicationEvents events;
    // Each call refills an empty slot with the default delegate, so after SetDelegate(nullptr) the
    // next Instance call restores it.
    if (events.FDelegate == nullptr) events.FDelegate = &GDefaultDelegate;
    return events;
}

INSApplicationDelegate* TApplicationEvents::SetDelegate(INSApplicationDelegate* d)
{
    INSApplicationDelegate* before = FDelegate;
    FDelegate = d;
    return before;
}

void TApplicationEvents::Attach(const QStringList& commandLineFiles)
{
    // Without an application object there is nothing to filter; FAttached keeps a second Attach
    // from adding a second filter and duplicate connections.
    if (FAttached || qApp == nullptr) return;
    FAttached = true;
    qApp->installEventFilter(new TApplicationEventFilter(qApp));
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { if (FDelegate) FDelegate->applicationWillTerminate(); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (FDelegate == nullptr) return;
        // FHidden, set by Hide, keeps a repeated hidden state from calling applicationDidHide
        // again; unhiding is reported only when the application becomes active while marked
        // hidden.
        if (state == Qt::ApplicationHidden && !FHidden) {
            FDelegate->applicationDidHide();
        } else if (state == Qt::ApplicationActive && FHidden) {
            FDelegate->applicationDidUnhide();
        }
    });
    // A zero timer runs once the event loop does: launching is finished then.
    QTimer::singleShot(0, this, [this, commandLineFiles] {
        if (FDelegate == nullptr) return;
        // Command-line files are offered one by one, before applicationDidFinishLaunching.
        for (const QString& file : commandLineFiles) FDelegate->applicationOpenFile(file);
        FDelegate->applicationDidFinishLaunching();
    });
    connect(qApp, &QObject::destroyed, this, [this] { FAttached = false; });
}

void TApplicationEvents::Hide()
{
    if (FHidden) return;
    FHidden = true;
    // Hiding is emulated by minimizing each visible top-level window; Unhide restores every
    // minimized top-level window.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) w->showMinimized();
}

void TApplicationEvents::Unhide()
{
    if (!FHidden) return;
    FHidden = false;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isMinimized()) w->showNormal();
}

// --- installation ----------------------------------------------------------------------------------

void InstallApplicationDelegate(TOpenFileEvent handler)
{
    // A second install would replace GInstalled and destroy the delegate still in the slot.
    if (GInstalled) throw std::logic_error("Assertion failure (app_delegate.cpp)");
    TApplicationEvents& events = TApplicationEvents::Instance();
    // The current delegate, the default one when nothing was installed, becomes the one it
    // forwards to; the singleton is its host.
    GInstalled = std::make_unique<TNSApplicationDelegate2>(std::move(handler), events.Delegate(), events);
    events.SetDelegate(GInstalled.get());
}

TNSApplicationDelegate2* InstalledAppDelegate() { return GInstalled.get(); }

QStringList CommandLineFiles(const QStringList& arguments)
{
    QStringList files;
    // Index 0 is the program name; relative arguments become absolute against the current
    // directory, and directories and missing paths are skipped.
    for (int i = 1; i < arguments.size(); ++i)
        if (QFileInfo(arguments[i]).isFile()) files.append(QFileInfo(arguments[i]).absoluteFilePath());
    return files;
}
