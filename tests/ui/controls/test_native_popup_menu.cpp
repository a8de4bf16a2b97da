// The native popup menu: rebuilt from its item tree at every opening, right-hand texts, the tab
// stop rule, activation through the current tree, and the standard menus of edits and memos.
#include "ui/controls/native_popup_menu.h"

#include "support/wait_until.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

namespace {

// Lists the entries in their shown order, with "<sep>" for a separator, so a whole menu compares
// with one expected list. After Popup these are the rebuilt entries, not the added items.
QStringList Texts(const QMenu& menu) {
  QStringList texts;
  for (const QAction* a : menu.actions()) texts << (a->isSeparator() ? QStringLiteral("<sep>") : a->text());
  return texts;
}

// Opens the menu, runs check on it while it shows, closes it again.
template <class F>
void WhileOpen(TNativePopupMenu& menu, F check) {
  // Opens at a fixed point and waits until the menu shows. ASSERT_TRUE returns from this helper
  // only, so on a timeout check never runs and the calling test goes on. Hiding at the end lets
  // the next call open the menu afresh.
  menu.Popup(QPoint(100, 100));
  ASSERT_TRUE(WaitUntil([&] { return menu.isVisible(); }));
  check();
  menu.hide();
}

struct TabStopCase {
  const char* name;
  double width;
  int tabStop;
};
// Prints only the row's name, so gtest reports a failing row by name.
void PrintTo(const TabStopCase& c, std::ostream* os) { *os << c.name; }

class TabStopTest : public ::testing::TestWithParam<TabStopCase> {};

// The rows show the rule: widths 0 and 30 both give 150, and 760 gives the same 800 as 700, so the
// width is held between bounds before 100 is added. Then 250.5 + 100 = 350.5 rounds to the even
// 350, and 251.5 + 100 = 351.5 rounds to 352.
TEST_P(TabStopTest, WidestTextClampedPlusHundredRoundedHalfToEven) {
  EXPECT_EQ(TNativePopupMenu::TabStopFor(GetParam().width), GetParam().tabStop);
}

INSTANTIATE_TEST_SUITE_P(Widths, TabStopTest,
                         ::testing::Values(TabStopCase{"Narrow", 30, 150}, TabStopCase{"None", 0, 150},
                                           TabStopCase{"Wide", 760, 800}, TabStopCase{"AtTheTop", 700, 800},
                                           TabStopCase{"HalfDownToEven", 250.5, 350},
                                           TabStopCase{"HalfUpToEven", 251.5, 352}),
                         [](const auto& p) { return std::string(p.param.name); });

struct RightTextCase {
  const char* name;
  QString tagString;
  bool decodes;
};
void PrintTo(const RightTextCase& c, std::ostream* os) { *os << c.name; }

class RightTextTest : public ::testing::TestWithParam<RightTextCase> {};

// Every row that decodes carries "Ctrl+C" and 4286611584, the decimal form of 0xFF808080, so one
// pair of checks serves all of them.
TEST_P(RightTextTest, ExactlyTextLineFeedAndDecimalColour) {
  TRightItem item;
  EXPECT_EQ(TNativePopupMenu::TryDecodeRightItem(GetParam().tagString, item), GetParam().decodes);
  if (GetParam().decodes) {
    EXPECT_EQ(item.aText, QStringLiteral("Ctrl+C"));
    EXPECT_EQ(item.aColor, 0xFF808080u);
  }
}

// The failing rows mark the format's rules: exactly one line feed, a non-empty text before it, and
// at least one decimal digit and nothing else after it. An empty string fails too.
INSTANTIATE_TEST_SUITE_P(
    TagStrings, RightTextTest,
    ::testing::Values(RightTextCase{"Valid", QStringLiteral("Ctrl+C\n4286611584"), true},
                      RightTextCase{"Empty", QString(), false},
                      RightTextCase{"NoLineFeed", QStringLiteral("Ctrl+C 4286611584"), false},
                      RightTextCase{"SecondLineFeed", QStringLiteral("Ctrl+C\n4286611584\n"), false},
                      RightTextCase{"LineFeedInText", QStringLiteral("Ctrl\n+C\n4286611584"), false},
                      RightTextCase{"EmptyText", QStringLiteral("\n4286611584"), false},
                      RightTextCase{"NothingAfter", QStringLiteral("Ctrl+C\n"), false},
                      RightTextCase{"Letters", QStringLiteral("Ctrl+C\ngrey"), false}),
    [](const auto& p) { return std::string(p.param.name); });

// Encoding writes the text, a line feed and the colour in decimal. Whatever an empty text encodes
// to, decoding refuses it, so an item with no right-hand text reads back as having none.
TEST(NativePopupMenu, EncodingRoundTripsAndAnEmptyTextDecodesToNothing) {
  const QString encoded = TNativePopupMenu::EncodeRightItem(TRightItem::Create(QStringLiteral("Ctrl+C"), 0xFF808080u));
  EXPECT_EQ(encoded, QStringLiteral("Ctrl+C\n4286611584"));
  TRightItem item;
  EXPECT_FALSE(TNativePopupMenu::TryDecodeRightItem(TNativePopupMenu::EncodeRightItem({QString(), 0xFF000000u}), item));
}

TEST(NativePopupMenu, RebuiltFromTheItemTreeAtEveryOpening) {
  TNativePopupMenu menu;
  auto* copy = new QAction(QStringLiteral("Copy"), &menu);
  auto* hiddenDash = new QAction(QStringLiteral("-"), &menu);
  hiddenDash->setVisible(false);
  auto* blankDash = new QAction(QStringLiteral(" -"), &menu);
  auto* twoDashes = new QAction(QStringLiteral("--"), &menu);
  auto* checked = new QAction(QStringLiteral("3D"), &menu);
  checked->setCheckable(true);
  checked->setChecked(true);
  auto* disabled = new QAction(QStringLiteral("Off"), &menu);
  disabled->setEnabled(false);
  auto* hidden = new QAction(QStringLiteral("Hidden"), &menu);
  hidden->setVisible(false);
  for (QAction* a : {copy, hiddenDash, blankDash, twoDashes, checked, disabled, hidden}) menu.AddItem(a);

  WhileOpen(menu, [&] {
    // The hidden item whose text is exactly "-" becomes a separator, while " -" and "--" stay text
    // entries. The hidden "Hidden" item still gets an entry, which is itself invisible.
    EXPECT_EQ(Texts(menu), (QStringList{"Copy", "<sep>", " -", "--", "3D", "Off", "Hidden"}));
    const QList<QAction*> shown = menu.actions();
    // Entries take over the checked, enabled and visible states of their items: Copy was never
    // checkable, so its entry is unchecked, and 3D's is checked.
    EXPECT_FALSE(shown.at(0)->isChecked());
    EXPECT_TRUE(shown.at(4)->isChecked());
    EXPECT_FALSE(shown.at(5)->isEnabled());
    EXPECT_FALSE(shown.at(6)->isVisible());
    // The menu shows its own entries, never the items themselves.
    EXPECT_FALSE(shown.contains(copy));
  });

  // Changes to the items show at the next opening; OnPopup may still change them.
  copy->setText(QStringLiteral("Copy all"));
  // Deleting an item takes it out of the tree, so the next opening has no "--" entry.
  delete twoDashes;
  // OnPopup runs before the rebuild, so the item enabled in it already shows enabled. "Off" is now
  // the fifth entry because "--" is gone.
  QObject::connect(&menu, &TNativePopupMenu::OnPopup, &menu, [&] { disabled->setEnabled(true); });
  WhileOpen(menu, [&] {
    EXPECT_EQ(Texts(menu), (QStringList{"Copy all", "<sep>", " -", "3D", "Off", "Hidden"}));
    EXPECT_TRUE(menu.actions().at(4)->isEnabled());
  });
}

TEST(NativePopupMenu, AnEntryClicksItsItemAndAStaleEntryDoesNothing) {
  TNativePopupMenu menu;
  auto* first = new QAction(QStringLiteral("First"), &menu);
  auto* second = new QAction(QStringLiteral("Second"), &menu);
  auto* check = new QAction(QStringLiteral("3D"), &menu);
  check->setCheckable(true);
  for (QAction* a : {first, second, check}) menu.AddItem(a);
  int firstClicks = 0, secondClicks = 0;
  QObject::connect(first, &QAction::triggered, [&] { ++firstClicks; });
  QObject::connect(second, &QAction::triggered, [&] { ++secondClicks; });

  // QPointer lets the entries be held after the menu has closed, so they can be triggered later.
  QList<QPointer<QAction>> entries;
  WhileOpen(menu, [&] {
    for (QAction* a : menu.actions()) entries << a;
  });
  ASSERT_EQ(entries.size(), 3);
  // An entry's trigger reaches its own item only: the first entry counts one click for First and
  // none for Second.
  entries.at(0)->trigger();
  EXPECT_EQ(firstClicks, 1);
  EXPECT_EQ(secondClicks, 0);
  entries.at(2)->trigger();
  // The check mark is read from the item itself, so the toggle must have happened on the item and
  // not only on the entry.
  EXPECT_TRUE(check->isChecked()) << "the item's own click toggles its check mark";

  // The item behind the second entry goes before the entry is chosen: nothing happens.
  delete second;
  // With Second deleted, its entry still exists but triggers nothing, and First's count stays at
  // 1.
  entries.at(1)->trigger();
  EXPECT_EQ(firstClicks, 1);
}

TEST(NativePopupMenu, SubItemsBecomeASubmenuWhoseLeavesAreClicked) {
  TNativePopupMenu menu;
  auto* parent = new QAction(QStringLiteral("View"), &menu);
  auto* leaf = new QAction(QStringLiteral("Zoom"), &menu);
  menu.AddItem(parent);
  // The second argument makes Zoom a child of View, so the top level has a single entry carrying a
  // submenu.
  menu.AddItem(leaf, parent);
  int parentClicks = 0, leafClicks = 0;
  QObject::connect(parent, &QAction::triggered, [&] { ++parentClicks; });
  QObject::connect(leaf, &QAction::triggered, [&] { ++leafClicks; });
  WhileOpen(menu, [&] {
    ASSERT_EQ(menu.actions().size(), 1);
    QMenu* submenu = menu.actions().at(0)->menu();
    ASSERT_NE(submenu, nullptr);
    // A parent entry only opens its submenu.
    menu.actions().at(0)->trigger();
    ASSERT_EQ(submenu->actions().size(), 1);
    EXPECT_EQ(submenu->actions().at(0)->text(), QStringLiteral("Zoom"));
    submenu->actions().at(0)->trigger();
  });
  EXPECT_EQ(leafClicks, 1);
  EXPECT_EQ(parentClicks, 0);
}

TEST(NativePopupMenu, InvisibleItemsDoNotWidenTheTabStop) {
  TNativePopupMenu menu;
  auto* item = new QAction(QStringLiteral("Copy"), &menu);
  menu.AddItem(item);
  WhileOpen(menu, [] {});
  // Every TabStop read here follows an opening. The short "Copy" gives at least the lower bound of
  // 150.
  const int narrow = menu.TabStop();
  EXPECT_GE(narrow, 150);
  auto* wide = new QAction(QString(80, QLatin1Char('W')), &menu);
  wide->setVisible(false);
  // Eighty W's would make the tab stop far wider, but as a hidden item they leave the value
  // unchanged.
  menu.AddItem(wide);
  WhileOpen(menu, [] {});
  EXPECT_EQ(menu.TabStop(), narrow);
  wide->setVisible(true);
  WhileOpen(menu, [] {});
  // Once visible, the wide text raises the tab stop, but never above the 800 that the upper bound
  // allows.
  EXPECT_GT(menu.TabStop(), narrow);
  EXPECT_LE(menu.TabStop(), 800);
}

// Pixels of the grabbed menu close to the colour.
int CountColour(const QImage& image, QColor colour) {
  // A pixel counts when each of its red, green and blue values is within 39 of the colour's. For
  // pure red that means red above 215 and green and blue below 40.
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (std::abs(c.red() - colour.red()) < 40 && std::abs(c.green() - colour.green()) < 40 &&
          std::abs(c.blue() - colour.blue()) < 40)
        ++n;
    }
  return n;
}

