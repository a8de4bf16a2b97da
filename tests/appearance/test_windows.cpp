// Both real windows follow the desktop: started under a dark desktop they are dark (window
// background, log view, results text), a switch of the desktop turns them light and back, and
// an accent colour reaches the checked controls. Pixels of the real widgets, offscreen.
#include "appearance/fake_portal.h"
#include "client/app/client_form.h"
#include "client/engine/client_results.h"
#include "platform/qstring_print.h"
#include "server/app/frm_server.h"
#include "support/test_ports.h"
#include "support/wait_until.h"
#include "ui/views/chart_widget.h"

#include <QApplication>
#include <QImage>
#include <QPlainTextEdit>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace {

// The colour of the window's own background: a point of the central widget that no child covers.
std::optional<QColor> WindowBackground(QMainWindow& form) {
  const QImage image = form.grab().toImage();
  QWidget* central = form.centralWidget();
  for (int y = central->y() + 2; y < central->y() + central->height() - 2; y += 3)
    for (int x = central->x() + 2; x < central->x() + central->width() - 2; x += 3) {
      QWidget* under = form.childAt(x, y);
      if (under == central) return image.pixelColor(x, y);
    }
  return std::nullopt;
}

// A text view's background (a corner far from the text) and its text (the pixel that differs
// most from the background).
struct TextColours {
  QColor background, text;
};
TextColours ColoursOf(QPlainTextEdit* view) {
  const QImage image = view->viewport()->grab().toImage();
  TextColours c;
  c.background = image.pixelColor(image.width() - 4, image.height() - 4);
  int best = -1;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const QColor p = image.pixelColor(x, y);
      const int diff = std::abs(p.lightness() - c.background.lightness());
      if (diff > best) {
        best = diff;
        c.text = p;
      }
    }
  return c;
}

bool IsDark(const QColor& background) { return background.lightness() < 90; }
bool IsLight(const QColor& background) { return background.lightness() > 180; }
bool ReadsDark(const TextColours& c) { return IsDark(c.background) && c.text.lightness() > c.background.lightness() + 100; }
bool ReadsLight(const TextColours& c) { return IsLight(c.background) && c.text.lightness() < c.background.lightness() - 100; }

// The fill of a checked radio button's indicator, beside its centre dot.
QColor CheckedIndicatorFill(QRadioButton* button) {
  QStyleOptionButton option;
  option.initFrom(button);
  option.rect = button->rect();
  const QRect indicator = button->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, button);
  const QImage image = button->grab().toImage();
  const QPoint p = indicator.center() + QPoint(indicator.width() * 3 / 10, 0);
  return image.pixelColor(p);
}

bool Near(const QColor& a, TAlphaColor b) {
  return std::abs(a.red() - RedOf(b)) < 40 && std::abs(a.green() - GreenOf(b)) < 40 &&
         std::abs(a.blue() - BlueOf(b)) < 40;
}

class WindowAppearanceTest : public AppearanceTest {
 protected:
  void SetUp() override {
    AppearanceTest::SetUp();
    ASSERT_TRUE(configDir.isValid());
    qputenv("XDG_CONFIG_HOME", configDir.path().toLocal8Bit());
  }
  void TearDown() override {
    client.reset();
    server.reset();
    appearance.reset();
    AppearanceTest::TearDown();
  }

  // The programs' start-up: the appearance first, then the windows.
  void StartPrograms(const QStringList& portalCommands) {
    StartPortal(portalCommands);
    appearance.emplace();
    serverPorts = ClaimServerPorts();
    ASSERT_TRUE(serverPorts.Valid()) << serverPorts.Error();
    server = std::make_unique<TfrmServer>(QStringList{QString::number(serverPorts.Port())},
                                          [](const QUrl&) { return true; });
    client = std::make_unique<TfrmClient>(ParseClientArgs({}, nullptr));
    client->SetUrlOpener([](const QUrl&) {});
    ASSERT_TRUE(server->isVisible());
    ASSERT_TRUE(client->isVisible());
    // The server's log shows its status display from the first tick of its housekeeping timer.
    ASSERT_TRUE(WaitUntil([&] { return !ServerLog()->toPlainText().isEmpty(); }));
  }

