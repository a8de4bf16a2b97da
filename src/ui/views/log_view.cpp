/*
 * Pins a QPlainTextEdit's font and colours through one hidden keeper object, a named child of the
 * view that filters the view's events and re-applies the chosen look on every font, palette or
 * parent change. PrepareLogView does the one-time set-up and then goes through KeepMonospacedFont
 * and SetLogViewColors. Each of those finds or creates the keeper with Keeper(), sets its flags
 * and calls Apply. Apply guards against re-entry, because its own setFont and setPalette raise the
 * events the filter reacts to. Colour changes also hook the view's current window, so a restyle of
 * the window reaches the view.
 */
#include "ui/views/log_view.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPlainTextEdit>
#include <QPointer>

namespace {

// Keeper() looks for this object name among the view's direct children, which keeps each view at
// one keeper.
constexpr char kKeeperName[] = "lp_log_view_keeper";

// setViewportMargins is protected; this names it through a class that makes it public.
struct TScrollAreaAccess : QAbstractScrollArea {
    using QAbstractScrollArea::setViewportMargins;
};

// x goes on both the left and right margins, y on both the top and bottom.
void SetViewportMargins(QAbstractScrollArea& area, int x, int y)
{
    // The pointer is typed as a QAbstractScrollArea member, so it can be called on any scroll area
    // and not only on a TScrollAreaAccess.
    void (QAbstractScrollArea::*set)(int, int, int, int) = &TScrollAreaAccess::setViewportMargins;
    (area.*set)(x, y, x, y);
}

// Holds what the view should look like and puts it back after a change from elsewhere.
class TLogViewKeeper : public QObject {
public:
    // Parenting to the view deletes the keeper with it, so FView never outlives the widget it
    // names.
    explicit TLogViewKeeper(QPlainTextEdit& view) : QObject(&view), FView(view)
    {
        setObjectName(QString::fromLatin1(kKeeperName));
        view.installEventFilter(this);
    }

    bool KeepFont = false;
    bool KeepColors = false;
    QColor Background;  // invalid: the window's background
    QColor Text;        // invalid: the window's text colour

    void Apply()
    {
        if (FApplying) return;
        // setFont and setPalette below send FontChange and PaletteChange back through eventFilter;
        // without this flag Apply would call itself.
        FApplying = true;
        // The font is compared first, so an unchanged font raises no new FontChange.
        if (KeepFont && FView.font() != LogViewFont()) FView.setFont(LogViewFont());
        if (KeepColors) ApplyColors();
        FApplying = false;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The window's own palette change too: the view's explicit colours hide it from the view.
        if ((watched == &FView || watched == FWindow) &&
            (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange ||
             event->type() == QEvent::ParentChange))
            Apply();
        // Returning false lets the view and the window still handle every event themselves.
        return false;
    }

private:
    void ApplyColors()
    {
        QWidget* window = FView.window();
        // When the view is itself the top-level window, its own filter already covers it. After a
        // reparent the old window is unhooked and the new one hooked.
        if (window != FWindow && window != &FView) {
            if (FWindow) FWindow->removeEventFilter(this);
            FWindow = window;
            window->installEventFilter(this);
        }
        const QPalette windowPalette = window->palette();
        const QColor back = Background.isValid() ? Background : windowPalette.color(QPalette::Window);
        const QColor text = Text.isValid() ? Text : windowPalette.color(QPalette::WindowText);
        QPalette p = FView.palette();
        // The palette is set only when a colour differs, so a palette that already matches sends
        // no further PaletteChange.
        if (p.color(QPalette::Base) != back || p.color(QPalette::Window) != back || p.color(QPalette::Text) != text) {
            // Window too: the gap of the text inset shows the view's own background.
            for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
                p.setColor(g, QPalette::Base, back);
                p.setColor(g, QPalette::Window, back);
                p.setColor(g, QPalette::Text, text);
            }
            FView.setPalette(p);
        }
    }

    QPlainTextEdit& FView;
    QPointer<QWidget> FWindow;
    bool FApplying = false;
};

TLogViewKeeper& Keeper(QPlainTextEdit& view)
{
    auto* keeper = view.findChild<TLogViewKeeper*>(QString::fromLatin1(kKeeperName), Qt::FindDirectChildrenOnly);
    // The keeper is created on first use.
    return keeper ? *keeper : *new TLogViewKeeper(view);
}

}  // namespace

QFont LogViewFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Menlo-Regular"), QStringLiteral("Menlo"), QStringLiteral("monospace")});
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    font.setPixelSize(12);
    return font;
}

void PrepareLogView(QPlainTextEdit& view, int insetX, int insetY)
{
    view.setReadOnly(true);
    view.setFrameShape(QFrame::StyledPanel);
    view.setFrameShadow(QFrame::Sunken);
    view.setContextMenuPolicy(Qt::NoContextMenu);
    view.viewport()->setCursor(Qt::IBeamCursor);
    view.setAutoFillBackground(true);
    SetViewportMargins(view, insetX, insetY);
    KeepMonospacedFont(view);
    // This passes the keeper's own current colours. On a first call they are invalid, so the view
    // follows the window. Colours fixed earlier survive a repeated PrepareLogView.
    SetLogViewColors(view, Keeper(view).Background, Keeper(view).Text);
}

void SetLogViewColors(QPlainTextEdit& view, const QColor& background, const QColor& text)
{
    TLogViewKeeper& keeper = Keeper(view);
    keeper.Background = background;
    keeper.Text = text;
    // No function here clears KeepColors, so once it is set, colours are re-applied from then on.
    keeper.KeepColors = true;
    keeper.Apply();
}

void KeepMonospacedFont(QPlainTextEdit& view)
{
    TLogViewKeeper& keeper = Keeper(view);
    keeper.KeepFont = true;
    keeper.Apply();
}