TEST(NativePopupMenu, RightHandTextShowsRightAlignedInItsColourAndUpdates) {
  TNativePopupMenu menu;
  auto* item = new QAction(QStringLiteral("Copy"), &menu);
  // Copy gets its right-hand text when it is added. Paste carries a TagString property with two
  // line feeds, which fails to decode, so its entry keeps the plain title.
  menu.AddObjectWithRightText(item, TRightItem::Create(QStringLiteral("Ctrl+C"), 0xFFFF0000u));
  auto* plain = new QAction(QStringLiteral("Paste"), &menu);
  plain->setProperty("TagString", QStringLiteral("Ctrl+V\n\n"));  // malformed: plain title
  menu.AddItem(plain);
  const QColor red(255, 0, 0);
  WhileOpen(menu, [&] {
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Copy\tCtrl+C"));
    EXPECT_EQ(menu.actions().at(1)->text(), QStringLiteral("Paste"));
    // The menu is at least as wide as the tab stop, which leaves room for the right-hand column.
    EXPECT_GE(menu.width(), menu.TabStop());
    const QImage image = menu.grab().toImage();
    const QRect first = menu.actionGeometry(menu.actions().at(0));
    // The first entry's rectangle is split at its centre. Red pixels must lie in the right half
    // only, so the right-hand text is drawn on the right in its colour and the title is not
    // coloured.
    const QImage right = image.copy(QRect(first.center().x(), first.top(), first.width() / 2, first.height()));
    const QImage left = image.copy(QRect(first.left(), first.top(), first.width() / 2, first.height()));
    EXPECT_GT(CountColour(right, red), 5) << "no red right-hand text";
    EXPECT_EQ(CountColour(left, red), 0);
  });
  // The static update is given the item alone, yet the next opening shows the new text in blue
  // with no red pixel anywhere.
  TNativePopupMenu::UpdateObjectWithRightText(item, TRightItem::Create(QStringLiteral("Ctrl+Ins"), 0xFF0000FFu));
  WhileOpen(menu, [&] {
    EXPECT_EQ(menu.actions().at(0)->text(), QStringLiteral("Copy\tCtrl+Ins"));
    EXPECT_EQ(CountColour(menu.grab().toImage(), red), 0);
  });
}

