/*
 * Walks a window's controls, sorts each into one kind, and applies the font, colours and patches
 * for that kind. RestyleFormControls hands each control of the window to Restyle, which dispatches
 * on KindOf; the inner parts of spin boxes, combo boxes and tree-view headers are styled with
 * their owner instead. Dark colours go through EnterAppearance, which saves the light palette and
 * auto-fill flag as widget properties on the first dark pass and restores them on the next light
 * pass, so each helper calls it before its other changes.
 */
#include "ui/controls/form_restyler.h"

#include "ui/appearance/style_resources.h"
#include "ui/appearance/system_font.h"
#include "ui/appearance/toolkit_bridge.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/control_patches.h"
#include "ui/controls/expander.h"
#include "ui/controls/key_event_hook.h"
#include "ui/controls/memo_edit_style_handler.h"
#include "ui/controls/native_combo_box.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/views/chart_widget.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeView>

namespace {

constexpr TAlphaColor kPressedText = 0xFFFFFFFF;
constexpr TAlphaColor kDarkLink = 0xFF4AADFF;
constexpr TAlphaColor kDarkLine = 0xFF5A5A5A;
constexpr TAlphaColor kDarkInfoPanelFill = 0xFF565656;
constexpr TAlphaColor kDarkStroke = 0xFF484748;
constexpr TAlphaColor kDarkHeaderFill = 0xFF2B2B2B;
constexpr TAlphaColor kDarkHeaderText = 0xFFE0DFDF;
constexpr TAlphaColor kDarkTreeFill = 0xFF262627;
constexpr TAlphaColor kDarkDisabledNodeText = 0xFF6F6F6F;
constexpr int kTreeScrollBarSize = 8;
constexpr int kTreeHeaderHeight = 24;

constexpr char kLightPaletteProperty[] = "lpLightPalette";
constexpr char kLightAutoFillProperty[] = "lpLightAutoFill";
constexpr char kNormalTextProperty[] = "lpNormalText";
constexpr char kPressedTextProperty[] = "lpPressedText";

QColor StyledTextColor() { return AlphaColorToNSColor(TUIHelper::GetStyledTextFontColor()); }

enum class TKind {
  None, Edit, Memo, PushButton, Label, NativeComboBox, CheckBox, RadioButton, Chart, Tab, GroupBox,
  HeaderItem, SpeedButton, Expander, Line, TreeView, Rectangle,
};

// The first kind in the restyler's order that the widget is.
TKind KindOf(const QWidget* w) {
  // Spin boxes and line edits are tested first, so a number box is styled as an edit; an editable
  // combo box also counts as an edit, while a plain non-native combo box is left unstyled.
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) return TKind::Edit;
  if (const auto* combo = qobject_cast<const QComboBox*>(w)) {
    if (qobject_cast<const TNativeComboBox*>(w)) return TKind::NativeComboBox;
    return combo->isEditable() ? TKind::Edit : TKind::None;
  }
  // A text edit marked as a native view for the key hook is skipped, so only unmarked text edits
  // are memos.
  if (qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w))
    return TKeyEventHook::NativeViewKind(w) == TNativeViewKind::None ? TKind::Memo : TKind::None;
  if (qobject_cast<const QPushButton*>(w)) return TKind::PushButton;
  if (qobject_cast<const QLabel*>(w)) return TKind::Label;
  if (qobject_cast<const QCheckBox*>(w)) return TKind::CheckBox;
  if (qobject_cast<const QRadioButton*>(w)) return TKind::RadioButton;
  if (qobject_cast<const TChartWidget*>(w)) return TKind::Chart;
  if (qobject_cast<const QTabBar*>(w)) return TKind::Tab;
  if (qobject_cast<const QGroupBox*>(w)) return TKind::GroupBox;
  if (qobject_cast<const QHeaderView*>(w)) return TKind::HeaderItem;
  if (qobject_cast<const QToolButton*>(w)) return TKind::SpeedButton;
  if (qobject_cast<const TExpander*>(w)) return TKind::Expander;
  // Only a plain QFrame drawn as a horizontal or vertical line counts; a subclass of QFrame fails
  // the meta-object check even when it has such a shape.
  if (const auto* frame = qobject_cast<const QFrame*>(w);
      frame && frame->metaObject() == &QFrame::staticMetaObject &&
      (frame->frameShape() == QFrame::HLine || frame->frameShape() == QFrame::VLine))
    return TKind::Line;
  if (qobject_cast<const QTreeView*>(w)) return TKind::TreeView;
  if (w->objectName() == QLatin1String("rtInfoPanel")) return TKind::Rectangle;
  return TKind::None;
}

