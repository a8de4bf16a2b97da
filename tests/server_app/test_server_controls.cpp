// The server window's native controls: the caption with the version, the log as a read-only
// native text view without a context menu (F1 still opens the manual), the empty native menu, the
// patched Apply button that a change of port or protocol enables, the settings and frame that
// Apply stores for the next instance and the restyle that follows the appearance.
#include "server/app/frm_server.h"

#include "platform/app_paths.h"
#include "platform/user_defaults.h"
#include "platform/user_ini_file.h"
#include "support/context_menu_probe.h"
#include "support/test_ports.h"
#include "support/spontaneous_input.h"
#include "support/wait_until.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/style_resources.h"
#include "ui/appearance/system_font.h"
#include "ui/appearance/uihelper.h"
#include "ui/controls/button_patched.h"
#include "ui/controls/native_popup_menu.h"
#include "ui/desktop/window_frame.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QContextMenuEvent>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

bool HasPixel(const QImage& image, const QColor& colour) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixelColor(x, y) == colour) return true;
  return false;
}

// The window's settings as the file on disk holds them, as compact JSON with sorted members;
// "{}" when it holds none.
std::string StoredSettingsOnDisk() {
  QFile file(TUserDefaults::DefaultFilePath());
  QJsonObject settings;
  if (file.open(QIODevice::ReadOnly)) {
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QString gui = root.value(QLatin1String("vlp_serv_main")).toObject().value(QLatin1String("gui")).toString();
    settings = QJsonDocument::fromJson(gui.toUtf8()).object();
  }
  return QJsonDocument(settings).toJson(QJsonDocument::Compact).toStdString();
}

class ServerControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(configDir.isValid());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
    TUIHelper::IsDarkMode = false;
    BeforeFormOpens();
    ports = ClaimServerPorts();
    ASSERT_TRUE(ports.Valid()) << ports.Error();
    form = std::make_unique<TfrmServer>(QStringList{QString::number(ports.Port())}, [this](const QUrl& url) {
      openedUrls.push_back(url);
      return true;
    });
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    form->activateWindow();
    log = form->findChild<QPlainTextEdit*>(QStringLiteral("memLog"));
    ASSERT_NE(log, nullptr);
  }
  void TearDown() override {
    form.reset();
    TUIHelper::IsDarkMode = false;
  }
  virtual void BeforeFormOpens() {}
  void FocusLog() {
    log->setFocus();
    ASSERT_TRUE(WaitUntil([&] { return QApplication::focusWidget() == log; }));
  }

  QTemporaryDir configDir;
  TestPorts ports;  // the window listens on them
  std::unique_ptr<TfrmServer> form;
  std::vector<QUrl> openedUrls;
  QPlainTextEdit* log = nullptr;
};

TEST_F(ServerControlsTest, LogShowsNoMenuAndTheEmptyMenuIsItsOwn) {
  for (QWidget* target : {static_cast<QWidget*>(log->viewport()), static_cast<QWidget*>(log)}) {
    const QPoint at = target->rect().center();
    QContextMenuEvent click(QContextMenuEvent::Mouse, at, target->mapToGlobal(at));
    QApplication::sendEvent(target, &click);
  }
  QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
  auto* memEmpty = form->findChild<TNativePopupMenu*>(QStringLiteral("memEmpty"));
  ASSERT_NE(memEmpty, nullptr);
  EXPECT_TRUE(memEmpty->Items().isEmpty());

  // A request that got past the delegate opens memEmpty and nothing else; given an item here,
  // it shows that it is the one the log asks.
  QAction probe(QStringLiteral("probe"));
  memEmpty->AddItem(&probe);
  Q_EMIT log->customContextMenuRequested(QPoint(5, 5));
  EXPECT_EQ(QApplication::activePopupWidget(), memEmpty);
  memEmpty->close();
}

TEST_F(ServerControlsTest, CaptionEndsWithTheVersion) {
  const std::string caption = "Velkor Linkprobe - Server - Ver. " LP_VERSION;
  EXPECT_EQ(form->windowTitle().toStdString(), caption);
  ASSERT_NE(form->windowHandle(), nullptr);
  EXPECT_EQ(form->windowHandle()->title().toStdString(), caption);
}

