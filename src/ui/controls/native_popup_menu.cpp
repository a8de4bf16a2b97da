#include "ui/controls/native_popup_menu.h"

#include "ui/appearance/toolkit_bridge.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QClipboard>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTextEdit>

#include <algorithm>
#include <cmath>

namespace {

constexpr char kTagStringProperty[] = "TagString";
constexpr char kRightTextProperty[] = "lpRightText";
constexpr char kRightColorProperty[] = "lpRightColor";
constexpr char kItemTagProperty[] = "lpItemTag";
constexpr int kMinimumMenuWidth = 120;
// Item texts are measured in the menu font at 14 logical pixels (a point of the original).
constexpr int kMeasureFontPixels = 14;
// Room left of an item's text (check and icon column) and right of the right-hand text.
constexpr int kTextInset = 28;
constexpr int kRightMargin = 12;

// Draws an entry that carries a right-hand text: the left text as usual, the right one in its own
// colour, right-aligned at the menu's right margin (the menu is at least as wide as its tab stop).
class TRightTextMenuStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;

  void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                   const QWidget* widget) const override {
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    const auto* menu = qobject_cast<const QMenu*>(widget);
    const QAction* action = item && menu && element == CE_MenuItem ? menu->actionAt(item->rect.center()) : nullptr;
    if (!action || !action->property(kRightTextProperty).isValid()) {
      QProxyStyle::drawControl(element, option, painter, widget);
      return;
    }
    QStyleOptionMenuItem left = *item;
    left.text = left.text.section(QLatin1Char('\t'), 0, 0);
    QProxyStyle::drawControl(element, &left, painter, widget);
    painter->save();
    painter->setFont(item->font);
    painter->setPen(AlphaColorToNSColor(action->property(kRightColorProperty).toUInt()));
    const QRect area = item->rect.adjusted(0, 0, -kRightMargin, 0);
    painter->drawText(area, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine,
                      action->property(kRightTextProperty).toString());
    painter->restore();
  }
};

// The drawing width of a text followed by one tab: the tab runs to the next of the default tab
// stops, which lie every 28 units.
double TextWithTabWidth(const QFontMetricsF& metrics, const QString& text) {
  constexpr double kDefaultTabInterval = 28.0;
  return (std::floor(metrics.horizontalAdvance(text) / kDefaultTabInterval) + 1.0) * kDefaultTabInterval;
}

bool IsSeparatorItem(const QAction* item) { return item->isSeparator() || item->text() == QLatin1String("-"); }

// A control's context menus: its own (AttachTo) before its standard one (ReplaceInternalMenu).
// A child of the control, so requests for a deleted control never reach it.
class TContextMenuLink : public QObject {
 public:
  explicit TContextMenuLink(QWidget* control) : QObject(control), FControl(control) {
    setObjectName(QStringLiteral("lpContextMenuLink"));
    control->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(control, &QWidget::customContextMenuRequested, this, &TContextMenuLink::Show);
  }
  static TContextMenuLink* Of(QWidget* control) {
    auto* link = control->findChild<TContextMenuLink*>(QStringLiteral("lpContextMenuLink"), Qt::FindDirectChildrenOnly);
    return link ? link : new TContextMenuLink(control);
  }
  static const TContextMenuLink* Find(const QWidget* control) {
    return control->findChild<TContextMenuLink*>(QStringLiteral("lpContextMenuLink"), Qt::FindDirectChildrenOnly);
  }

  QPointer<TNativePopupMenu> PopupMenu;
  QPointer<TNativePopupMenu> InternalMenu;

 private:
  void Show(const QPoint& pos) {
    TNativePopupMenu* menu = PopupMenu ? PopupMenu.data() : InternalMenu.data();
    if (!menu || !FControl) return;
    // A scroll area reports the point in its viewport's coordinates.
    const auto* area = qobject_cast<QAbstractScrollArea*>(FControl.data());
    const QWidget* origin = area ? area->viewport() : FControl.data();
    menu->Popup(origin->mapToGlobal(pos));
  }
  QPointer<QWidget> FControl;
};