// Inner parts of compound controls are styled with their control.
bool IsInnerPart(const QWidget* w) {
  // The line edit of a spin box, the parts inside a combo box and a tree view's own header are
  // skipped by the walk, because RestyleEdit and RestyleTreeView style them with their owner.
  const QObject* parent = w->parent();
  return qobject_cast<const QAbstractSpinBox*>(parent) || qobject_cast<const QComboBox*>(parent) ||
         (qobject_cast<const QHeaderView*>(w) && qobject_cast<const QTreeView*>(parent));
}

void SetTextColor(QWidget* w, const QColor& color) {
  // Only the Active and Inactive groups change, so disabled text keeps the colour the palette
  // already had.
  QPalette palette = w->palette();
  for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
      palette.setColor(group, role, color);
  w->setPalette(palette);
}

void SetFont(QWidget* w, int size) {
  QFont font = w->font();
  font.setFamilies({SystemFontFamily()});
  font.setPointSize(size);
  w->setFont(font);
}

// Family, size and the styled text colour.
void GiveTextSettings(QWidget* w, int size) {
  SetFont(w, size);
  SetTextColor(w, StyledTextColor());
}

// Keeps the palette a widget had before the dark appearance changed it, and brings it back in the
// light one; true when the dark colours are to be set now.
bool EnterAppearance(QWidget* w) {
  if (TUIHelper::IsDarkMode) {
    // The light palette is saved only on the first dark pass; without this check, a later dark
    // pass would store the dark colours as the light ones.
    if (!w->property(kLightPaletteProperty).isValid()) {
      w->setProperty(kLightPaletteProperty, QVariant::fromValue(w->palette()));
      w->setProperty(kLightAutoFillProperty, w->autoFillBackground());
    }
    return true;
  }
  const QVariant light = w->property(kLightPaletteProperty);
  if (light.isValid()) {
    w->setPalette(light.value<QPalette>());
    w->setAutoFillBackground(w->property(kLightAutoFillProperty).toBool());
    // The saved values are cleared, so the next switch to dark saves the palette as it is at that
    // time.
    w->setProperty(kLightPaletteProperty, QVariant());
    w->setProperty(kLightAutoFillProperty, QVariant());
  }
  return false;
}

void SetRoles(QWidget* w, std::initializer_list<QPalette::ColorRole> roles, TAlphaColor color) {
  QPalette palette = w->palette();
  // setColor without a group sets the role in every colour group, Disabled included.
  for (QPalette::ColorRole role : roles) palette.setColor(role, AlphaColorToNSColor(color));
  w->setPalette(palette);
}

// Push and speed buttons show their text in the pressed colour while held down.
class TPressedTextFilter : public QObject {
 public:
  static TPressedTextFilter& Instance() {
    static auto* filter = new TPressedTextFilter;  // lives for the process
    return *filter;
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Only paints are watched: the down state is read just before the button draws, so the text
    // colour follows each press and release.
    if (event->type() != QEvent::Paint) return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button) return false;
    const QColor wanted = button->isDown() ? button->property(kPressedTextProperty).value<QColor>()
                                           : button->property(kNormalTextProperty).value<QColor>();
    // The palette is replaced only when the colour differs, so paints of an unchanged button leave
    // it alone; returning false lets the button then draw itself.
    if (wanted.isValid() && button->palette().color(QPalette::ButtonText) != wanted) {
      QPalette palette = button->palette();
      for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::ButtonText, wanted);
      button->setPalette(palette);
    }
    return false;
  }
};

