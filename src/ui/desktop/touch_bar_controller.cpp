/*
 * Keeps bar buttons per window class and builds the application's touch bar for the class of the
 * focused window. Registration stores a record with an ID from a per-controller counter. The host
 * calls the installed hook, which asks MakeTouchBar to rebuild the default identifier list. The
 * bar's Layout then asks the delegate to turn each identifier back into a button. A press maps the
 * button's Tag to its record and clicks the named control. Enabled-state messages and manual
 * changes reach only the button items the bar holds at that time. One shared controller lives in
 * GCurrent; a key-window change drops the application's bar so it is rebuilt.
 */
#include "ui/desktop/touch_bar_controller.h"

#include "platform/code_blocks.h"
#include "ui/appearance/message_bus.h"

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#include <stdexcept>

namespace {

std::unique_ptr<TVelkTouchBar> GCurrent;

constexpr int kMomentaryPushIn = 7;
constexpr int kBezelRounded = 1;

QString GetBundleName() { return QCoreApplication::applicationName(); }

bool InstallTouchBarHook()
{
    // The hook reads the shared controller at each call, so it gives no bar once FreeTouchBar has
    // run.
    return TTouchBarHost::Instance().InstallMakeTouchBarHook([]() -> TTouchBar* {
        TVelkTouchBar* controller = CurrentTouchBar();
        return controller ? controller->MakeTouchBar() : nullptr;
    });
}

// The window that shows a platform window.
QWidget* FindForm(const QWindow* window)
{
    if (window == nullptr) return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->windowHandle() == window) return w;
    return nullptr;
}

QString ClassNameOf(const QObject* o) { return QString::fromLatin1(o->metaObject()->className()); }

}  // namespace

QString AsciiLowerCase(const QString& s)
{
    QString r = s;
    for (QChar& c : r)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) c = QChar(c.unicode() + ('a' - 'A'));
    return r;
}

std::shared_ptr<const TNSImage> BitmapToNSImage(const QImage& bitmap)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // Encoded and decoded again, so the button holds its own picture, independent of the caller's
    // QImage.
    if (bitmap.isNull() || !bitmap.save(&buffer, "PNG")) throw std::runtime_error("The picture cannot be encoded");
    return std::make_shared<const TNSImage>(QImage::fromData(png, "PNG"));
}

// --- delegate --------------------------------------------------------------------------------------

std::unique_ptr<TTouchBarItem> TNSTouchBarDelegate::MakeItemForIdentifier(TTouchBar&, const QString& identifier)
{
    TVelkTouchBar* controller = CurrentTouchBar();
    if (controller == nullptr) return nullptr;
    const QString prefix = controller->IDPrefix();
    if (!identifier.startsWith(prefix)) return nullptr;
    bool ok = false;
    // With the prefix stripped, "<prefix>42" gives 42; any text that is not a decimal number gives
    // no item.
    const int id = identifier.mid(prefix.size()).toInt(&ok, 10);
    if (!ok) return nullptr;
    const TTouchBarButton record = controller->FindButtonByID(id);
    // FindButtonByID returns a record with ID -1 when nothing matches, so a mismatch here means
    // the button was cleared.
    if (record.ID != id) return nullptr;

    auto item = std::make_unique<TTouchBarItem>();
    item->Identifier = identifier;
    auto button = std::make_unique<TBarButton>();
    button->Title = record.Caption;
    if (record.Image || !record.TemplateImage.isEmpty()) {
        button->Image = record.Image;
        // A bitmap wins; the named system picture is used only when there is none.
        if (!record.Image) button->ImageName = record.TemplateImage;
    }
    // The action looks up the shared controller at press time rather than capturing it, so a
    // button left over after FreeTouchBar does nothing.
    button->Action = [](TBarButton& sender) {
        if (TVelkTouchBar* c = CurrentTouchBar()) c->Action(sender);
    };
    button->ButtonType = kMomentaryPushIn;
    button->BezelStyle = kBezelRounded;
    button->Enabled = record.Enabled;
    button->Tag = record.ID;
    button->ImageHugsTitle = true;
    if (record.Color != 0) button->BezelColor = record.Color;
    item->View = std::move(button);
    return item;
}

// --- controller ------------------------------------------------------------------------------------

