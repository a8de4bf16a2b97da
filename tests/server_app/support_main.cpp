// Entry point of every window test of this folder: the program's names (they choose the
// settings file) and a widget application; each test gives itself a fresh settings folder.
#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
  QCoreApplication::setApplicationName(QStringLiteral("lpserver"));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
