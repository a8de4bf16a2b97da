/*
 * Remembers a window's frame in the user settings file. The constructor hooks the window's events
 * and restores the stored frame at once, and the event filter saves it when the window closes.
 * Frames travel as "x y width height" text through FrameText and ParseFrame. Restore rejects
 * unreadable text and frames that do not lie enough on a screen. Save stores the normal geometry
 * of a maximized, minimized or full-screen window, and it logs a failed write instead of throwing.
 */
#include "ui/window_frame.h"

#include "platform/user_ini_file.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <exception>

namespace {

constexpr int kMinVisibleWidth = 40;
constexpr int kMinVisibleHeight = 20;
// Larger than any screen: a bigger stored size is not a frame this program wrote.
constexpr int kMaxExtent = 100000;

}  // namespace

TWindowFrameMemory::TWindowFrameMemory(QWidget& window, const QString& name)
    : QObject(&window), FWindow(&window), FName(name)
{
    window.installEventFilter(this);
    Restore();
}

std::optional<QRect> TWindowFrameMemory::ParseFrame(const QString& text)
{
    // SkipEmptyParts lets repeated spaces pass: "10  20 300 200" still gives four parts. A missing
    // value gives none and is rejected.
    const QStringList parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok || v[i] < -kMaxExtent || v[i] > kMaxExtent) return std::nullopt;
    }
    // The origin may be negative, on a screen left of or above the main one. The size may not: "10
    // 20 0 200" is rejected.
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

QString TWindowFrameMemory::FrameText(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

bool TWindowFrameMemory::IsOnScreen(const QRect& frame)
{
    // A frame smaller than the minimum must lie wholly on a screen: a 30 × 100 frame needs 30 × 20
    // on one screen.
    const int needW = std::min(frame.width(), kMinVisibleWidth);
    const int needH = std::min(frame.height(), kMinVisibleHeight);
    for (QScreen* screen : QGuiApplication::screens()) {
        // The required area must fit on a single screen; slivers split across two screens do not
        // count.
        const QRect common = frame.intersected(screen->availableGeometry());
        if (common.width() >= needW && common.height() >= needH) return true;
    }
    return false;
}

bool TWindowFrameMemory::Restore()
{
    if (!FWindow) return false;
    TUserInifile ini;
    const std::optional<QRect> frame = ParseFrame(ini.ReadString(QString(), FName, QString()));
    if (!frame || !IsOnScreen(*frame)) return false;
    FWindow->setGeometry(*frame);
    return true;
}

void TWindowFrameMemory::Save()
{
    if (!FWindow) return;
    const bool normal = !(FWindow->isMaximized() || FWindow->isMinimized() || FWindow->isFullScreen());
    // normalGeometry is used in the other states, so the stored frame is the one restored as a
    // normal window.
    const QRect frame = normal ? FWindow->geometry() : FWindow->normalGeometry();
    // A window that was never laid out can report an empty geometry; that is not stored.
    if (frame.width() <= 0 || frame.height() <= 0) return;
    // Settings errors are caught here so closing the window still goes on.
    try {
        TUserInifile ini;
        ini.WriteString(QString(), FName, FrameText(frame));
        ini.UpdateFile();
    } catch (const std::exception& e) {
        qWarning("Window frame %s not stored: %s", qPrintable(FName), e.what());
    }
}

bool TWindowFrameMemory::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == FWindow && event->type() == QEvent::Close) Save();
    // Returning false lets the Close event go on to the window.
    return false;
}

// The object is not kept: as the window's QObject child it lives and dies with the window.
void SetFrameAutosaveName(QWidget& window, const QString& name) { new TWindowFrameMemory(window, name); }
