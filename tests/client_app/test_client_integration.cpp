// The client window's desktop integration: its frame remembered across starts (never in console
// mode), the log view, the three items of the stand-in touch bar and their presses, and the
// colours of the dark and light appearance, sampled from the painted widgets.
#include "client/app/client_form_integration.h"
#include "form_fixture.h"
#include "platform/user_ini_file.h"
#include "ui/appearance/message_bus.h"
#include "ui/appearance/uihelper.h"
#include "ui/desktop/touch_bar_controller.h"
#include "ui/views/chart_widget.h"
#include "ui/views/log_view.h"

#include <QImage>

#include <cstdlib>

namespace {

QString StoredFrame() { return TUserInifile().ReadString(QString(), QStringLiteral("TfrmClient"), QStringLiteral("<none>")); }

// The frame is stored as "left top width height", for example "37 21 700 520". close() writes it,
// and the next form reads it back.
TEST_F(ClientFormTest, MovedAndResizedWindowReopensWithItsFrame) {
  MakeForm();
  const QRect moved(37, 21, 700, 520);
  form->setGeometry(moved);
  ASSERT_EQ(form->geometry(), moved);
  form->close();
  EXPECT_EQ(StoredFrame(), QStringLiteral("37 21 700 520"));
  form.reset();

  MakeForm();
  EXPECT_EQ(form->geometry(), moved);
}

// A frame at 40000, 40000 lies on no screen, so the form keeps its default size and a smaller x.
TEST_F(ClientFormTest, AStoredFrameOffEveryScreenIsIgnored) {
  MakeForm();
  const QSize defaultSize = form->size();
  form->close();
  form.reset();
  {
    TUserInifile ini;
    ini.WriteString(QString(), QStringLiteral("TfrmClient"), QStringLiteral("40000 40000 700 520"));
    ini.UpdateFile();
  }
  MakeForm();
  EXPECT_EQ(form->size(), defaultSize);
  EXPECT_LT(form->x(), 40000);
}

TEST_F(ClientFormTest, ConsoleModeNeitherStoresNorAppliesAFrame) {
  {
    TUserInifile ini;
    ini.WriteString(QString(), QStringLiteral("Other"), QStringLiteral("x"));  // the file exists
    ini.UpdateFile();
  }
  // The arguments are mode, address, port and QoS index. The port is a closed loopback one, so no
  // server is ever reached.
  MakeForm({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(ClosedLoopbackPort()),
            QStringLiteral("0")});
  form->close();
  EXPECT_EQ(StoredFrame(), QStringLiteral("<none>"));
  form.reset();

  {
    TUserInifile ini;
    ini.WriteString(QString(), QStringLiteral("TfrmClient"), QStringLiteral("37 21 700 520"));
    ini.UpdateFile();
  }
  MakeForm({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(ClosedLoopbackPort()),
            QStringLiteral("0")});
  // A size of 0×0 shows that the stored 700×520 frame was not applied.
  EXPECT_EQ(form->size(), QSize(0, 0));
}

TEST_F(ClientFormTest, TheLogIsAReadOnlyMonospacedViewWithATextInset) {
  MakeForm();
  QPlainTextEdit& log = *ui().memLog;
  EXPECT_TRUE(log.isReadOnly());
  EXPECT_EQ(log.contextMenuPolicy(), Qt::NoContextMenu);
  EXPECT_EQ(log.viewport()->cursor().shape(), Qt::IBeamCursor);
  EXPECT_EQ(log.frameShape(), QFrame::StyledPanel);
  EXPECT_EQ(log.font(), LogViewFont());
  EXPECT_EQ(ui().memLatest->font(), LogViewFont());
  // The text is inset from the frame by 2 pixels horizontally and 4 pixels vertically.
  EXPECT_EQ(log.viewport()->geometry().left() - log.contentsRect().left(), 2);
  EXPECT_EQ(log.viewport()->geometry().top() - log.contentsRect().top(), 4);
}

// --- the stand-in touch bar ------------------------------------------------------------------------

class ClientTouchBar : public ClientFormTest {
 protected:
  void SetUp() override {
    ClientFormTest::SetUp();
    // Registrations left by earlier tests are freed, and the shown bar is cleared, so only this
    // window's items count.
    FreeTouchBar();  // the registrations of this window alone
    TTouchBarHost::Instance().SetTouchBar(nullptr);
  }
  void TearDown() override {
    // The base TearDown destroys the form first, and the bar is freed after it.
    ClientFormTest::TearDown();
    FreeTouchBar();
  }
  void MakeKeyForm() {
    MakeForm();
    form->activateWindow();
    // The bar follows the active window, so the test waits until this form is the active one.
    ASSERT_TRUE(WaitUntil([&] { return QApplication::activeWindow() == form.get(); }));
  }
  static QString Id(int n) { return GetTouchBar().ItemIdentifier(n); }
};

TEST_F(ClientTouchBar, ShowsAFlexibleSpaceThenConnectAndDisconnectInTheirColours) {
  MakeKeyForm();
  EXPECT_EQ(GetTouchBar().IDPrefix(), QStringLiteral("com.velkor.lpclient."));
  EXPECT_EQ(TTouchBarHost::Instance().Show(),
            (QStringList{kFixedSpaceLarge, kFixedSpaceLarge, kFlexibleSpace, Id(1), Id(2)}));
  TBarButton* connect = TTouchBarHost::Instance().ShownButton(Id(1));
  TBarButton* disconnect = TTouchBarHost::Instance().ShownButton(Id(2));
  ASSERT_NE(connect, nullptr);
  ASSERT_NE(disconnect, nullptr);
  EXPECT_EQ(connect->Title, QStringLiteral("Connect"));
  EXPECT_EQ(connect->BezelColor, 0xFF4277A3u);
  EXPECT_EQ(disconnect->Title, QStringLiteral("Disconnect"));
  EXPECT_EQ(disconnect->BezelColor, 0xFFAB0102u);
  EXPECT_TRUE(connect->Enabled);
  EXPECT_EQ(TTouchBarHost::Instance().TouchBar()->EscapeKeyReplacementItemIdentifier(), QString());
}

TEST_F(ClientTouchBar, PressingConnectConnectsExactlyWhenTheButtonIsEnabled) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  MakeKeyForm();
  ui().cbIP->setEditText(QStringLiteral("127.0.0.1"));
  ui().spnPort->setValue(port);
  TTouchBarHost::Instance().Show();

