/*
 * Models the application's touch bar: a bar with default identifiers, an escape slot and a
 * delegate that makes items. The host keeps the current bar and a "make bar" hook. Show asks the
 * hook when no bar is set, then lays the bar out, so items are made lazily and dropped when no
 * longer listed. Press runs a shown, enabled button's action. Key-window observers are copied
 * blocks; the first one starts following the application's focus-window signal.
 */
#include "ui/desktop/touch_bar_host.h"

#include "platform/code_blocks.h"

#include <QGuiApplication>
#include <QWindow>

#include <algorithm>
#include <atomic>

namespace {

// Atomic, so images freed on any thread keep the count right.
std::atomic<int> GLiveImages{0};

}  // namespace

bool IsSpacerIdentifier(const QString& identifier)
{
    return identifier == kFixedSpaceLarge || identifier == kFixedSpaceSmall || identifier == kFlexibleSpace;
}

TNSImage::TNSImage(QImage image) : FImage(std::move(image)) { ++GLiveImages; }

TNSImage::~TNSImage() { --GLiveImages; }

int TNSImage::LiveCount() { return GLiveImages.load(); }

// --- bar -------------------------------------------------------------------------------------------

void TTouchBar::SetDefaultItemIdentifiers(const QStringList& ids) { FDefault = ids; }

void TTouchBar::SetEscapeKeyReplacementItemIdentifier(const QString& id) { FEscape = id; }

TTouchBarItem* TTouchBar::ItemForIdentifier(const QString& id) const
{
    const auto it = FItems.find(id);
    return it == FItems.end() ? nullptr : it->second.get();
}

void TTouchBar::Layout()
{
    QStringList wanted;
    for (const QString& id : FDefault)
        if (!IsSpacerIdentifier(id)) wanted.append(id);
    // Spacers never get items, while the escape item is made even though it is not in the default
    // list.
    if (!FEscape.isEmpty()) wanted.append(FEscape);
    for (auto it = FItems.begin(); it != FItems.end();)
        it = wanted.contains(it->first) ? std::next(it) : FItems.erase(it);
    for (const QString& id : wanted) {
        if (FItems.count(id) != 0 || FDelegate == nullptr) continue;
        // A null item leaves the identifier without an item, and the next Layout asks the delegate
        // again.
        if (std::unique_ptr<TTouchBarItem> item = FDelegate->MakeItemForIdentifier(*this, id))
            FItems.emplace(id, std::move(item));
    }
}

// --- host ------------------------------------------------------------------------------------------

TTouchBarHost& TTouchBarHost::Instance()
{
    static TTouchBarHost host;
    return host;
}

bool TTouchBarHost::InstallMakeTouchBarHook(TMakeTouchBar hook)
{
    if (!FAvailable) return false;
    FHook = std::move(hook);
    return true;
}

QStringList TTouchBarHost::Show()
{
    // The hook runs only while no bar is set; SetTouchBar(nullptr) is what makes it run again.
    if (FBar == nullptr && FHook) FBar = FHook();
    if (FBar == nullptr) return {};
    FBar->Layout();
    return FBar->DefaultItemIdentifiers();
}

TBarButton* TTouchBarHost::ShownButton(const QString& identifier)
{
    if (FBar == nullptr) return nullptr;
    const bool shown = FBar->DefaultItemIdentifiers().contains(identifier) ||
                       (!identifier.isEmpty() && FBar->EscapeKeyReplacementItemIdentifier() == identifier);
    TTouchBarItem* item = shown ? FBar->ItemForIdentifier(identifier) : nullptr;
    return item ? item->View.get() : nullptr;
}

bool TTouchBarHost::Press(const QString& identifier)
{
    TBarButton* button = ShownButton(identifier);
    if (button == nullptr || !button->Enabled || !button->Action) return false;
    button->Action(*button);
    return true;
}

bool TTouchBarHost::PressEscape()
{
    return FBar != nullptr && Press(FBar->EscapeKeyReplacementItemIdentifier());
}

void* TTouchBarHost::AddKeyWindowObserver(void* block)
{
    if (block == nullptr) return nullptr;
    // The host keeps the copy and returns it as the token, so RemoveObserver must get this token,
    // not the original block.
    void* token = BlockCopy(block);
    FObservers.push_back(token);
    WatchFocusWindow();
    return token;
}

void TTouchBarHost::RemoveObserver(void* token)
{
    const auto it = std::find(FObservers.begin(), FObservers.end(), token);
    if (it == FObservers.end()) return;
    FObservers.erase(it);
    BlockRelease(token);
}

void TTouchBarHost::PostKeyWindowChanged(void* window)
{
    // A copy: an observer may remove itself.
    const std::vector<void*> observers = FObservers;
    // Each observer is checked again before it is called, so one removed by an earlier observer in
    // the same round is skipped.
    for (void* block : observers)
        if (std::find(FObservers.begin(), FObservers.end(), block) != FObservers.end())
            BlockCall<void, void*>(block, window);
}

void TTouchBarHost::WatchFocusWindow()
{
    // Connects once per application; a null focus window is ignored, so losing focus does not
    // invalidate the bar.
    if (FWatching || qGuiApp == nullptr) return;
    FWatching = true;
    QObject::connect(qGuiApp, &QGuiApplication::focusWindowChanged, qGuiApp,
                     [this](QWindow* window) { if (window != nullptr) PostKeyWindowChanged(window); });
    // Resets the flag when the application object goes away, so a later application is connected
    // again.
    QObject::connect(qGuiApp, &QObject::destroyed, qGuiApp, [this] { FWatching = false; });
}