TVelkTouchBar::TVelkTouchBar()
{
    // When the host refuses the hook, every later method returns early, and no bar, delegate or
    // observer is made.
    FTouchBarSupported = InstallTouchBarHook();
    if (!FTouchBarSupported) return;
    FIDPrefix = AsciiLowerCase(QString::fromLatin1(kAppIdentifierPrefix) + GetBundleName() + QStringLiteral("."));
    FBar = std::make_unique<TTouchBar>();
    FDelegate = std::make_unique<TNSTouchBarDelegate>();
    FBar->SetDelegate(FDelegate.get());
    FObserver1 = connect(&TUIMessageBus::Instance(), &TUIMessageBus::controlEnabledChanged, this,
                         [this](QWidget* control, bool enabled) { ControlEnabledListener(control, enabled); });
    // A key-window change drops the application's bar, so the next Show asks the hook and builds
    // the bar for the new window's class.
    FObserver2 = TTouchBarHost::Instance().AddKeyWindowObserver(
        TObjCBlock::CreateBlockWithProcedure(TProc2([](void*) { InvalidateAppTouchBar(); })));
}

TVelkTouchBar::~TVelkTouchBar()
{
    if (!FTouchBarSupported) return;
    disconnect(FObserver1);
    if (FObserver2 != nullptr) {
        TTouchBarHost::Instance().RemoveObserver(FObserver2);
        FObserver2 = nullptr;
    }
    FButtonSets.clear();
    // The bar is detached from the delegate before the delegate is freed, so a later Layout cannot
    // call into freed memory.
    FBar->SetDelegate(nullptr);
    FDelegate->FOwner = nullptr;
    FDelegate.reset();
    // The application lets go of the bar with its last owner.
    if (TTouchBarHost::Instance().TouchBar() == FBar.get()) TTouchBarHost::Instance().SetTouchBar(nullptr);
    FBar.reset();
}

bool TVelkTouchBar::AddButtonForForm(const QMetaObject& aClass, const QString& aName, const QString& aCaption,
                                     const QImage& Img, const QString& TemplateImg, bool Enabled, bool ReplacesEsc,
                                     TAlphaColor Color)
{
    if (!FTouchBarSupported) return false;
    TTouchBarButton b;
    b.ControlName = aName;
    b.Caption = aCaption;
    // The picture is encoded before the duplicate check; BitmapToNSImage may throw here.
    if (!Img.isNull()) b.Image = BitmapToNSImage(Img);  // dropped with b when the name is taken
    b.ID = FIDCounter;
    b.Enabled = Enabled;
    b.ReplaceEscape = ReplacesEsc;
    b.TemplateImage = TemplateImg;
    b.Color = Color;
    const QString className = QString::fromLatin1(aClass.className());
    // operator[] adds an empty list when the class is new.
    QVector<TTouchBarButton>& list = FButtonSets[className];
    for (const TTouchBarButton& other : list)
        if (other.ControlName == aName) return false;
    list.append(b);
    // The counter moves only on success, so IDs stay unique across all classes of this controller.
    ++FIDCounter;
    InvalidateAppTouchBar();
    return true;
}

void TVelkTouchBar::ClearButtonsForForm(const QMetaObject& aClass)
{
    if (!FTouchBarSupported) return;
    if (FButtonSets.remove(QString::fromLatin1(aClass.className())) > 0) InvalidateAppTouchBar();
}

void TVelkTouchBar::ChangeButtonStateManually(const QMetaObject& aClass, const QString& aName, bool DoEnable,
                                              const QString& NewCaption)
{
    if (!FTouchBarSupported) return;
    const auto it = FButtonSets.constFind(QString::fromLatin1(aClass.className()));
    if (it == FButtonSets.constEnd()) return;
    for (const TTouchBarButton& b : *it) {
        if (b.ControlName != aName) continue;
        // Only the item the bar holds now changes; the stored record keeps its Enabled and
        // Caption, so a bar rebuilt later shows the registered values again.
        if (TBarButton* shown = GetNSButtonByID(b.ID)) {
            shown->Enabled = DoEnable;
            if (!NewCaption.isEmpty()) shown->Title = NewCaption;
        }
        return;
    }
}

QString TVelkTouchBar::GetComponentPath(const QObject* ASource)
{
    if (ASource == nullptr) return {};
    QString path = ASource->objectName();
    for (const QObject* o = ASource->parent(); o != nullptr; o = o->parent()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        // The walk stops below the window, and only composite ancestors add their names: a "btnOk"
        // in composite "pnlLogin" in a plain panel gives "pnlLogin.btnOk".
        if (w != nullptr && w->isWindow()) break;
        if (o->property(kCompositeProperty).toBool()) path = o->objectName() + QLatin1Char('.') + path;
    }
    return path;
}

QObject* TVelkTouchBar::FindComponentByPath(QObject* ASource, const QString& APath)
{
    if (ASource == nullptr || APath.trimmed().isEmpty()) return nullptr;
    QObject* current = ASource;
    for (const QString& part : APath.split(QLatin1Char('.'))) {
        if (part.isEmpty()) return nullptr;
        // findChild searches recursively, so each part may sit at any depth below the object found
        // before it.
        current = current->findChild<QObject*>(part);
        if (current == nullptr) return nullptr;
    }
    return current;
}

