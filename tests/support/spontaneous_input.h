// Input as the window system delivers it: spontaneous events into the widget's window, so that
// everything the platform does first (handing the focus to a wheel-focus widget under the
// pointer, say) happens as with a real device. Needs Qt6::GuiPrivate.
#pragma once

#include <QCoreApplication>
#include <QWidget>
#include <QWindow>
#include <qpa/qwindowsysteminterface.h>

// One wheel step (angle delta, 120 per notch) at the centre of target; returns when delivered.
inline void SpontaneousWheel(QWidget* target, int angleDelta) {
  QWidget* top = target->window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  const QPoint local = target->mapTo(top, target->rect().center());
  QWindowSystemInterface::handleWheelEvent(window, QPointF(local), QPointF(top->mapToGlobal(local)), QPoint(),
                                           QPoint(0, angleDelta));
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}

// A left click (press, then release) at the centre of target; returns when delivered.
inline void SpontaneousClick(QWidget* target) {
  QWidget* top = target->window();
  QWindow* window = top->windowHandle();
  if (!window) return;
  const QPointF local(target->mapTo(top, target->rect().center()));
  const QPointF global(top->mapToGlobal(local));
  QWindowSystemInterface::handleMouseEvent(window, local, global, Qt::LeftButton, Qt::LeftButton,
                                           QEvent::MouseButtonPress);
  QWindowSystemInterface::handleMouseEvent(window, local, global, Qt::NoButton, Qt::LeftButton,
                                           QEvent::MouseButtonRelease);
  QWindowSystemInterface::flushWindowSystemEvents();
  QCoreApplication::processEvents();
}
