// The modal event filter: one application event filter, installed while any panel that asked
// for it is open.
#include "ui/controls/modal_event_filter.h"

#include <QApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace {

std::function<void()>& Beep() {
  static std::function<void()> beep = [] { QApplication::beep(); };
  return beep;
}

bool IsInputEvent(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
      return true;
    default:
      return false;
  }
}

// A window that takes input while a panel runs: a sheet or a modal window.
bool IsSheetOrModal(const QWidget* window) {
  return window->windowType() == Qt::Sheet || window->windowModality() != Qt::NonModal ||
         window == QApplication::activeModalWidget();
}

// The widget's window is a sheet or modal window, or a popup (a combo box list, a completer)
// that one of those opened.
bool BelongsToSheetOrModal(const QWidget* widget) {
  for (const QWidget* window = widget->window(); window; ) {
    if (IsSheetOrModal(window)) return true;
    const QWidget* opener = window->parentWidget();
    window = opener ? opener->window() : nullptr;
  }
  return false;
}

class TModalEventFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!IsInputEvent(event->type()) || !watched->isWidgetType()) return false;
    if (BelongsToSheetOrModal(static_cast<QWidget*>(watched))) return false;
    if (event->type() == QEvent::MouseButtonPress && Beep()) Beep()();
    return true;
  }
};

int g_enableCount = 0;
QPointer<TModalEventFilter> g_filter;

}  // namespace

void SetModalEventFilter(bool enable) {
  if (!qApp) return;
  if (enable) {
    if (g_enableCount++ == 0) {
      g_filter = new TModalEventFilter(qApp);
      qApp->installEventFilter(g_filter);
    }
    return;
  }
  if (g_enableCount == 0) return;
  if (--g_enableCount == 0 && g_filter) {
    qApp->removeEventFilter(g_filter);
    delete g_filter;
  }
}

bool ModalEventFilterInstalled() { return g_enableCount > 0 && g_filter; }

void SetModalEventFilterBeep(std::function<void()> beep) { Beep() = std::move(beep); }