TTouchBar* TVelkTouchBar::MakeTouchBar()
{
    QWidget* form = FindForm(QGuiApplication::focusWindow());
    if (form == nullptr || !FTouchBarSupported) return nullptr;
    // The identifier list is rebuilt on every request, from the class name of the widget that
    // shows the focus window.
    UpdateBarForForm(ClassNameOf(form));
    return FBar.get();
}

void TVelkTouchBar::UpdateBarForForm(const QString& formClassName)
{
    QStringList ids;
    bool escapeSet = false;
    const auto it = FButtonSets.constFind(formClassName);
    if (it != FButtonSets.constEnd()) {
        // Two large fixed spaces lead whenever the class has buttons. For buttons [escape ID 0,
        // "btnA" ID 1], the list is [large, large, "<prefix>1"] and the escape item is
        // "<prefix>0".
        ids = {kFixedSpaceLarge, kFixedSpaceLarge};
        for (const TTouchBarButton& b : *it) {
            // The escape button goes only into the escape slot, not the default list; with
            // several, the last one wins.
            if (b.ReplaceEscape) {
                FBar->SetEscapeKeyReplacementItemIdentifier(ItemIdentifier(b.ID));
                escapeSet = true;
            } else if (b.ControlName.contains(kFlexibleSpace)) {
                ids.append(kFlexibleSpace);
            } else if (b.ControlName.contains(kFixedSpaceSmall)) {
                ids.append(kFixedSpaceSmall);
            } else if (b.ControlName.contains(kFixedSpaceLarge)) {
                ids.append(kFixedSpaceLarge);
            } else {
                ids.append(ItemIdentifier(b.ID));
            }
        }
    }
    // Cleared so that a previous window class's escape button does not stay on the bar.
    if (!escapeSet) FBar->SetEscapeKeyReplacementItemIdentifier(QString());
    FBar->SetDefaultItemIdentifiers(ids);
}

TTouchBarButton TVelkTouchBar::FindButtonByID(int id) const
{
    // IDs are unique across classes, so the search can stop at the first match in any class.
    for (const QVector<TTouchBarButton>& list : FButtonSets)
        for (const TTouchBarButton& b : list)
            if (b.ID == id) return b;
    return TTouchBarButton{};
}

TBarButton* TVelkTouchBar::GetNSButtonByID(int id) const
{
    if (!FBar) return nullptr;
    // Only items that Layout has already made are found; before the first Show this gives null.
    TTouchBarItem* item = FBar->ItemForIdentifier(ItemIdentifier(id));
    return item ? item->View.get() : nullptr;
}

void TVelkTouchBar::Action(TBarButton& sender)
{
    // The window class is taken from the active window at press time, and the Tag is looked up
    // only among that class's buttons.
    QWidget* form = QApplication::activeWindow();
    if (form == nullptr) return;
    const auto it = FButtonSets.constFind(ClassNameOf(form));
    if (it == FButtonSets.constEnd()) return;
    for (const TTouchBarButton& b : *it) {
        if (b.ID != sender.Tag) continue;
        auto* control = qobject_cast<QAbstractButton*>(FindComponentByPath(form, b.ControlName));
        // Only an enabled button control is clicked; a path naming another kind of object does
        // nothing.
        if (control != nullptr && control->isEnabled()) control->click();
        return;
    }
}

void TVelkTouchBar::ControlEnabledListener(QWidget* control, bool enabled)
{
    if (control == nullptr) return;
    // The window is taken from the parent, so a control that is itself a window is not matched.
    QWidget* form = control->parentWidget() ? control->parentWidget()->window() : nullptr;
    if (form == nullptr) return;
    const auto it = FButtonSets.constFind(ClassNameOf(form));
    if (it == FButtonSets.constEnd()) return;
    const QString path = GetComponentPath(control);
    for (const TTouchBarButton& b : *it) {
        if (b.ControlName != path) continue;
        if (TBarButton* shown = GetNSButtonByID(b.ID)) shown->Enabled = enabled;
        return;
    }
}

// --- shared controller -----------------------------------------------------------------------------

TVelkTouchBar& GetTouchBar()
{
    // Made on first use; the constructor installs the host hook.
    if (!GCurrent) GCurrent = std::make_unique<TVelkTouchBar>();
    return *GCurrent;
}

TVelkTouchBar* CurrentTouchBar() { return GCurrent.get(); }

void FreeTouchBar() { GCurrent.reset(); }

// Only drops the host's pointer; the controller keeps its bar, and the hook hands the same bar
// back after updating it.
void InvalidateAppTouchBar() { TTouchBarHost::Instance().SetTouchBar(nullptr); }