TEST(NativePopupMenu, AnEmptyMenuRunsOnPopupThenStaysClosed) {
  TNativePopupMenu menu;
  int popups = 0;
  QObject::connect(&menu, &TNativePopupMenu::OnPopup, &menu, [&] { ++popups; });
  // An empty menu still emits OnPopup, but once the pending events are handled it has not shown.
  menu.Popup(QPoint(10, 10));
  QCoreApplication::processEvents();
  EXPECT_FALSE(menu.isVisible());
  EXPECT_EQ(popups, 1);

  // OnPopup may fill an empty menu for this opening: it then opens, rebuilt once.
  QObject::connect(&menu, &TNativePopupMenu::OnPopup, &menu, [&] {
    // The emptiness check keeps a later opening from adding a second "Filled". Both connected
    // slots run, so the count reaches 2 with this opening.
    if (menu.Items().isEmpty()) menu.AddItem(new QAction(QStringLiteral("Filled"), &menu));
  });
  WhileOpen(menu, [&] { EXPECT_EQ(Texts(menu), QStringList{"Filled"}); });
  EXPECT_EQ(popups, 2);
}

// Builds count actions owned by owner, named "item<i>" with object name "style<i>". Each appends
// its index to clicked when triggered, so a copy can be traced back both by name and by handler.
QList<QAction*> StandardMenu(QObject* owner, int count, QStringList* clicked) {
  QList<QAction*> items;
  for (int i = 0; i < count; ++i) {
    auto* a = new QAction(QStringLiteral("item%1").arg(i), owner);
    a->setObjectName(QStringLiteral("style%1").arg(i));
    QObject::connect(a, &QAction::triggered, [clicked, i] { clicked->append(QString::number(i)); });
    items << a;
  }
  return items;
}