void SetPressedTextColor(QAbstractButton* button, TAlphaColor pressed) {
  // The normal colour is captured now, when the button is styled, so a change of appearance needs
  // another restyle pass to refresh it.
  button->setProperty(kNormalTextProperty, StyledTextColor());
  button->setProperty(kPressedTextProperty, AlphaColorToNSColor(pressed));
  button->installEventFilter(&TPressedTextFilter::Instance());
}

// The line edit that shows an edit's text: the edit itself, or the inner one of a box.
QLineEdit* TextFieldOf(QWidget* w) {
  if (auto* edit = qobject_cast<QLineEdit*>(w)) return edit;
  if (auto* combo = qobject_cast<QComboBox*>(w)) return combo->lineEdit();
  // For a spin box this is its direct child line edit; any other widget without one gives null.
  return w->findChild<QLineEdit*>(QString(), Qt::FindDirectChildrenOnly);
}

void RestyleEdit(QWidget* w, int size, bool restyleOnly) {
  // Only a plain line edit's menu is replaced here; a combo box's inner edit and a spin box are
  // handled below.
  if (!restyleOnly)
    if (auto* edit = qobject_cast<QLineEdit*>(w)) TNativePopupMenu::ReplaceInternalMenu(edit);
  GiveTextSettings(w, size);
  TMemoEditStyleHandler::Bind(TextFieldOf(w));
  if (auto* combo = qobject_cast<QComboBox*>(w)) {
    // The drop-down list shows the edit's font and colour.
    combo->view()->setFont(combo->font());
    SetTextColor(combo->view(), StyledTextColor());
    if (!restyleOnly && combo->lineEdit()) TNativePopupMenu::ReplaceInternalMenu(combo->lineEdit());
  }
  if (auto* box = qobject_cast<QAbstractSpinBox*>(w)) {
    if (!restyleOnly) TNativePopupMenu::ReplaceInternalMenu(box);
    // A number box (decimal values) gets the number-box and spin-button patches. A spin box only
    // takes the wheel while focused: Qt would otherwise focus and step a box the wheel passes over.
    if (qobject_cast<QDoubleSpinBox*>(box)) {
      TControlPatches::PatchNumberBox(box, restyleOnly);
      TControlPatches::PatchSpinButtons(box, restyleOnly);
    } else {
      TControlPatches::PatchSpinBoxWheel(box, restyleOnly);
    }
  }
}

void RestyleMemo(QWidget* w, int size, bool restyleOnly) {
  if (!restyleOnly) {
    if (auto* plain = qobject_cast<QPlainTextEdit*>(w)) TNativePopupMenu::ReplaceInternalMenu(plain);
    if (auto* rich = qobject_cast<QTextEdit*>(w)) TNativePopupMenu::ReplaceInternalMenu(rich);
  }
  GiveTextSettings(w, size);
  TMemoEditStyleHandler::Bind(w);
}

void RestyleLabel(QLabel* label, int size) {
  // A label that shows rich text (links) gets the dark appearance's link colour.
  const bool dark = label->textFormat() == Qt::RichText && EnterAppearance(label);
  GiveTextSettings(label, size);
  // dark is false for labels that are not rich text, because EnterAppearance is only reached for
  // rich text, so those labels never store a light palette and only take the font and text colour.
  if (dark) SetRoles(label, {QPalette::Link, QPalette::LinkVisited}, kDarkLink);
}

void RestyleChart(TChartWidget* chart, int size) {
  QFont legend = chart->LegendFont();
  legend.setPointSize(size);
  legend.setFamilies({SystemFontFamily()});
  chart->SetLegendFont(legend);
  QFont labels = chart->LeftAxisLabelFont();
  labels.setPointSize(size);
  labels.setFamilies({SystemFontFamily()});
  chart->SetLeftAxisLabelFont(labels);
}

