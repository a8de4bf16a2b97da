// Entry point of the appearance tests: a widget application offscreen. CTest runs these tests
// under dbus-run-session with a private bus (session.conf), where each test starts the fake portal.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
  QCoreApplication::setApplicationName(QStringLiteral("lpclient"));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
