// Input as the window system delivers it: spontaneous events into the widget's window, so that
// everything the platform does first (handing the focus to a wheel-focus widget under the
// pointer, sending keys to an open popup, turning a right press into a context-menu request,
// the application's event filters) happens as with a real device. Needs Qt6::GuiPrivate and
// Qt6::Test.
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

namespace spontaneous_detail {
inline void Deliver() {
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}
}  // namespace spontaneous_detail

// One wheel step (angle delta, 120 per notch) at the centre of target; returns when delivered.
inline void SpontaneousWheel(QWidget* target, int angleDelta) {
  QWidget* top = target->window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  const QPoint local = target->mapTo(top, target->rect().center());
  QWindowSystemInterface::handleWheelEvent(window, QPointF(local), QPointF(top->mapToGlobal(local)), QPoint(),
                                           QPoint(0, angleDelta));
  spontaneous_detail::Deliver();
}

// Presses and releases a key in the window that has the keyboard: an open popup's, else the
// focused window's. text is what the key types (empty for keys that type nothing).
inline void SpontaneousKey(int key, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = QString()) {
  const QWidget* popup = QApplication::activePopupWidget();
  QWindow* window = popup ? popup->windowHandle() : QGuiApplication::focusWindow();
  if (!window) return;
  QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyPress, key, mods, text);
  spontaneous_detail::Deliver();
  QWindowSystemInterface::handleKeyEvent(window, QEvent::KeyRelease, key, mods, text);
  spontaneous_detail::Deliver();
}

// Types letters and digits one key at a time.
inline void SpontaneousType(const QString& text) {
  for (const QChar c : text) SpontaneousKey(c.toUpper().unicode(), Qt::NoModifier, QString(c));
}

// A click (press and release) with one button at a point of target, in target's window. QTest
// delivers it through the window system interface and spaces the clicks of a test out in time,
// so that two clicks at one place never make a double click.
inline void SpontaneousClick(QWidget* target, const QPoint& at, Qt::MouseButton button = Qt::LeftButton) {
  QWidget* top = target->window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  QTest::mouseClick(window, button, Qt::NoModifier, target->mapTo(top, at));
  QCoreApplication::processEvents();
}

// A left click (press, then release) at the centre of target; returns when delivered.
inline void SpontaneousClick(QWidget* target) {
  SpontaneousClick(target, target->rect().center());
}
