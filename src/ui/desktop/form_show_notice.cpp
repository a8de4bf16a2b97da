#include "ui/desktop/form_show_notice.h"

#include "ui/appearance/message_bus.h"

#include <QEvent>
#include <QWidget>

namespace {

class TFormShowFilter : public QObject {
 public:
  static TFormShowFilter& Instance() {
    static auto* filter = new TFormShowFilter;  // lives for the process, like the forms it watches
    return *filter;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The Show event of a window comes after the window was created and before it is mapped; a
    // spontaneous one is the window system giving back a minimized window.
    if (event->type() == QEvent::Show && !event->spontaneous())
      TUIMessageBus::Instance().SendFormBeforeShown(static_cast<QWidget*>(watched));
    return false;
  }
};

}  // namespace

void AnnounceFormShows(QWidget* form) {
  if (form) form->installEventFilter(&TFormShowFilter::Instance());
}