void RestyleLine(QFrame* line) {
  // Only horizontal lines change, and only in the dark appearance.
  if (line->frameShape() != QFrame::HLine) return;
  // In the light appearance EnterAppearance has already put back the saved palette, so nothing
  // more is set.
  if (EnterAppearance(line)) SetRoles(line, {QPalette::WindowText, QPalette::Dark, QPalette::Light, QPalette::Mid}, kDarkLine);
}

void RestyleInfoPanel(QWidget* panel) {
  // In the light appearance the saved palette and auto-fill flag are back and nothing else
  // changes; in the dark one the panel gets its fill and line roles and paints its background.
  if (!EnterAppearance(panel)) return;
  SetRoles(panel, {QPalette::Window}, kDarkInfoPanelFill);
  SetRoles(panel, {QPalette::WindowText, QPalette::Dark, QPalette::Light, QPalette::Mid}, kDarkStroke);
  panel->setAutoFillBackground(true);
}

// Draws nodes without the focus rectangle around the current one.
class TNoFocusItemDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    // Clearing the focus flag stops the style from drawing the current node's focus rectangle; the
    // rest of the option stays as the stock delegate made it.
    option->state &= ~QStyle::State_HasFocus;
  }
};

// Only the view's stock delegate is replaced; a delegate of the form's own stays as it is.
void ShowNoFocus(QTreeView* view) {
  view->setAllColumnsShowFocus(false);  // the row-wide rectangle the view draws itself
  QAbstractItemDelegate* current = view->itemDelegate();
  if (dynamic_cast<TNoFocusItemDelegate*>(current)) return;  // an earlier pass put it there
  if (current && current->metaObject() != &QStyledItemDelegate::staticMetaObject) return;
  view->setItemDelegate(new TNoFocusItemDelegate(view));
  // The replaced stock delegate is deleted only when the view owns it; deleteLater defers the
  // deletion to the event loop.
  if (current && current->parent() == view) current->deleteLater();
}

void RestyleTreeView(QTreeView* view, bool restyleOnly) {
  QHeaderView* header = view->header();
  // Both palettes are saved or restored before any change below. In the light appearance the
  // restore runs first, so the font, text colour and header colours set later are not overwritten.
  // The header's own result is unused: the view's result decides the dark colours for both.
  const bool dark = EnterAppearance(view);
  if (header) EnterAppearance(header);
  view->verticalScrollBar()->setFixedWidth(kTreeScrollBarSize);
  view->horizontalScrollBar()->setFixedHeight(kTreeScrollBarSize);
  // Nodes and column headers get the system size without the delta.
  SetFont(view, SystemFontSize());
  view->setSelectionBehavior(QAbstractItemView::SelectRows);
  ShowNoFocus(view);
  SetTextColor(view, StyledTextColor());
  if (header) {
    SetFont(header, SystemFontSize());
    header->setFixedHeight(kTreeHeaderHeight);
    SetTextColor(header, StyledTextColor());
  }
  if (dark) {
    SetRoles(view, {QPalette::Base, QPalette::Window}, kDarkTreeFill);
    SetRoles(view, {QPalette::Dark, QPalette::Mid}, kDarkStroke);
    QPalette palette = view->palette();
    // Only the Disabled group's Text role changes; enabled nodes keep the styled text colour set
    // above.
    palette.setColor(QPalette::Disabled, QPalette::Text, AlphaColorToNSColor(kDarkDisabledNodeText));
    view->setPalette(palette);
    if (header) {
      SetRoles(header, {QPalette::Button, QPalette::Window}, kDarkHeaderFill);
      SetRoles(header, {QPalette::ButtonText, QPalette::WindowText}, kDarkHeaderText);
      SetRoles(header, {QPalette::Dark, QPalette::Mid, QPalette::Light}, kDarkStroke);
    }
  } else if (header) {
    // The listeners run before the new style is loaded: take the colours it will bring.
    const QPalette system = AccentStylePalette();
    QPalette palette = header->palette();
    palette.setColor(QPalette::Button, system.color(QPalette::Base));
    palette.setColor(QPalette::ButtonText, system.color(QPalette::ButtonText));
    header->setPalette(palette);
  }
  // Disabled nodes are filled like the others.
  QPalette palette = view->palette();
  // Copies the Active Base into the Disabled group after the appearance colours are set, so in
  // either appearance a disabled view or node gets the current fill.
  palette.setColor(QPalette::Disabled, QPalette::Base, palette.color(QPalette::Active, QPalette::Base));
  view->setPalette(palette);
  TControlPatches::PatchTreeView(view, restyleOnly);
}

