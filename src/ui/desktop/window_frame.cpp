#include "ui/desktop/window_frame.h"

#include "platform/user_ini_file.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLayout>
#include <QScreen>

#include <algorithm>
#include <exception>

namespace {

// Larger than any screen: a bigger stored number is not a frame this program wrote.
constexpr int kMaxExtent = 100000;
// "-100000 -100000 100000 100000" and some room for blanks.
constexpr qsizetype kMaxFrameText = 64;

constexpr char kObjectName[] = "lpWindowFrameMemory";

qint64 Area(const QRect& r) { return r.isEmpty() ? 0 : qint64(r.width()) * r.height(); }

}  // namespace

TWindowFrameMemory::TWindowFrameMemory(QWidget& window, const QString& name)
    : QObject(&window), FWindow(&window), FName(name)
{
    setObjectName(QString::fromLatin1(kObjectName));
    window.installEventFilter(this);
    Restore();
}

std::optional<QRect> TWindowFrameMemory::ParseFrame(QStringView text)
{
    if (text.size() > kMaxFrameText) return std::nullopt;
    const QList<QStringView> parts = text.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    if (parts.size() != 4) return std::nullopt;
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].toInt(&ok);
        if (!ok || v[i] < -kMaxExtent || v[i] > kMaxExtent) return std::nullopt;
    }
    if (v[2] <= 0 || v[3] <= 0) return std::nullopt;
    return QRect(v[0], v[1], v[2], v[3]);
}

QString TWindowFrameMemory::FrameText(const QRect& frame)
{
    return QStringLiteral("%1 %2 %3 %4").arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height());
}

std::optional<QRect> TWindowFrameMemory::FitFrame(const QRect& stored, const QSize& minSize, const QSize& maxSize,
                                                  const QList<QRect>& screens)
{
    // A fixed-size window keeps its size whatever was stored: judge the frame it really gets.
    const QRect real(stored.topLeft(), stored.size().boundedTo(maxSize).expandedTo(minSize));
    QRect screen;
    for (const QRect& area : screens)
        if (Area(real.intersected(area)) > Area(real.intersected(screen))) screen = area;
    if (screen.isEmpty()) return std::nullopt;
    const QSize size = real.size().boundedTo(screen.size());
    if (size.width() < minSize.width() || size.height() < minSize.height()) return std::nullopt;
    const int x = std::clamp(real.x(), screen.left(), screen.left() + screen.width() - size.width());
    const int y = std::clamp(real.y(), screen.top(), screen.top() + screen.height() - size.height());
    return QRect(QPoint(x, y), size);
}

bool TWindowFrameMemory::Restore()
{
    if (!FWindow) return false;
    TUserInifile ini;
    const std::optional<QRect> stored = ParseFrame(ini.ReadString(QString(), FName, QString()));
    if (!stored) return false;
    // The layout sets the window's limits when it runs: let it run before they are read.
    if (QLayout* layout = FWindow->layout()) layout->activate();
    // The stored frame is the inside of the window; its border must fit on the screen too.
    const QRect inside = FWindow->geometry();
    const QRect outside = FWindow->frameGeometry();
    const QMargins border(inside.left() - outside.left(), inside.top() - outside.top(),
                          outside.right() - inside.right(), outside.bottom() - inside.bottom());
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry().marginsRemoved(border));
    const std::optional<QRect> frame = FitFrame(*stored, FWindow->minimumSize(), FWindow->maximumSize(), screens);
    if (!frame) return false;
    FWindow->setGeometry(*frame);
    return true;
}

void TWindowFrameMemory::Save()
{
    if (!FWindow) return;
    const bool normal = !(FWindow->isMaximized() || FWindow->isMinimized() || FWindow->isFullScreen());
    const QRect frame = normal ? FWindow->geometry() : FWindow->normalGeometry();
    if (frame.width() <= 0 || frame.height() <= 0) return;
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
    return false;
}

void SetFrameAutosaveName(QWidget& window, const QString& name) { new TWindowFrameMemory(window, name); }

void StoreWindowFrame(QWidget& window)
{
    // The memory has no meta-object of its own: found by its name, checked by its type.
    for (QObject* child : window.children())
        if (child->objectName() == QLatin1String(kObjectName))
            if (auto* memory = dynamic_cast<TWindowFrameMemory*>(child)) memory->Save();
}

