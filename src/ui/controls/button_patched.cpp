/*
 * Reports this push button's enabled-state changes to the UI message bus as they happen.
 */
#include "ui/controls/button_patched.h"

#include "ui/appearance/message_bus.h"

#include <QEvent>

void TButtonPatched::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) TUIMessageBus::Instance().SendControlEnabled(this, isEnabled());
}