  // With the controls disabled, a press does not connect. The address history stays empty and the
  // log gains no "Connecting to".
  form->EnableControls(false);
  TTouchBarHost::Instance().Press(Id(1));
  QCoreApplication::processEvents();
  EXPECT_EQ(ui().cbIP->count(), 0) << "a disabled Connect does not connect";
  EXPECT_FALSE(LogText().contains(QStringLiteral("Connecting to")));

  // A patched Connect button announces its state; the bar button follows it.
  TUIMessageBus::Instance().SendControlEnabled(ui().btnConnect, false);
  EXPECT_FALSE(TTouchBarHost::Instance().ShownButton(Id(1))->Enabled);
  EXPECT_FALSE(TTouchBarHost::Instance().Press(Id(1)));

  form->EnableControls(true);
  TUIMessageBus::Instance().SendControlEnabled(ui().btnConnect, true);
  EXPECT_TRUE(TTouchBarHost::Instance().ShownButton(Id(1))->Enabled);
  EXPECT_TRUE(TTouchBarHost::Instance().Press(Id(1)));
  // A connect puts the typed address into the history, giving 1 item.
  EXPECT_EQ(ui().cbIP->count(), 1);
  EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Connecting to 127.0.0.1 ...")); }))
      << LogText().toStdString();

  // Disconnect must leave "Disconnected" as the log's last line.
  EXPECT_TRUE(TTouchBarHost::Instance().Press(Id(2)));
  EXPECT_TRUE(LogText().trimmed().endsWith(QStringLiteral("Disconnected"))) << LogText().toStdString();
}

TEST_F(ClientTouchBar, ConsoleModeRegistersNoButtons) {
  MakeForm({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QString::number(ClosedLoopbackPort()),
            QStringLiteral("0")});
  // In console mode the form registers no buttons under its name TfrmClient.
  EXPECT_TRUE(GetTouchBar().ButtonsForForm(QStringLiteral("TfrmClient")).isEmpty());
}

// --- appearance ------------------------------------------------------------------------------------

bool Near(QRgb a, QRgb b, int tolerance) {
  // The channels are compared one at a time, and alpha is ignored.
  return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance &&
         std::abs(qBlue(a) - qBlue(b)) <= tolerance;
}

// True when some pixel of the region is within tolerance of colour.
bool RegionHas(const QImage& image, const QRect& region, QRgb colour, int tolerance) {
  // The region is clipped to the image first. An empty intersection returns false.
  const QRect r = region.intersected(image.rect());
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (Near(image.pixel(x, y), colour, tolerance)) return true;
  return false;
}

struct Look {
  // panelStart is sampled at the bottom-left pixel and panelEnd at the top-left pixel. The rest
  // are the legend, the left axis labels and the log.
  QRgb panelStart, panelEnd, legendBack, legendText, leftLabels, logBack, logText;
};