// The port box is an edit as a whole: a right click on its arrows opens the native edit menu,
// never Qt's own spin box menu.
TEST_F(ServerControlsTest, PortBoxArrowsOpenTheNativeEditMenu) {
  auto* port = form->findChild<QSpinBox*>(QStringLiteral("spnPort"));
  ASSERT_NE(port, nullptr);
  const TOpenedMenus menus = RightClickMenus<TNativePopupMenu>(port, UpArrowOf(port));
  EXPECT_TRUE(menus.Blocking.isEmpty()) << "Qt's own menu opened: " << menus.Blocking.value(0).join(QLatin1Char('|')).toStdString();
  ASSERT_NE(qobject_cast<TNativePopupMenu*>(menus.Open), nullptr);
  EXPECT_EQ(MenuTexts(menus.Open), (QStringList{"Cut", "Copy", "Paste", "-", "Select All"}));
  menus.Open->close();
}

// The next instance reads the settings and the frame when it starts: both are stored by then.
TEST_F(ServerControlsTest, ApplyStoresTheSettingsAndTheWindowFrameBeforeTheNextInstanceStarts) {
  form->setGeometry(QRect(QPoint(61, 72), form->size()));
  ASSERT_TRUE(WaitUntil([&] { return form->geometry().topLeft() == QPoint(61, 72); }));
  QString storedAtRestart = QStringLiteral("<not restarted>");
  std::string settingsAtRestart = "<not restarted>";
  form->SetRestarter([&] {
    storedAtRestart = TUserInifile().ReadString(QString(), QStringLiteral("TfrmServer"), QString());
    settingsAtRestart = StoredSettingsOnDisk();
    return true;
  });
  auto* port = form->findChild<QSpinBox*>(QStringLiteral("spnPort"));
  auto* rb6 = form->findChild<QRadioButton*>(QStringLiteral("rb6"));
  auto* apply = form->findChild<QPushButton*>(QStringLiteral("btnApply"));
  ASSERT_NE(port, nullptr);
  ASSERT_NE(rb6, nullptr);
  ASSERT_NE(apply, nullptr);
  port->setValue(port->value() + 1);
  SpontaneousClick(rb6);
  ASSERT_TRUE(rb6->isChecked());
  ASSERT_TRUE(apply->isEnabled());
  const std::string applied = "{\"port\":" + std::to_string(port->value()) + ",\"rb4\":false,\"rb6\":true}";
  const QRect frame = form->geometry();
  QTest::mouseClick(form->windowHandle(), Qt::LeftButton, {}, apply->mapTo(form.get(), apply->rect().center()));
  EXPECT_EQ(storedAtRestart, TWindowFrameMemory::FrameText(frame));
  EXPECT_EQ(settingsAtRestart, applied) << "the settings on disk when the next instance starts";
}

TEST_F(ServerControlsTest, LogTakesNoTypingOrPasteButCopiesSelectsAllAndHelps) {
  ASSERT_TRUE(WaitUntil([&] { return !log->toPlainText().isEmpty(); }));
  FocusLog();
  // The engine rewrites the status text while the test types; compare against what it wrote.
  QGuiApplication::clipboard()->setText(QStringLiteral("PASTED"));
  QTest::keyClicks(log, QStringLiteral("typed"));
  QTest::keyClick(log, Qt::Key_V, Qt::ControlModifier);
  QTest::keyClick(log, Qt::Key_Delete);
  QTest::keyClick(log, Qt::Key_Return);
  EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("typed")));
  EXPECT_FALSE(log->toPlainText().contains(QStringLiteral("PASTED")));
  EXPECT_EQ(log->toPlainText(), form->LogText().replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')));

  QTest::keyClick(log, Qt::Key_A, Qt::ControlModifier);
  const QString selected = log->textCursor().selectedText();
  EXPECT_EQ(selected.size(), log->toPlainText().size());
  QTest::keyClick(log, Qt::Key_C, Qt::ControlModifier);
  EXPECT_FALSE(QGuiApplication::clipboard()->text().isEmpty());
  EXPECT_NE(QGuiApplication::clipboard()->text(), QStringLiteral("PASTED"));

  QTest::keyClick(log, Qt::Key_F1);
  ASSERT_EQ(openedUrls.size(), 1u);
  EXPECT_EQ(openedUrls.at(0), QUrl::fromLocalFile(AppResourcesPath() + QStringLiteral("lp.pdf")));
  QTest::keyClick(log, Qt::Key_Tab);
  EXPECT_TRUE(WaitUntil([&] { return QApplication::focusWidget() != log; }));
}

