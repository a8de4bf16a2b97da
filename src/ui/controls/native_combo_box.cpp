#include "ui/controls/native_combo_box.h"

#include "ui/appearance/system_font.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/control_patches.h"

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QProxyStyle>
#include <QStyleOptionMenuItem>
#include <QTextDocument>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr char kEntryIndexProperty[] = "lpEntryIndex";
// Sections are drawn in this grey, the colour of the original's section headers.
const QColor kSectionColor(0x8c, 0x8c, 0x8c);
// An indentation level: the width of one em.
const QString kIndent = QStringLiteral("\u2003");
constexpr double kFontListCapHeight = 20.0;
constexpr char kFontListProperty[] = "lpFontList";
constexpr int kFontListRowHeight = 26;

int HalfEven(double value) {
  // nearbyint rounds halves to the even neighbour in the default rounding mode.
  return static_cast<int>(std::nearbyint(value));
}

// Menu texts treat a single ampersand as a mnemonic marker: double every one to show it.
QString MenuText(const QString& title) {
  QString text = title;
  return text.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// In font-list mode every row is at least 26 units high, so tall fonts have room.
class TFontListMenuStyle : public QProxyStyle {
 public:
  using QProxyStyle::QProxyStyle;
  QSize sizeFromContents(ContentsType type, const QStyleOption* option, const QSize& size,
                         const QWidget* widget) const override {
    QSize result = QProxyStyle::sizeFromContents(type, option, size, widget);
    const auto* item = qstyleoption_cast<const QStyleOptionMenuItem*>(option);
    if (type == CT_MenuItem && item && item->menuItemType != QStyleOptionMenuItem::Separator && widget &&
        widget->property(kFontListProperty).toBool())
      result.setHeight(std::max(result.height(), kFontListRowHeight));
    return result;
  }
};

}  // namespace

TNativeComboBox::TNativeComboBox(QWidget* parent) : QComboBox(parent) {
  FNativeMenu = new QMenu(this);
  FNativeMenu->setObjectName(QStringLiteral("lpComboMenu"));
  auto* style = new TFontListMenuStyle;
  style->setParent(FNativeMenu);
  FNativeMenu->setStyle(style);
  FMenuFontSize = QFontInfo(FNativeMenu->font()).pixelSize();
  SetFontSize(HalfEven(QFontInfo(QFontDatabase::systemFont(QFontDatabase::GeneralFont)).pointSizeF()));
  connect(this, &QComboBox::currentIndexChanged, this, &TNativeComboBox::HandleItemIndexChange);
  // The combo box's own handler, connected first, selects the first entry of an empty box.
  connect(model(), &QAbstractItemModel::rowsAboutToBeInserted, this, [this] { FItemsArriving = true; });
  connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { FItemsArriving = false; });
  TControlPatches::NoWheelFocus(this);
}

qint64 TNativeComboBox::Tag() const { return TControlPatches::Tag(this); }

void TNativeComboBox::SetTag(qint64 value) { TControlPatches::SetTag(this, value); }

void TNativeComboBox::SetFontSize(int value) {
  FFontSize = value;
  QFont entryFont(SystemFontFamily());
  entryFont.setPointSize(value);
  for (int i = 0; i < count(); ++i) setItemData(i, entryFont, Qt::FontRole);
  // The box shows the selected entry: it gets the entries' font.
  QFont shown = font();
  shown.setFamilies({SystemFontFamily()});
  shown.setPointSize(value);
  setFont(shown);
}

void TNativeComboBox::SetShowHint(bool value) {
  FShowHint = value;
  ApplyHint();
}

void TNativeComboBox::SetHint(const QString& hint) {
  FHint = hint;
  ApplyHint();
}

void TNativeComboBox::ApplyHint() {
  if (!FShowHint || FHint.isEmpty()) {
    setToolTip(QString());
    return;
  }
  // A tooltip that looks like markup would be rendered as such: show the names as written.
  setToolTip(Qt::mightBeRichText(FHint) ? QStringLiteral("<p style='white-space:pre'>%1</p>").arg(FHint.toHtmlEscaped())
                                        : FHint);
}

TNativeComboBox::TMenuPlacement TNativeComboBox::MenuPlacement(const QSize& box, bool fromBottom) {
  if (fromBottom) return {QPoint(0, box.height() + 4), box.width()};
  return {QPoint(0, 0), box.width() - 9};
}

QString TNativeComboBox::EntryTitle(const QString& item) {
  QString title = item;
  return title.replace(QLatin1String("&&"), QLatin1String("&"));
}