void Restyle(QWidget* w, int delta, bool restyleOnly) {
  // Example: a system size of 13 and a delta of -2 give 11 points to every control that takes the
  // size; tree views use the system size instead.
  const int size = SystemFontSize() + delta;
  switch (KindOf(w)) {
    case TKind::Edit:
      RestyleEdit(w, size, restyleOnly);
      break;
    case TKind::Memo:
      RestyleMemo(w, size, restyleOnly);
      break;
    case TKind::PushButton:
      GiveTextSettings(w, size);
      // Push buttons take the pressed text colour while held and, on the first pass, the
      // enabled-change patch.
      SetPressedTextColor(static_cast<QPushButton*>(w), kPressedText);
      TControlPatches::PatchButton(static_cast<QPushButton*>(w), restyleOnly);
      break;
    case TKind::NativeComboBox:
      // A native combo box sets its own font size; its list entries get their font and colour item
      // by item.
      static_cast<TNativeComboBox*>(w)->SetFontSize(size);
      RestyleListItems(static_cast<TNativeComboBox*>(w), delta);
      SetTextColor(w, StyledTextColor());
      break;
    case TKind::Label:
      RestyleLabel(static_cast<QLabel*>(w), size);
      break;
    case TKind::CheckBox:
    case TKind::RadioButton:
    case TKind::Tab:
    case TKind::GroupBox:
    // A HeaderItem reaches this case only when its parent is not a tree view, because IsInnerPart
    // skips a tree's own header.
    case TKind::HeaderItem:
      GiveTextSettings(w, size);
      break;
    case TKind::Chart:
      RestyleChart(static_cast<TChartWidget*>(w), size);
      break;
    case TKind::SpeedButton:
      GiveTextSettings(w, size);
      SetPressedTextColor(static_cast<QToolButton*>(w), kPressedText);
      break;
    case TKind::Expander:
      GiveTextSettings(w, size);
      TControlPatches::HookExpander(static_cast<TExpander*>(w));
      break;
    case TKind::Line:
      RestyleLine(static_cast<QFrame*>(w));
      break;
    case TKind::TreeView:
      RestyleTreeView(static_cast<QTreeView*>(w), restyleOnly);
      break;
    case TKind::Rectangle:
      RestyleInfoPanel(w);
      break;
    case TKind::None:
      break;
  }
}

}  // namespace

void RestyleFormControls(QWidget* form, int fontSizeDelta, bool restyleOnly) {
  if (!form) return;
  // The controls as they are now: menus and patches made on the way are not walked again.
  const QList<QWidget*> controls = form->findChildren<QWidget*>();
  // Each control is held by a QPointer, so a control deleted while an earlier one is restyled is
  // skipped rather than touched.
  for (const QPointer<QWidget>& w : QList<QPointer<QWidget>>(controls.begin(), controls.end()))
    if (w && w->window() == form && !IsInnerPart(w)) Restyle(w, fontSizeDelta, restyleOnly);
}

void RestyleListItems(QComboBox* box, int fontSizeDelta) {
  if (!box) return;
  // The font is built from the family alone, so it takes none of the combo box's own font
  // settings.
  QFont font(SystemFontFamily());
  font.setPointSize(SystemFontSize() + fontSizeDelta);
  const QColor color = StyledTextColor();
  // Only the items present now get the data: an empty box changes nothing, and items added later
  // keep their defaults.
  for (int i = 0; i < box->count(); ++i) {
    box->setItemData(i, font, Qt::FontRole);
    box->setItemData(i, color, Qt::ForegroundRole);
  }
}