class ClientAppearance : public ClientFormTest {
 protected:
  // IsDarkMode and AccentColor are static, so they are reset for the tests that follow.
  void TearDown() override {
    TUIHelper::IsDarkMode = false;
    TUIHelper::AccentColor = 0;
    ClientFormTest::TearDown();
  }
  void Switch(bool dark, TAlphaColor accent) {
    TUIHelper::IsDarkMode = dark;
    TUIHelper::AccentColor = accent;
    // Both flags set means a full restyle after the new values are in place.
    TUIMessageBus::Instance().SendStyleChange({true, true});
  }
  void ExpectLook(const Look& look, TAlphaColor accent) {
    TChartWidget& chart = *ui().Chart1;
    const QImage image = chart.grab().toImage().convertToFormat(QImage::Format_ARGB32);
    const int w = image.width(), h = image.height();
    // The panel corners allow a tolerance of 6 for the gradient, the legend background 2, and
    // antialiased text and the frame 40.
    EXPECT_TRUE(Near(image.pixel(0, h - 1), look.panelStart, 6)) << std::hex << image.pixel(0, h - 1);
    EXPECT_TRUE(Near(image.pixel(0, 0), look.panelEnd, 6)) << std::hex << image.pixel(0, 0);
    // The legend sits in the top right corner, 8 pixels in; its frame takes the accent colour.
    EXPECT_TRUE(Near(image.pixel(w - 12, 12), look.legendBack, 2)) << std::hex << image.pixel(w - 12, 12);
    // The legend's outer edge is column w - 1, so a frame 8 pixels in lies at w - 9.
    EXPECT_TRUE(Near(image.pixel(w - 9, 20), accent, 40)) << std::hex << image.pixel(w - 9, 20);
    EXPECT_TRUE(RegionHas(image, QRect(w - 70, 10, 60, 30), look.legendText, 40)) << "legend text";
    const ChartGeometry g = chart.Geometry(chart.rect());
    // The label strip spans from the left edge to 5 pixels short of the plot, over the plot's
    // height.
    const QRect labels(0, int(g.Plot.top()), int(g.Plot.left()) - 5, int(g.Plot.height()));
    EXPECT_TRUE(RegionHas(image, labels, look.leftLabels, 40)) << "left-axis labels";

    QPlainTextEdit& log = *ui().memLog;
    const QImage logImage = log.viewport()->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    // This point, 4 pixels from the viewport's bottom-right corner, is taken to show only
    // background.
    const QPoint empty(logImage.width() - 4, logImage.height() - 4);
    EXPECT_TRUE(Near(logImage.pixel(empty), look.logBack, 1)) << std::hex << logImage.pixel(empty);
    EXPECT_EQ(log.palette().color(QPalette::Text).rgba(), look.logText);
    EXPECT_TRUE(RegionHas(logImage, logImage.rect(), look.logText, 40)) << "log text";
    EXPECT_EQ(log.font(), LogViewFont());
    EXPECT_EQ(ui().memLatest->font(), LogViewFont());
  }
};

TEST_F(ClientAppearance, DarkAndBackToLightRepaintsChartLegendLabelsAndLog) {
  MakeForm();
  // In the light appearance, the log background equals the window's own background colour.
  const QRgb windowBack = form->palette().color(QPalette::Window).rgba();
  const Look light{0xFFFCCEBF, 0xFFEFF7FB, 0xFFFFFFFF, 0xFF000000, 0xFF000000, windowBack, 0xFF000000};
  const Look dark{0xFF222222, 0xFF76777A, 0xFF777777, 0xFFEEEBEB, 0xFFFFFFFF, 0xFF262627, 0xFFE0DFDF};
  // Five all-zero cycles give the chart series to draw with the legend.
  for (int n = 1; n <= 5; ++n) form->UpdateCharts(TClientResults{});

  Switch(true, 0xFF62BA46);
  ExpectLook(dark, 0xFF62BA46);
  Switch(false, 0xFF007AFF);
  ExpectLook(light, 0xFF007AFF);

  // A message with both flags false changes nothing.
  TUIHelper::IsDarkMode = true;
  TUIMessageBus::Instance().SendStyleChange({false, false});
  ExpectLook(light, 0xFF007AFF);
}

// The listeners of the message bus's style-change message (QObject::receivers is protected; a
// pointer to it formed in a derived class may be used on any object).
int StyleListeners() {
  struct Peek : QObject {
    // This calls the protected receivers() through a member pointer formed in a derived class. It
    // counts the connections to the given SIGNAL string.
    static int Receivers(const QObject& sender, const char* signal) { return (sender.*(&Peek::receivers))(signal); }
  };
  return Peek::Receivers(TUIMessageBus::Instance(), SIGNAL(styleChanged(TStyleChangeMessage)));
}

TEST_F(ClientAppearance, AClosedWindowNoLongerListens) {
  const int before = StyleListeners();
  MakeForm();
  // The form connects on construction, and destroying it must bring the count back to where it
  // started.
  ASSERT_GT(StyleListeners(), before);  // the open window listens
  form.reset();
  ASSERT_EQ(StyleListeners(), before);
  Switch(true, 0xFF62BA46);  // reaches no deleted window
}

}  // namespace