struct StandardCase {
  const char* name;
  int count;
  QStringList copied;
};
void PrintTo(const StandardCase& c, std::ostream* os) { *os << c.name; }

class CopyStandardItemsTest : public ::testing::TestWithParam<StandardCase> {};

TEST_P(CopyStandardItemsTest, FirstSevenWithoutTheFourthKeepingTheirHandlers) {
  QObject owner;
  QStringList clicked;
  const QList<QAction*> source = StandardMenu(&owner, GetParam().count, &clicked);
  TNativePopupMenu target;
  // Copies source items 0 to 6 except 3: six items give 0, 1, 2, 4 and 5, nine stop at 6, and
  // three give all three.
  TNativePopupMenu::CopyStandardItems(source, target);
  QStringList names;
  for (QAction* a : target.Items()) {
    // mid(5) strips "style" from the object name to leave the source index, which shows that a
    // copy keeps its source's object name.
    names << a->objectName().mid(5);
    a->trigger();
  }
  EXPECT_EQ(names, GetParam().copied);
  // Triggering the copies in order runs their sources' handlers in the same order, so clicked
  // matches the names.
  EXPECT_EQ(clicked, GetParam().copied) << "each copy performs its source's handler";
}

INSTANTIATE_TEST_SUITE_P(Menus, CopyStandardItemsTest,
                         ::testing::Values(StandardCase{"Six", 6, {"0", "1", "2", "4", "5"}},
                                           StandardCase{"Nine", 9, {"0", "1", "2", "4", "5", "6"}},
                                           StandardCase{"Three", 3, {"0", "1", "2"}}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST(NativePopupMenu, MemoAndEditGetCutCopyPasteSeparatorSelectAll) {
  QPlainTextEdit memo(QStringLiteral("hello world"));
  QLineEdit edit(QStringLiteral("abc"));
  TNativePopupMenu::ReplaceInternalMenu(&memo);
  TNativePopupMenu::ReplaceInternalMenu(&edit);
  TNativePopupMenu* first = TNativePopupMenu::InternalMenuOf(&memo);
  // Replacing twice must not make a second menu: the pointer read earlier is still the memo's
  // menu.
  TNativePopupMenu::ReplaceInternalMenu(&memo);
  EXPECT_EQ(TNativePopupMenu::InternalMenuOf(&memo), first) << "a second replacement keeps the first menu";
  for (QWidget* control : {static_cast<QWidget*>(&memo), static_cast<QWidget*>(&edit)}) {
    TNativePopupMenu* menu = TNativePopupMenu::InternalMenuOf(control);
    ASSERT_NE(menu, nullptr);
    // The control's context menu policy becomes custom, and a right click then opens the
    // replacement menu, as the end of this test shows.
    EXPECT_EQ(control->contextMenuPolicy(), Qt::CustomContextMenu);
    WhileOpen(*menu, [&] { EXPECT_EQ(Texts(*menu), (QStringList{"Cut", "Copy", "Paste", "<sep>", "Select All"})); });
  }

  // The memo's own copy and select-all run; nothing selected: Copy and Cut are disabled.
  memo.show();
  TNativePopupMenu* menu = TNativePopupMenu::InternalMenuOf(&memo);
  WhileOpen(*menu, [&] {
    // With nothing selected in the memo, Cut and Copy are disabled. Select All, the fifth entry
    // after the separator, is enabled and selects the whole text.
    EXPECT_FALSE(menu->actions().at(0)->isEnabled());
    EXPECT_FALSE(menu->actions().at(1)->isEnabled());
    EXPECT_TRUE(menu->actions().at(4)->isEnabled());
    menu->actions().at(4)->trigger();
  });
  EXPECT_EQ(memo.textCursor().selectedText(), QStringLiteral("hello world"));
  // The clipboard is cleared first, so the check after Copy sees only what the memo's own copy
  // wrote.
  QGuiApplication::clipboard()->clear();
  WhileOpen(*menu, [&] {
    ASSERT_TRUE(menu->actions().at(1)->isEnabled());
    menu->actions().at(1)->trigger();
  });
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("hello world"));

  // A right click on the memo opens its menu.
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), memo.viewport()->mapToGlobal(QPoint(5, 5)));
  // A mouse context menu event sent to the memo's viewport is enough to open the internal menu.
  QApplication::sendEvent(memo.viewport(), &click);
  EXPECT_TRUE(WaitUntil([&] { return menu->isVisible(); }));
  menu->hide();
}

TEST(NativePopupMenu, AnAttachedMenuComesBeforeTheStandardOne) {
  QPlainTextEdit memo(QStringLiteral("text"));
  memo.show();
  TNativePopupMenu::ReplaceInternalMenu(&memo);
  TNativePopupMenu own;
  own.AddItem(new QAction(QStringLiteral("Copy to clipboard"), &own));
  // This menu is attached to a memo whose standard menu was already replaced. On the right click
  // it opens and the internal one stays hidden.
  own.AttachTo(&memo);
  QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5), memo.viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(memo.viewport(), &click);
  EXPECT_TRUE(WaitUntil([&] { return own.isVisible(); }));
  EXPECT_FALSE(TNativePopupMenu::InternalMenuOf(&memo)->isVisible());
  own.hide();
}

}  // namespace

