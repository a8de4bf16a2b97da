#pragma once

// TNativePopupMenu: a context menu designed as a tree of items (QActions that the menu does not
// show itself) and rebuilt from that tree every time it opens, so changes to the items show at
// the next opening without further notice. A chosen entry clicks the item it was built from,
// found again in the current tree; an entry whose item was removed meanwhile does nothing.
// An item may carry a right-aligned, coloured second text in its "TagString" property.
// Main thread only.

#include "ui/appearance/alpha_color.h"

#include <QHash>
#include <QList>
#include <QMenu>
#include <QPointer>

class QAbstractSpinBox;
class QLineEdit;
class QPlainTextEdit;
class QTextEdit;

// The right-hand text of an item.
struct TRightItem {
  QString aText;
  TAlphaColor aColor = 0;
  static TRightItem Create(const QString& Text, TAlphaColor Color) { return {Text, Color}; }
};

class TNativePopupMenu : public QMenu {
  Q_OBJECT

 public:
  explicit TNativePopupMenu(QWidget* parent = nullptr);
  ~TNativePopupMenu() override;

  // Adds an item at the end of the top level, or as a sub-item of toItem. An item without a
  // parent object becomes this menu's child; the menu never deletes items it did not create.
  void AddItem(QAction* item, QAction* toItem = nullptr);
  // The live items of the top level or below parentItem, in order.
  QList<QAction*> Items(QAction* parentItem = nullptr) const;

  void AddObjectWithRightText(QAction* AObject, const TRightItem& RightItem);
  void AddObjectWithRightText(QAction* ToItem, QAction* AObject, const TRightItem& RightItem);
  static void UpdateObjectWithRightText(QAction* AObject, const TRightItem& RightItem);

  // Opens the menu at a global screen point: rebuilds it (OnPopup first), then opens it unless it
  // came out empty.
  void Popup(const QPoint& screenPoint);
  // Makes this menu the control's context menu (it takes precedence over a standard menu that
  // ReplaceInternalMenu gave the control).
  void AttachTo(QWidget* control);

  // Gives an edit or a memo a native context menu with Cut, Copy, Paste, a separator and Select
  // All, enabled as the control's state allows at each opening.
  static void ReplaceInternalMenu(QLineEdit* edit);
  static void ReplaceInternalMenu(QPlainTextEdit* memo);
  static void ReplaceInternalMenu(QTextEdit* memo);
  // A spin box is an edit as a whole: its arrows and frame open its text's native menu, not the
  // box's own menu.
  static void ReplaceInternalMenu(QAbstractSpinBox* box);
  // The native menu of a control's standard items, or null.
  static TNativePopupMenu* InternalMenuOf(const QWidget* control);
  // Copies the entries 0..min(count - 1, 6) of a standard menu except index 3 (Delete): text,
  // name and click handling.
  static void CopyStandardItems(const QList<QAction*>& source, TNativePopupMenu& target);

  static QString EncodeRightItem(const TRightItem& RightItem);
  static bool TryDecodeRightItem(const QString& TagString, TRightItem& RightItem);
  // The right-aligned tab stop for the widest item text (text plus one tab) of a menu level:
  // the width clamped to 50..700, plus 100, rounded half to even.
  static int TabStopFor(double widestWidth);
  // The tab stop of the last opening's top level.
  int TabStop() const { return FTabStop; }

  QMenu* NativeMenu() { return this; }

 Q_SIGNALS:
  // Raised at each rebuild, before the items are read (handlers may still change them).
  void OnPopup();

 private:
  void ItemDestroyed(QObject* item);
  void RebuildNativeMenu();
  int AddNativeItems(QMenu* menu, QAction* parentItem);
  QAction* FindItemByTag(quintptr tag, QAction* parentItem) const;
  void ItemActivated(const QAction* nativeItem);

  // Children of every item (key nullptr: the top level). Keyed by the QObject part, the only part
  // left when an item's destroyed signal arrives.
  QHash<const QObject*, QList<QPointer<QAction>>> FItems;
  QList<QPointer<QMenu>> FSubmenus;  // made by the last rebuild
  int FTabStop = 150;
  bool FBuiltForOpening = false;  // Popup rebuilt the menu for the opening under way
};