TEST_F(ServerControlsTest, ApplyAnnouncesItsEnabledState) {
  auto* apply = form->findChild<TButtonPatched*>(QStringLiteral("btnApply"));
  ASSERT_NE(apply, nullptr);
  EXPECT_FALSE(apply->isEnabled());
  QList<bool> heard;
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::controlEnabledChanged, &context,
                   [&](QWidget* w, bool enabled) {
                     if (w == apply) heard << enabled;
                   });
  auto* port = form->findChild<QSpinBox*>(QStringLiteral("spnPort"));
  ASSERT_NE(port, nullptr);
  port->setValue(port->value() + 1);
  EXPECT_EQ(heard, QList<bool>{true});
}

// Each change runs as the appearance observer runs it: the message while the previous style is
// in force, then the new style.
TEST_F(ServerControlsTest, ControlsGetTheSystemFontAndFollowTheAppearance) {
  auto* label = form->findChild<QLabel*>(QStringLiteral("Label2"));
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->font().family(), SystemFontFamily());
  EXPECT_EQ(label->font().pointSize(), SystemFontSize() + 1);
  const QFont logFont = log->font();
  const QColor darkText(0xE0, 0xDF, 0xDF);
  const auto changeAppearance = [](bool dark) {
    TUIHelper::IsDarkMode = dark;
    TUIMessageBus::Instance().SendStyleChange({false, true});
    ApplyAccentStyle();
  };
  ApplyAccentStyle();
  changeAppearance(true);
  EXPECT_TRUE(HasPixel(label->grab().toImage(), darkText)) << "the label's text is not drawn light";
  EXPECT_EQ(log->font(), logFont) << "the log view is not restyled as a memo";
  changeAppearance(false);
  const QImage light = label->grab().toImage();
  EXPECT_TRUE(HasPixel(light, Qt::black)) << "the label's text is not drawn black";
  EXPECT_FALSE(HasPixel(light, darkText));
}

// Every show of the window is announced first, so the window-tabbing listener has kept it out of
// tab groups before it appears.
TEST_F(ServerControlsTest, EachShowIsAnnouncedAndKeepsTheWindowOutOfTabGroups) {
  ASSERT_NE(form->windowHandle(), nullptr);
  EXPECT_EQ(form->windowHandle()->property("tabbingMode").toInt(), 2);
  int heard = 0;
  QObject context;
  QObject::connect(&TUIMessageBus::Instance(), &TUIMessageBus::formBeforeShown, &context,
                   [&](QWidget* shown) { heard += shown == form.get() && !shown->windowHandle()->isVisible(); });
  form->hide();
  form->show();
  EXPECT_EQ(heard, 1);
}

// A click on the protocol the window does not show enables Apply; the window opens with the
// other protocol stored, so that each click is a change.
struct ProtocolClick {
  const char* name;
  bool storedIPv6;
  const char* clicked;  // the button clicked
  const char* shown;    // the button checked at the start
};

void PrintTo(const ProtocolClick& c, std::ostream* os) { *os << c.name; }

class ServerProtocolButtons : public ServerControlsTest, public ::testing::WithParamInterface<ProtocolClick> {
 protected:
  void BeforeFormOpens() override {
    TUserInifile ini;
    ini.WriteString(QStringLiteral("vlp_serv_main"), QStringLiteral("gui"),
                    GetParam().storedIPv6 ? QStringLiteral(R"({"port":27100,"rb4":false,"rb6":true})")
                                          : QStringLiteral(R"({"port":27100,"rb4":true,"rb6":false})"));
    ini.UpdateFile();
  }
};

TEST_P(ServerProtocolButtons, AClickOnTheOtherProtocolEnablesApply) {
  auto* clicked = form->findChild<QRadioButton*>(QLatin1String(GetParam().clicked));
  auto* shown = form->findChild<QRadioButton*>(QLatin1String(GetParam().shown));
  auto* apply = form->findChild<QPushButton*>(QStringLiteral("btnApply"));
  ASSERT_NE(clicked, nullptr);
  ASSERT_NE(shown, nullptr);
  ASSERT_NE(apply, nullptr);
  ASSERT_TRUE(shown->isChecked()) << "the stored protocol is not shown";
  ASSERT_FALSE(apply->isEnabled());
  SpontaneousClick(clicked);
  ASSERT_TRUE(clicked->isChecked()) << "the click did not reach the button";
  EXPECT_FALSE(shown->isChecked());
  EXPECT_TRUE(apply->isEnabled());
}

INSTANTIATE_TEST_SUITE_P(Protocols, ServerProtocolButtons,
                         ::testing::Values(ProtocolClick{"IPv4", true, "rb4", "rb6"},
                                           ProtocolClick{"IPv6", false, "rb6", "rb4"}),
                         [](const ::testing::TestParamInfo<ProtocolClick>& p) { return std::string(p.param.name); });

}  // namespace