// The standard context menu of an editing control, in the order the designer's standard menus
// have: cut, copy, paste, delete, a separator and select all.
template <class TControl>
QList<QAction*> MakeStandardItems(TControl* control, QObject* owner) {
  QList<QAction*> items;
  const auto add = [&](const char* name, const QString& text, auto handler) {
    auto* action = new QAction(text, owner);
    action->setObjectName(QLatin1String(name));
    QObject::connect(action, &QAction::triggered, control, handler);
    items.append(action);
  };
  add("cut", QStringLiteral("Cut"), [control] { control->cut(); });
  add("copy", QStringLiteral("Copy"), [control] { control->copy(); });
  add("paste", QStringLiteral("Paste"), [control] { control->paste(); });
  if constexpr (std::is_same_v<TControl, QLineEdit>)
    add("delete", QStringLiteral("Delete"), [control] { control->del(); });
  else
    add("delete", QStringLiteral("Delete"), [control] { control->textCursor().removeSelectedText(); });
  auto* separator = new QAction(QStringLiteral("-"), owner);
  items.append(separator);
  add("selectall", QStringLiteral("Select All"), [control] { control->selectAll(); });
  return items;
}

struct TEditState {
  bool ReadOnly;
  bool HasSelection;
  bool HasText;
};

TEditState StateOf(const QLineEdit* e) { return {e->isReadOnly(), e->hasSelectedText(), !e->text().isEmpty()}; }
TEditState StateOf(const QPlainTextEdit* e) {
  return {e->isReadOnly(), e->textCursor().hasSelection(), !e->document()->isEmpty()};
}
TEditState StateOf(const QTextEdit* e) {
  return {e->isReadOnly(), e->textCursor().hasSelection(), !e->document()->isEmpty()};
}

template <class TControl>
void ReplaceInternalMenuOf(TControl* control) {
  if (!control) return;
  TContextMenuLink* link = TContextMenuLink::Of(control);
  if (link->InternalMenu) return;  // a second call keeps the first menu
  auto* menu = new TNativePopupMenu(control);
  const QList<QAction*> standard = MakeStandardItems(control, menu);
  TNativePopupMenu::CopyStandardItems(standard, *menu);
  // As the platform's presentations do, the entries follow the control's state at each opening.
  QObject::connect(menu, &TNativePopupMenu::OnPopup, control, [menu, control] {
    const TEditState s = StateOf(control);
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const bool canPaste = clipboard && !clipboard->text().isEmpty();
    for (QAction* item : menu->Items()) {
      const QString name = item->objectName();
      if (name == QLatin1String("cut")) item->setEnabled(!s.ReadOnly && s.HasSelection);
      if (name == QLatin1String("copy")) item->setEnabled(s.HasSelection);
      if (name == QLatin1String("paste")) item->setEnabled(!s.ReadOnly && canPaste);
      if (name == QLatin1String("selectall")) item->setEnabled(s.HasText);
    }
  });
  link->InternalMenu = menu;
}

}  // namespace

TNativePopupMenu::TNativePopupMenu(QWidget* parent) : QMenu(parent) {
  auto* style = new TRightTextMenuStyle;
  style->setParent(this);
  setStyle(style);
  setMinimumWidth(kMinimumMenuWidth);
  connect(this, &QMenu::aboutToShow, this, [this] {
    if (!FBuiltForOpening) RebuildNativeMenu();
  });
}

TNativePopupMenu::~TNativePopupMenu() {
  // Items that die with this menu must not reach the item table after it is gone.
  for (const QList<QPointer<QAction>>& items : std::as_const(FItems))
    for (const QPointer<QAction>& item : items)
      if (item) disconnect(item.data(), nullptr, this, nullptr);
}

