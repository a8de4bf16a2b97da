#pragma once

// TExpander: a panel with a 20-unit header strip showing its text, and a content widget below that
// shows only while the panel is expanded. Clicks on the strip toggle it once the restyler has hooked
// the expander handler (TControlPatches::HookExpander) to it.

#include <QPointer>
#include <QWidget>

class TExpander : public QWidget {
  Q_OBJECT
  Q_PROPERTY(bool IsExpanded READ IsExpanded WRITE SetIsExpanded)

 public:
  static constexpr int kHeaderHeight = 20;

  explicit TExpander(const QString& text = QString(), QWidget* parent = nullptr);

  QString Text() const { return FText; }
  void SetText(const QString& text);
  bool IsExpanded() const { return FIsExpanded; }
  void SetIsExpanded(bool expanded);
  // The content is reparented into the expander and placed under the header strip.
  void SetContent(QWidget* content);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void PlaceContent();

  QString FText;
  bool FIsExpanded = true;
  QPointer<QWidget> FContent;
};