  // Window backgrounds, both logs and the results text all dark (light text) or all light.
  bool BothWindows(bool dark) {
    const auto background = [dark](const std::optional<QColor>& c) { return c && (dark ? IsDark(*c) : IsLight(*c)); };
    const auto reads = [dark](QPlainTextEdit* view) {
      return dark ? ReadsDark(ColoursOf(view)) : ReadsLight(ColoursOf(view));
    };
    return background(WindowBackground(*server)) && background(WindowBackground(*client)) && reads(ServerLog()) &&
           reads(View(client.get(), "memLog")) && reads(View(client.get(), "memLatest"));
  }
  bool BothWindowsDark() { return BothWindows(true); }
  bool BothWindowsLight() { return BothWindows(false); }
  // What the checks saw, for failure messages.
  std::string Describe() {
    QString text;
    const auto name = [](const std::optional<QColor>& c) { return c ? c->name() : QStringLiteral("none"); };
    text += QStringLiteral("server window %1, client window %2")
                .arg(name(WindowBackground(*server)), name(WindowBackground(*client)));
    for (auto [form, view] : {std::pair{static_cast<QWidget*>(server.get()), "memLog"},
                              std::pair{static_cast<QWidget*>(client.get()), "memLog"},
                              std::pair{static_cast<QWidget*>(client.get()), "memLatest"}}) {
      const TextColours c = ColoursOf(View(form, view));
      text += QStringLiteral("; %1.%2 %3 on %4")
                  .arg(form->objectName(), QLatin1String(view), c.text.name(), c.background.name());
    }
    return text.toStdString();
  }
  static QPlainTextEdit* View(QWidget* form, const char* name) {
    return form->findChild<QPlainTextEdit*>(QLatin1String(name));
  }
  QPlainTextEdit* ServerLog() { return View(server.get(), "memLog"); }
  QRadioButton* CheckedRadio(QWidget* form) {
    for (QRadioButton* button : form->findChildren<QRadioButton*>())
      if (button->isChecked() && button->isVisible()) return button;
    return nullptr;
  }

  QTemporaryDir configDir;
  std::optional<TAppearanceStartup> appearance;
  TestPorts serverPorts;  // the server window listens on them
  std::unique_ptr<TfrmServer> server;
  std::unique_ptr<TfrmClient> client;
};

TEST_F(WindowAppearanceTest, DarkDesktopStartsDarkWindowsAndSwitchesFollow) {
  StartPrograms({QStringLiteral("store color-scheme u:1")});
  EXPECT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_blue_dk"));
  EXPECT_TRUE(BothWindowsDark()) << Describe();
  for (QPlainTextEdit* view : {ServerLog(), View(client.get(), "memLog"), View(client.get(), "memLatest")})
    EXPECT_FALSE(view->toPlainText().isEmpty()) << "a text view without text shows no text colour";

  ASSERT_TRUE(portal.Command(QStringLiteral("set color-scheme u:2")));
  EXPECT_TRUE(WaitUntil([&] { return BothWindowsLight(); }, 5000, 20)) << Describe();
  EXPECT_EQ(TStyleManager::Instance().StyleName(), QStringLiteral("st_blue"));

  ASSERT_TRUE(portal.Command(QStringLiteral("set color-scheme u:1")));
  EXPECT_TRUE(WaitUntil([&] { return BothWindowsDark(); }, 5000, 20)) << Describe();
}

TEST_F(WindowAppearanceTest, LightDesktopStartsLightWindows) {
  StartPrograms({QStringLiteral("store color-scheme u:2")});
  EXPECT_TRUE(BothWindowsLight()) << Describe();
}

TEST_F(WindowAppearanceTest, GreenAccentGivesTheGreenStyle) {
  StartPrograms({QStringLiteral("store color-scheme u:1")});
  QRadioButton* serverRadio = CheckedRadio(server.get());
  QRadioButton* clientRadio = CheckedRadio(client.get());
  ASSERT_NE(serverRadio, nullptr);
  ASSERT_NE(clientRadio, nullptr);
  EXPECT_TRUE(Near(CheckedIndicatorFill(serverRadio), 0xFF007AFFu));
  EXPECT_TRUE(Near(CheckedIndicatorFill(clientRadio), 0xFF007AFFu));

  ASSERT_TRUE(portal.Command(QStringLiteral("set accent-color ddd:0.384,0.729,0.275")));
  ASSERT_TRUE(WaitUntil([] { return TStyleManager::Instance().StyleName() == QLatin1String("st_green_dk"); }));
  EXPECT_TRUE(WaitUntil([&] {
    return Near(CheckedIndicatorFill(serverRadio), 0xFF62BA46u) && Near(CheckedIndicatorFill(clientRadio), 0xFF62BA46u);
  }, 5000, 20));
  EXPECT_TRUE(BothWindowsDark()) << Describe();  // the accent changed, the appearance did not
}

// Debian's portal names no accent colour: the chart legend's frame (8 pixels in from the top
// right corner of the chart) is then drawn in the blue of the default accent, not left out.
TEST_F(WindowAppearanceTest, WithoutAnAccentColourTheLegendIsFramedInBlue) {
  StartPrograms({QStringLiteral("store color-scheme u:2")});
  for (int n = 0; n < 3; ++n) client->UpdateCharts(TClientResults{});
  TChartWidget* chart = client->findChild<TChartWidget*>();
  ASSERT_NE(chart, nullptr);
  const QImage image = chart->grab().toImage();
  const QColor frame = image.pixelColor(image.width() - 9, 20);
  EXPECT_TRUE(Near(frame, 0xFF007AFFu)) << frame.name().toStdString();
}

}  // namespace