void TNativePopupMenu::AddItem(QAction* item, QAction* toItem) {
  if (!item) return;
  if (!item->parent()) item->setParent(this);
  // A removed item takes its sub-items with it.
  connect(item, &QObject::destroyed, this, &TNativePopupMenu::ItemDestroyed, Qt::UniqueConnection);
  FItems[toItem].append(item);
}

void TNativePopupMenu::ItemDestroyed(QObject* item) {
  // Its QAction part is gone already: the item is only an address here.
  FItems.remove(item);
}

QList<QAction*> TNativePopupMenu::Items(QAction* parentItem) const {
  QList<QAction*> live;
  for (const QPointer<QAction>& item : FItems.value(parentItem))
    if (item) live.append(item.data());
  return live;
}

void TNativePopupMenu::AddObjectWithRightText(QAction* AObject, const TRightItem& RightItem) {
  AddObjectWithRightText(nullptr, AObject, RightItem);
}

void TNativePopupMenu::AddObjectWithRightText(QAction* ToItem, QAction* AObject, const TRightItem& RightItem) {
  UpdateObjectWithRightText(AObject, RightItem);
  AddItem(AObject, ToItem);
}

void TNativePopupMenu::UpdateObjectWithRightText(QAction* AObject, const TRightItem& RightItem) {
  if (AObject) AObject->setProperty(kTagStringProperty, EncodeRightItem(RightItem));
}

void TNativePopupMenu::Popup(const QPoint& screenPoint) {
  // OnPopup may still fill an empty menu: only the rebuilt menu tells whether there is anything
  // to show.
  RebuildNativeMenu();
  if (actions().isEmpty()) return;
  FBuiltForOpening = true;
  popup(screenPoint);
  FBuiltForOpening = false;
}

void TNativePopupMenu::AttachTo(QWidget* control) {
  if (control) TContextMenuLink::Of(control)->PopupMenu = this;
}

void TNativePopupMenu::ReplaceInternalMenu(QLineEdit* edit) { ReplaceInternalMenuOf(edit); }
void TNativePopupMenu::ReplaceInternalMenu(QPlainTextEdit* memo) { ReplaceInternalMenuOf(memo); }
void TNativePopupMenu::ReplaceInternalMenu(QTextEdit* memo) { ReplaceInternalMenuOf(memo); }

void TNativePopupMenu::ReplaceInternalMenu(QAbstractSpinBox* box) {
  auto* text = box ? box->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly) : nullptr;
  if (!text) return;
  ReplaceInternalMenuOf(text);
  TContextMenuLink::Of(box)->InternalMenu = TContextMenuLink::Of(text)->InternalMenu;
}

TNativePopupMenu* TNativePopupMenu::InternalMenuOf(const QWidget* control) {
  const TContextMenuLink* link = control ? TContextMenuLink::Find(control) : nullptr;
  return link ? link->InternalMenu.data() : nullptr;
}

void TNativePopupMenu::CopyStandardItems(const QList<QAction*>& source, TNativePopupMenu& target) {
  const int last = std::min<int>(static_cast<int>(source.size()) - 1, 6);
  for (int i = 0; i <= last; ++i) {
    if (i == 3) continue;  // Delete
    const QAction* from = source.at(i);
    auto* item = new QAction(from->text(), &target);
    item->setObjectName(from->objectName());
    QObject::connect(item, &QAction::triggered, from, &QAction::trigger);
    target.AddItem(item);
  }
}

QString TNativePopupMenu::EncodeRightItem(const TRightItem& RightItem) {
  return RightItem.aText + QLatin1Char('\n') + QString::number(RightItem.aColor);
}

