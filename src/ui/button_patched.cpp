/*
 * Forwards each enabled-state change of this push button to the UI message bus.
 */
#include "ui/button_patched.h"

#include "ui/message_bus.h"

#include <QEvent>

void TButtonPatched::changeEvent(QEvent* event) {
  QPushButton::changeEvent(event);
  if (event->type() == QEvent::EnabledChange) TUIMessageBus::Instance().SendControlEnabled(this, isEnabled());
}
