/*
 * Hooks context-menu requests on a scroll-area view and its viewport, pops up MenuForEvent's menu
 * when there is one, and consumes each such request.
 */
#include "ui/controls/text_view_delegate.h"

#include <QAbstractScrollArea>
#include <QContextMenuEvent>
#include <QMenu>

void TNSTextViewDelegate2::AttachTo(QAbstractScrollArea* view) {
  if (!view) return;
  FView = view;
  view->setContextMenuPolicy(Qt::NoContextMenu);
  view->installEventFilter(this);
  // Right clicks inside the text land on the viewport, not the view.
  view->viewport()->installEventFilter(this);
}

bool TNSTextViewDelegate2::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::ContextMenu || !FView) return false;
  if (watched != FView && watched != FView->viewport()) return false;
  if (QMenu* menu = MenuForEvent()) menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
  // Accepted here, the request does not travel on to a parent's menu either.
  event->accept();
  return true;
}
