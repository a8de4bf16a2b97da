#pragma once

// A window's frame (place and size) kept in the program's settings file under a name of its
// own, as the top-level value "x y width height": restored at once when a stored frame is
// readable and lies on a screen, stored whenever the window closes. Main thread only.

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QWidget>

#include <optional>

class TWindowFrameMemory : public QObject {
public:
    // A child of window, which it watches; the frame stored under name is applied now.
    TWindowFrameMemory(QWidget& window, const QString& name);

    // "x y width height" with a positive size, else nothing.
    static std::optional<QRect> ParseFrame(const QString& text);
    static QString FrameText(const QRect& frame);
    // True when enough of the frame (40 × 20 pixels, or all of a smaller one) lies on one
    // screen's available area for the user to reach it.
    static bool IsOnScreen(const QRect& frame);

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
