#include "ui/controls/memo_edit_style_handler.h"

#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"

#include <QEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

constexpr int kEditLeftMargin = 5;

class TStyleLookupFilter : public QObject {
 public:
  static TStyleLookupFilter& Instance() {
    static auto* filter = new TStyleLookupFilter;  // lives for the process, like the bindings
    return *filter;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Polish:
      case QEvent::StyleChange:
      case QEvent::ApplicationPaletteChange:
        TMemoEditStyleHandler::ApplyStyleLookup(watched);
        break;
      default:
        break;
    }
    return false;
  }
};

// The selection fill, and the text's own colour for selected text (the fill is drawn under it).
void SetSelectionColours(QWidget* w) {
  const QColor fill = AlphaColorToNSColor(TUIHelper::SelectionFillColor());
  QPalette palette = w->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::Highlight, fill);
    palette.setColor(group, QPalette::HighlightedText, palette.color(group, QPalette::Text));
  }
  w->setPalette(palette);
}

}  // namespace

void TMemoEditStyleHandler::ApplyStyleLookup(QObject* sender) {
  if (qobject_cast<QPlainTextEdit*>(sender) || qobject_cast<QTextEdit*>(sender)) {
    SetSelectionColours(static_cast<QWidget*>(sender));
    return;
  }
  if (auto* edit = qobject_cast<QLineEdit*>(sender)) {
    SetSelectionColours(edit);
    QMargins margins = edit->textMargins();
    margins.setLeft(kEditLeftMargin);
    edit->setTextMargins(margins);
  }
}

void TMemoEditStyleHandler::Bind(QWidget* control) {
  if (!control) return;
  // Installing a filter again moves it to the front of the list; it is still there once.
  control->installEventFilter(&TStyleLookupFilter::Instance());
  ApplyStyleLookup(control);
}
