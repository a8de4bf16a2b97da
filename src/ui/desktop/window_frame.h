#pragma once

// A window's frame (place and size) kept in the program's settings file under a name of its
// own, as the top-level value "x y width height": restored at once when a stored frame is
// readable and can be fitted to a screen, stored whenever the window closes. Main thread only.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringView>
#include <QWidget>

#include <optional>

class TWindowFrameMemory : public QObject {
public:
    // A child of window, which it watches; the frame stored under name is applied now.
    TWindowFrameMemory(QWidget& window, const QString& name);

    // "x y width height" with a positive size, else nothing. Only a short text is read: a
    // longer one is not a frame this program wrote.
    static std::optional<QRect> ParseFrame(QStringView text);
    static QString FrameText(const QRect& frame);
    // The stored frame as the window can take it: its size bounded by the window's limits
    // (minSize, maxSize) is placed on the screen area (of screens, less the window's border)
    // that shares most with it,
    // shrunk to that area and moved wholly onto it. Nothing when it shares no area with any
    // screen, or when the window's minimum does not fit on that screen.
    static std::optional<QRect> FitFrame(const QRect& stored, const QSize& minSize, const QSize& maxSize,
                                         const QList<QRect>& screens);

    bool Restore();
    void Save();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QWidget> FWindow;
    QString FName;
};

// Gives window a frame memory under name (the window's class name in both programs).
void SetFrameAutosaveName(QWidget& window, const QString& name);
// Stores window's frame now (for a window that SetFrameAutosaveName gave a memory).
void StoreWindowFrame(QWidget& window);