bool TNativePopupMenu::TryDecodeRightItem(const QString& TagString, TRightItem& RightItem) {
  if (TagString.isEmpty()) return false;
  const QStringList parts = TagString.split(QLatin1Char('\n'), Qt::KeepEmptyParts);
  if (parts.size() != 2 || parts.at(0).isEmpty()) return false;
  bool ok = false;
  const qint64 color = parts.at(1).toLongLong(&ok);
  if (!ok) return false;
  RightItem.aText = parts.at(0);
  RightItem.aColor = static_cast<TAlphaColor>(static_cast<quint64>(color) & 0xFFFFFFFFu);
  return true;
}

int TNativePopupMenu::TabStopFor(double widestWidth) {
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  return static_cast<int>(std::nearbyint(std::clamp(widestWidth, 50.0, 700.0) + 100.0));
}

void TNativePopupMenu::RebuildNativeMenu() {
  Q_EMIT OnPopup();
  clear();
  for (const QPointer<QMenu>& submenu : FSubmenus) delete submenu.data();
  FSubmenus.clear();
  FTabStop = AddNativeItems(this, nullptr);
}

// Fills one menu level from the children of parentItem and returns its tab stop.
int TNativePopupMenu::AddNativeItems(QMenu* menu, QAction* parentItem) {
  const QList<QAction*> items = Items(parentItem);
  QFont measureFont = menu->font();
  measureFont.setPixelSize(kMeasureFontPixels);
  const QFontMetricsF metrics(measureFont);
  double widest = 0;
  for (const QAction* item : items)
    if (item->isVisible()) widest = std::max(widest, TextWithTabWidth(metrics, item->text()));
  const int tabStop = TabStopFor(widest);

  bool anyRightText = false;
  for (QAction* item : items) {
    if (IsSeparatorItem(item)) {
      menu->addSeparator();
      continue;
    }
    auto* native = new QAction(item->text(), menu);
    native->setProperty(kItemTagProperty, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
    // Only a checked item shows a check mark; an unchecked one shows nothing at all.
    native->setCheckable(item->isChecked());
    native->setChecked(item->isChecked());
    native->setShortcut(item->shortcut());
    native->setShortcutContext(Qt::WidgetShortcut);
    native->setVisible(item->isVisible());
    native->setEnabled(item->isEnabled());
    native->setIcon(item->icon());
    native->setIconVisibleInMenu(!item->icon().isNull());
    TRightItem right;
    if (TryDecodeRightItem(item->property(kTagStringProperty).toString(), right)) {
      native->setText(item->text() + QLatin1Char('\t') + right.aText);
      native->setProperty(kRightTextProperty, right.aText);
      native->setProperty(kRightColorProperty, right.aColor);
      anyRightText = true;
    }
    if (!Items(item).isEmpty()) {
      auto* submenu = new QMenu(this);
      submenu->setStyle(style());
      submenu->setMinimumWidth(kMinimumMenuWidth);
      AddNativeItems(submenu, item);
      native->setMenu(submenu);
      FSubmenus.append(submenu);
    } else {
      connect(native, &QAction::triggered, this, [this, native] { ItemActivated(native); });
    }
    menu->addAction(native);
  }
  // The tab stop puts every right-hand text's right edge at the same place.
  menu->setMinimumWidth(anyRightText ? std::max(kMinimumMenuWidth, kTextInset + tabStop + kRightMargin)
                                     : kMinimumMenuWidth);
  return tabStop;
}

QAction* TNativePopupMenu::FindItemByTag(quintptr tag, QAction* parentItem) const {
  for (QAction* item : Items(parentItem)) {
    if (Items(item).isEmpty()) {
      if (reinterpret_cast<quintptr>(item) == tag) return item;
    } else if (QAction* found = FindItemByTag(tag, item)) {
      return found;
    }
  }
  return nullptr;
}

void TNativePopupMenu::ItemActivated(const QAction* nativeItem) {
  const quintptr tag = nativeItem->property(kItemTagProperty).value<quintptr>();
  if (QAction* item = FindItemByTag(tag, nullptr)) item->trigger();
}
