#pragma once

// A stand-in for the touch bar of the system the programs were first written for, which this
// platform does not have: a bar object with default item identifiers, an escape replacement
// and a delegate that makes the items; the application's current bar, built through a
// "make bar" hook when it is needed; buttons with a target action; and key-window observers.
// The controller (touch_bar_controller.h) runs over it unchanged; tests drive it through
// TTouchBarHost (Show, Press). Main thread only.

#include "ui/appearance/alpha_color.h"

#include <QImage>
#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <memory>
#include <vector>

inline const QString kFixedSpaceLarge = QStringLiteral("NSTouchBarItemIdentifierFixedSpaceLarge");
inline const QString kFixedSpaceSmall = QStringLiteral("NSTouchBarItemIdentifierFixedSpaceSmall");
inline const QString kFlexibleSpace = QStringLiteral("NSTouchBarItemIdentifierFlexibleSpace");
bool IsSpacerIdentifier(const QString& identifier);

// A picture for a bar button. Counts its live instances, so tests can see that none leaks.
class TNSImage {
public:
    explicit TNSImage(QImage image);
    ~TNSImage();
    TNSImage(const TNSImage&) = delete;
    TNSImage& operator=(const TNSImage&) = delete;
    const QImage& Image() const { return FImage; }
    static int LiveCount();

private:
    QImage FImage;
};

// A button on the bar.
class TBarButton {
public:
    QString Title;
    std::shared_ptr<const TNSImage> Image;
    QString ImageName;       // a named system picture, when Image is null
    int ButtonType = 0;
    int BezelStyle = 0;
    bool Enabled = true;
    int Tag = 0;
    bool ImageHugsTitle = false;
    TAlphaColor BezelColor = 0;  // 0: the system's colour
    std::function<void(TBarButton& sender)> Action;
};

struct TTouchBarItem {
    QString Identifier;
    std::unique_ptr<TBarButton> View;
};

class TTouchBar;

class ITouchBarDelegate {
public:
    virtual ~ITouchBarDelegate() = default;
    // A new item for identifier, or null.
    virtual std::unique_ptr<TTouchBarItem> MakeItemForIdentifier(TTouchBar& bar, const QString& identifier) = 0;
};

class TTouchBar {
public:
    // The bar does not own its delegate.
    void SetDelegate(ITouchBarDelegate* d) { FDelegate = d; }
    ITouchBarDelegate* Delegate() const { return FDelegate; }
    void SetDefaultItemIdentifiers(const QStringList& ids);
    const QStringList& DefaultItemIdentifiers() const { return FDefault; }
    // Empty: no replacement.
    void SetEscapeKeyReplacementItemIdentifier(const QString& id);
    const QString& EscapeKeyReplacementItemIdentifier() const { return FEscape; }
    // The item the bar holds now for identifier, or null.
    TTouchBarItem* ItemForIdentifier(const QString& id) const;
    // Makes the items the bar shows and does not hold yet, through the delegate; drops the ones
    // it no longer shows.
    void Layout();

private:
    ITouchBarDelegate* FDelegate = nullptr;
    QStringList FDefault;
    QString FEscape;
    std::map<QString, std::unique_ptr<TTouchBarItem>> FItems;
};

// The application's side.
class TTouchBarHost {
public:
    static TTouchBarHost& Instance();

    // False makes the machine one without a touch bar: hooks cannot be installed.
    void SetAvailable(bool available) { FAvailable = available; }
    bool Available() const { return FAvailable; }

    // The application's "make bar" answer, asked when a bar is needed and none is set. False
    // when the machine has no touch bar.
    using TMakeTouchBar = std::function<TTouchBar*()>;
    bool InstallMakeTouchBarHook(TMakeTouchBar hook);
    // The application's current bar; null drops it, so the next Show asks the hook again.
    void SetTouchBar(TTouchBar* bar) { FBar = bar; }
    TTouchBar* TouchBar() const { return FBar; }

    // What the bar shows now, in order: the identifiers of the default list.
    QStringList Show();
    // The shown button of identifier (escape replacement included), or null.
    TBarButton* ShownButton(const QString& identifier);
    // Touches the button: its action runs when it is shown and enabled. True when it ran.
    bool Press(const QString& identifier);
    bool PressEscape();

    // Key-window observers: a block with one pointer argument (the window), copied here until
    // RemoveObserver. Returns the observer's token.
    void* AddKeyWindowObserver(void* block);
    void RemoveObserver(void* token);
    // Calls every observer; the application does so when a window becomes key.
    void PostKeyWindowChanged(void* window);

private:
    TTouchBarHost() = default;
    void WatchFocusWindow();

    bool FAvailable = true;
    TMakeTouchBar FHook;
    TTouchBar* FBar = nullptr;
    std::vector<void*> FObservers;
    bool FWatching = false;
};
