// Entry point of every test in the rooms below: an offscreen widget application with the modules
// both programs start (the code blocks with their self-test, the platform services), so the
// charts, views and dialogs behave as in the programs.
#include "ui/desktop/program_modules.h"

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const auto modules = TProgramModules::Start("ui tests");
  if (!modules) return 1;
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
