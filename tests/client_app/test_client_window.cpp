// The client window at first start, its layout and small handlers (help, web link, size limits,
// enabling the connection controls) and console mode.
#include "form_fixture.h"

#include "client/engine/client_settings.h"
#include "platform/app_paths.h"
#include "ui/views/chart_widget.h"

#include <QTest>

namespace {

// The first log line of a normal start. The first-start test expects it followed by a newline, and
// console mode writes none.
constexpr char kReadyLine[] =
    "Ready for testing. Enter the IP address of the computer running the server part of the Linkprobe and "
    "click \"Connect\". Press F1 for help.";

TEST_F(ClientFormTest, FirstStartShowsTheDefaults) {
  MakeForm();
  EXPECT_TRUE(form->isVisible());
  // The title ends with the build's LP_VERSION macro.
  EXPECT_EQ(form->windowTitle(), QStringLiteral("Velkor Linkprobe - Client - Ver. ") + QStringLiteral(LP_VERSION));
  EXPECT_EQ(ui().spnPort->value(), 27100);
  EXPECT_EQ(ui().spnPort->minimum(), 1);
  EXPECT_EQ(ui().spnPort->maximum(), 65500);
  // Six QoS entries in this order. The index, not the text, is what gets saved and what the
  // command line sets.
  const QStringList qos = {"Best Effort", "Background", "Excellent Effort", "AudioVideo", "Voice", "Control"};
  ASSERT_EQ(ui().cbQoS->count(), qos.size());
  for (int i = 0; i < qos.size(); ++i) EXPECT_EQ(ui().cbQoS->itemText(i), qos.at(i));
  EXPECT_EQ(ui().cbQoS->currentIndex(), 0);
  EXPECT_EQ(form->AddressText(), QString());
  EXPECT_EQ(ui().cbIP->count(), 0);
  EXPECT_TRUE(ui().rbTP->isChecked());
  EXPECT_FALSE(ui().chkTCPOnly->isChecked());
  EXPECT_TRUE(ui().N3D1->isChecked());
  EXPECT_TRUE(ui().Chart1->View3D());
  for (int s = 0; s < TChartWidget::SeriesCount; ++s) EXPECT_EQ(ui().Chart1->Series(s).LineWidth(), 1) << s;
  EXPECT_EQ(ui().Label1->text(), QStringLiteral("Server IP or IPv6  address:"));
  EXPECT_EQ(ui().memLog->toPlainText(), QString::fromLatin1(kReadyLine) + QLatin1Char('\n'));
  EXPECT_TRUE(ui().memLog->isReadOnly());
  EXPECT_TRUE(ui().memLatest->isReadOnly());

  // Nothing measured yet: zeros, with the UDP column at 40.
  const QStringList lines = ui().memLatest->toPlainText().split(QLatin1Char('\n'));
  // Three lines: TCP and UDP share the first, and the round-trip time is on the third. The second
  // line is not checked.
  ASSERT_EQ(lines.size(), 3) << ui().memLatest->toPlainText().toStdString();
  // Numbers use the current locale's decimal point, so the expected strings are built with it, for
  // example "0,00" where the point is a comma.
  const QString dp = QLocale().decimalPoint();
  const QString zero2 = QStringLiteral("0") + dp + QStringLiteral("00");
  const QString tcp = QStringLiteral("TCP Up:   %1 Mbps (Ave: %1)").arg(zero2);
  // With the default zeros the TCP part is 31 characters; nine blanks then start the UDP part at
  // column 40.
  ASSERT_EQ(tcp.size(), 31);
  EXPECT_EQ(lines.at(0), tcp + QString(9, QLatin1Char(' ')) +
                             QStringLiteral("UDP Up:   %1 Mbps (Ave: %1), Loss: 0%2%").arg(zero2, dp + QStringLiteral("0")));
  EXPECT_EQ(lines.at(2), QStringLiteral("Round-trip time: 0%1 ms").arg(dp + QStringLiteral("0")));

  // The shared block exists from the start and holds zeros; it goes with the window.
  const std::optional<TClientResultsBytes> block = ReadSharedBlock();
  ASSERT_TRUE(block.has_value()) << "no shared results block after start-up";
  // A block that holds only zeros compares equal to a value-initialised TClientResultsBytes.
  EXPECT_EQ(*block, TClientResultsBytes{});
  // Destroying the form removes the block, so a later read finds nothing.
  form.reset();
  EXPECT_FALSE(ReadSharedBlock().has_value()) << "the block outlived the window";
}

TEST_F(ClientFormTest, ClientAreaSizeLimitsAndTheLogoAtTheRightEdge) {
  MakeForm();
  EXPECT_EQ(form->centralWidget()->size(), QSize(730, 595));
  // The distance from the logo's right edge to the top panel's right edge. It stays at 10 for
  // every size, so the logo follows the edge as the window is resized.
  const auto logoGap = [this] {
    return ui().pnlTop->width() - (ui().Image1->x() + ui().Image1->width());
  };
  EXPECT_EQ(logoGap(), 10);
  // Sizes above and below the 670 by 450 limit; 669 by 449 is one pixel short in both directions.
  for (const QSize size : {QSize(1000, 800), QSize(500, 300), QSize(669, 449), QSize(700, 460)}) {
    form->resize(size);
    // Lets the resize and layout events run before any size is read.
    QCoreApplication::processEvents();
    // The limit is the client area's: the menu bar comes on top of it.
    EXPECT_GE(form->centralWidget()->width(), 670) << size.width();
    EXPECT_GE(form->centralWidget()->height(), 450) << size.height();
    // The window width is the width asked for, or 670 where that is smaller. The height is not
    // compared here, because the menu bar is added on top of the client area.
    EXPECT_EQ(form->width(), std::max(size.width(), 670));
    EXPECT_EQ(logoGap(), 10) << "at width " << form->width();
  }
}

TEST_F(ClientFormTest, F1AnywhereAndHelpContentsOpenTheManual) {
  MakeForm();
  const QUrl manual = QUrl::fromLocalFile(AppResourcesPath() + QStringLiteral("lp.pdf"));
  ASSERT_TRUE(manual.toLocalFile().endsWith(QLatin1String("/share/linkprobe/lp.pdf"))) << manual.toString().toStdString();
  QTest::keyClick(ui().memLog, Qt::Key_F1);
  QTest::keyClick(ui().cbIP, Qt::Key_F1);
  ui().mnuHelp->trigger();
  // F1 in two different widgets and the Help menu item each record one URL.
  ASSERT_EQ(openedUrls.size(), 3u);
  for (const QUrl& url : openedUrls) EXPECT_EQ(url, manual);
  // Other keys open nothing.
  QTest::keyClick(ui().memLog, Qt::Key_F2);
  EXPECT_EQ(openedUrls.size(), 3u);
}

TEST_F(ClientFormTest, LogoAndLinkTextsOpenTheWebPage) {
  MakeForm();
  for (QWidget* w : {static_cast<QWidget*>(ui().Image1), static_cast<QWidget*>(ui().Text1),
                     static_cast<QWidget*>(ui().Text2)})
    QTest::mouseClick(w, Qt::LeftButton);
  // A right click on the logo opens nothing, so the three left clicks account for all three URLs.
  QTest::mouseClick(ui().Image1, Qt::RightButton);
  ASSERT_EQ(openedUrls.size(), 3u);
  for (const QUrl& url : openedUrls) EXPECT_EQ(url, QUrl(QString::fromLatin1(kMakerWebAddress)));
}

TEST_F(ClientFormTest, EnableControlsLeavesDisconnectAndTheChartAlone) {
  MakeForm();
  // Disabling covers the connect button and every setting a connection reads. Disconnect, the view
  // choice and the chart stay usable.
  form->EnableControls(false);
  for (QWidget* w : {static_cast<QWidget*>(ui().btnConnect), static_cast<QWidget*>(ui().cbIP),
                     static_cast<QWidget*>(ui().cbQoS), static_cast<QWidget*>(ui().spnPort),
                     static_cast<QWidget*>(ui().chkTCPOnly)})
    EXPECT_FALSE(w->isEnabled()) << w->objectName().toStdString();
  EXPECT_TRUE(ui().btnDisconnect->isEnabled());
  EXPECT_TRUE(ui().rbLoss->isEnabled());
  EXPECT_TRUE(ui().Chart1->isEnabled());
  form->EnableControls(true);
  EXPECT_TRUE(ui().btnConnect->isEnabled());
  EXPECT_TRUE(ui().chkTCPOnly->isEnabled());
}

TEST_F(ClientFormTest, ConsoleModeHasNoAreaAndConnectsAfterOneSecond) {
  const int port = ClosedLoopbackPort();
  ASSERT_GT(port, 0);
  // The arguments are the mode word, the address, the port, the QoS index and NOUDP.
  MakeForm({QStringLiteral("Console"), QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("4"),
            QStringLiteral("NOUDP")});
  EXPECT_TRUE(form->ConsoleMode());
  EXPECT_TRUE(form->IsMainWindowVisible());
  // Console mode sizes the window to zero while it is still reported as visible.
  EXPECT_EQ(form->size(), QSize(0, 0));
  EXPECT_TRUE(ui().memLog->toPlainText().isEmpty()) << "console mode writes no ready text";
  // The chart never receives points in console mode.
  TClientResults r;
  r.TCPUpMbps = 5;
  // UpdateCharts is called directly with a TCP value, and in console mode it adds no point to
  // series 1.
  form->UpdateCharts(r);
  EXPECT_EQ(ui().Chart1->Series(TChartWidget::Series1).Count(), 0);

  // The command-line values reach the controls and a connection starts: "Connecting" goes into
  // the log that nobody sees.
  EXPECT_TRUE(WaitUntil([&] { return LogText().contains(QStringLiteral("Connecting to 127.0.0.1 ...")); }, 10000))
      << LogText().toStdString();
  // By then the address, port and QoS index from the command line are in the controls, and the
  // address has been put into the history.
  EXPECT_EQ(form->AddressText(), QStringLiteral("127.0.0.1"));
  EXPECT_EQ(form->PortValue(), port);
  EXPECT_EQ(form->QoSIndex(), 4);
  EXPECT_EQ(ui().cbIP->itemText(0), QStringLiteral("127.0.0.1"));
}

TEST_F(ClientFormTest, ConsoleModeWithBadValuesDoesNotConnect) {
  // The port argument is not a number, so the timer's handler starts no connection. The history
  // stays empty and no address is filled in.
  MakeForm({QStringLiteral("console"), QStringLiteral("127.0.0.1"), QStringLiteral("port"), QStringLiteral("4")});
  form->ConsoleTimerTimer();  // what the one-second timer does
  EXPECT_EQ(ui().cbIP->count(), 0) << "a connection was started";
  EXPECT_EQ(form->AddressText(), QString());
}

}  // namespace