int TNativeComboBox::FontListEntrySize(double capHeight, double menuFontSize) {
  if (capHeight > kFontListCapHeight) return HalfEven(kFontListCapHeight / capHeight * menuFontSize);
  return HalfEven(menuFontSize);
}

void TNativeComboBox::mousePressEvent(QMouseEvent* event) {
  // Only the left button opens the list; the platform's own list never opens.
  if (event->button() == Qt::LeftButton) showPopup();
  event->accept();
}

void TNativeComboBox::wheelEvent(QWheelEvent* event) {
  if (hasFocus())
    QComboBox::wheelEvent(event);
  else
    event->ignore();  // the parent may scroll instead
}

void TNativeComboBox::showPopup() {
  UpdateMenuColors();
  FNativeMenu->clear();
  FNativeMenu->setProperty(kFontListProperty, FIsFontList);
  for (int i = 0; i < count(); ++i) AddEntry(i);
  const TMenuPlacement placement = MenuPlacement(size(), FDropDownFromControlBotton);
  FNativeMenu->setMinimumWidth(placement.MinimumWidth);
  FNativeMenu->popup(mapToGlobal(placement.Origin));
}

void TNativeComboBox::hidePopup() { FNativeMenu->hide(); }

void TNativeComboBox::AddEntry(int index) {
  const QString title = EntryTitle(itemText(index));
  auto* entry = new QAction(MenuText(title), FNativeMenu);
  entry->setProperty(kEntryIndexProperty, index);
  if (FIsFontList) {
    // Each entry is drawn in the font it names; fonts that would stand out too tall are scaled
    // down. A name without a font has no cap height and keeps the menu size.
    const bool known = QFontDatabase::families().contains(itemText(index));
    QFont probe(itemText(index));
    probe.setPixelSize(FMenuFontSize);
    const double capHeight = known ? QFontMetricsF(probe).capHeight() : 0.0;
    QFont shown(itemText(index));
    shown.setPixelSize(std::max(1, FontListEntrySize(capHeight, FMenuFontSize)));
    entry->setFont(shown);
  } else {
    if (FIndentations.contains(index)) entry->setText(kIndent + entry->text());
    if (FSections.contains(index)) {
      entry->setEnabled(false);
      QFont bold = FNativeMenu->font();
      bold.setBold(true);
      entry->setFont(bold);
    }
  }
  if (index == currentIndex()) {
    entry->setCheckable(true);
    entry->setChecked(true);
  }
  connect(entry, &QAction::triggered, this, [this, index] { UserChoice(index); });
  FNativeMenu->addAction(entry);
}

void TNativeComboBox::UpdateMenuColors() {
  QPalette palette = FNativeMenu->palette();
  for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, kSectionColor);
  if (FIsFontList) {
    const QColor text = QApplication::palette().color(QPalette::ButtonText);
    const bool dark = TUIHelper::IsDarkMode;
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      for (QPalette::ColorRole role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText})
        palette.setColor(group, role, text);
      // White on the selection colour in the light appearance; the dark one keeps the text colour.
      palette.setColor(group, QPalette::HighlightedText, dark ? text : QColor(Qt::white));
    }
  }
  FNativeMenu->setPalette(palette);
}

void TNativeComboBox::UserChoice(int index) {
  if (index < 0 || index >= count()) return;
  setCurrentIndex(index);
  Q_EMIT activated(index);
  Q_EMIT textActivated(itemText(index));
}

int TNativeComboBox::FirstNonSection() const {
  for (int i = 0; i < count(); ++i)
    if (!FSections.contains(i)) return i;
  return -1;
}

void TNativeComboBox::HandleItemIndexChange(int index) {
  Q_EMIT Change(index);
  // A section header never stays selected: the last real selection comes back, or the first
  // entry that is not a section when there was none.
  if (index >= 0 && FSections.contains(index)) {
    const bool lastUsable = FLastSelected >= 0 && FLastSelected < count() && !FSections.contains(FLastSelected);
    setCurrentIndex(lastUsable ? FLastSelected : FirstNonSection());
    return;
  }
  FLastSelected = index;
  // The hint mode waits for a change after loading, when the form has set Tag, ShowHint and Hint.
  if (FItemsArriving) return;
  if (Tag() == 0) SetTag(FShowHint && FHint.isEmpty() ? kAutoHint : kFixedHint);
  if (IsAutoHint()) SetHint(index >= 0 ? itemText(index) : QString());
}
