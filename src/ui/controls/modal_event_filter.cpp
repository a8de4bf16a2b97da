// The modal event filter: one application event filter, installed while any panel that asked
// for it is open.
#include "ui/controls/modal_event_filter.h"

#include <QApplication>
#include <QEvent>
#include <QList>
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

bool AnySheetOrModalUp() {
  if (QApplication::activeModalWidget()) return true;
  for (const QWidget* window : QApplication::topLevelWidgets())
    if (window->isVisible() && IsSheetOrModal(window)) return true;
  return false;
}

class TModalEventFilter : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show) {
      NoteShown(widget);
      return false;
    }
    if (!IsInputEvent(event->type())) return false;
    if (BelongsToSheetOrModal(widget)) return false;
    if (event->type() == QEvent::MouseButtonPress && Beep()) Beep()();
    return true;
  }

 private:
  // A popup that no widget opened (a completer's list has no parent) belongs to the sheet or
  // modal window that was up when it showed; one that showed with none up stays shut.
  void NoteShown(QWidget* widget) {
    if (!widget->isWindow() || widget->windowType() != Qt::Popup || widget->parentWidget()) return;
    FAdmittedPopups.removeAll(nullptr);
    FAdmittedPopups.removeAll(widget);
    if (AnySheetOrModalUp()) FAdmittedPopups.append(widget);
  }

  // The widget's window is a sheet or modal window, or a popup that one of those opened.
  bool BelongsToSheetOrModal(const QWidget* widget) const {
    for (const QWidget* window = widget->window(); window;) {
      if (IsSheetOrModal(window)) return true;
      const QWidget* opener = window->parentWidget();
      if (!opener) return window->windowType() == Qt::Popup && FAdmittedPopups.contains(window);
      window = opener->window();
    }
    return false;
  }

  QList<QPointer<QWidget>> FAdmittedPopups;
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
