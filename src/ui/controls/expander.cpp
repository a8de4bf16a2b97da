/*
 * Draws a header strip kHeaderHeight units tall, with a style arrow and the text, and keeps one
 * content widget in the area below it, shown only while expanded. Changing the expanded state,
 * setting the content and every resize all go through PlaceContent, which fits the content to the
 * area under the strip and shows or hides it. sizeHint counts the content's own hint only while
 * expanded.
 */
#include "ui/controls/expander.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

TExpander::TExpander(const QString& text, QWidget* parent) : QWidget(parent), FText(text) {}

void TExpander::SetText(const QString& text) {
  FText = text;
  update();
}

void TExpander::SetIsExpanded(bool expanded) {
  if (FIsExpanded == expanded) return;
  FIsExpanded = expanded;
  PlaceContent();
  updateGeometry();
  update();
}

void TExpander::SetContent(QWidget* content) {
  FContent = content;
  if (content) content->setParent(this);
  PlaceContent();
}

QSize TExpander::sizeHint() const {
  const QSize content = FContent && FIsExpanded ? FContent->sizeHint() : QSize(0, 0);
  // The width is the larger of the content's hint and the text width plus the strip height (the
  // arrow square) plus 8; a collapsed panel with text 50 wide asks for 78 by 20.
  return {std::max(content.width(), fontMetrics().horizontalAdvance(FText) + kHeaderHeight + 8),
          kHeaderHeight + content.height()};
}

void TExpander::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOption arrow;
  arrow.initFrom(this);
  arrow.rect = QRect(2, 2, kHeaderHeight - 4, kHeaderHeight - 4);
  style()->drawPrimitive(FIsExpanded ? QStyle::PE_IndicatorArrowDown : QStyle::PE_IndicatorArrowRight, &arrow,
                         &painter, this);
  painter.setPen(palette().color(QPalette::WindowText));
  painter.drawText(QRect(kHeaderHeight, 0, width() - kHeaderHeight, kHeaderHeight),
                   Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, FText);
}

void TExpander::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  PlaceContent();
}

void TExpander::PlaceContent() {
  if (!FContent) return;
  FContent->setGeometry(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
  FContent->setVisible(FIsExpanded);
}
