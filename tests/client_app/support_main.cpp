// Entry point of every window test of this folder: the program's names (they choose the
// settings file) and a widget application; each test gives itself a fresh settings folder.
#include <gtest/gtest.h>

#include "ui/desktop/program_modules.h"

#include <QApplication>

int main(int argc, char** argv) {
  QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
  QCoreApplication::setApplicationName(QStringLiteral("lpclient"));
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // As the program does: the code blocks (self-test included) and the platform services.
  const auto modules = TProgramModules::Start("client_app tests");
  if (!modules) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
