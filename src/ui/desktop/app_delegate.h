#pragma once

// The application delegate: a delegate of the program's own in front of the one the
// application had, which it passes termination, launch and Dock-menu questions on to. It opens
// files through a handler of the program and handles hiding itself: while the application
// hides, the window layer's alert count is one higher (given back on the main thread at least
// 0.5 ms later). Qt has no delegate object: TApplicationEvents turns the application's own
// signals into the delegate's calls (see there). Main thread only.

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;

using TOpenFileEvent = std::function<void(const QString& path)>;

// The delegate's questions, in the order of the interface they come from.
class INSApplicationDelegate {
public:
    virtual ~INSApplicationDelegate() = default;
    // Termination reply: 1 terminate now, 0 cancel, 2 later.
    virtual long applicationShouldTerminate(QObject* sender) = 0;
    virtual void applicationWillTerminate() = 0;
    virtual void applicationDidFinishLaunching() = 0;
    virtual void applicationDidHide() = 0;
    virtual void applicationDidUnhide() = 0;
    virtual QMenu* applicationDockMenu() = 0;
    virtual bool applicationOpenFile(const QString& path) = 0;
};

// The window layer's side that the delegate touches.
class IApplicationHost {
public:
    virtual ~IApplicationHost() = default;
    virtual void Hide() = 0;
    virtual void Unhide() = 0;
    virtual int AlertCount() const = 0;
    virtual void IncAlertCount() = 0;
    virtual void DecAlertCount() = 0;
};

class TNSApplicationDelegate2 : public INSApplicationDelegate {
public:
    TNSApplicationDelegate2(TOpenFileEvent AOnOpenFile, INSApplicationDelegate* previous, IApplicationHost& host);

    long applicationShouldTerminate(QObject* sender) override;
    void applicationWillTerminate() override;
    void applicationDidFinishLaunching() override;
    void applicationDidHide() override;
    void applicationDidUnhide() override;
    QMenu* applicationDockMenu() override;
    bool applicationOpenFile(const QString& path) override;

private:
    TOpenFileEvent FOnOpenFile;
    INSApplicationDelegate* FPrevious;  // may be null: then nothing is passed on
    IApplicationHost& FHost;
};

// The application object's delegate slot and its window layer, as Qt offers them: the previous
// delegate answers as Qt would on its own (terminate now, no Dock menu, nothing opened).
class TApplicationEvents : public QObject, public IApplicationHost {
public:
    static TApplicationEvents& Instance();

    INSApplicationDelegate* Delegate() const { return FDelegate; }
    // Replaces the delegate; returns the one before.
    INSApplicationDelegate* SetDelegate(INSApplicationDelegate* d);

    // Feeds the delegate from the running application: quit, the event loop's start, hiding
    // and showing again, and the files named on the command line (arguments that are existing
    // files, after the program name). Once per application object.
    void Attach(const QStringList& commandLineFiles);

    void Hide() override;
    void Unhide() override;
    int AlertCount() const override { return FAlertCount; }
    void IncAlertCount() override { ++FAlertCount; }
    void DecAlertCount() override { --FAlertCount; }

private:
    TApplicationEvents() = default;
    INSApplicationDelegate* FDelegate = nullptr;
    bool FAttached = false;
    bool FHidden = false;
    int FAlertCount = 0;
};

// Puts TNSApplicationDelegate2 in front of the current delegate. Once per process: a second call
// throws std::logic_error("Assertion failure (app_delegate.cpp)") and leaves the first in place.
void InstallApplicationDelegate(TOpenFileEvent handler);
// The installed delegate, or null.
TNSApplicationDelegate2* InstalledAppDelegate();
// Files on a command line that the delegate is asked to open: existing files after argv[0].
QStringList CommandLineFiles(const QStringList& arguments);
