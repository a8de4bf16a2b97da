// The entry point of a window test of this folder: an offscreen widget application with the
// modules both programs start (the code blocks with their self-test, the platform services).
#pragma once

#include "ui/program_modules.h"

#include <gtest/gtest.h>

#include <QApplication>

#define LP_WIDGET_TEST_MAIN()                                                           \
  int main(int argc, char** argv) {                                                     \
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen"); \
    QApplication app(argc, argv);                                                       \
    const auto modules = TProgramModules::Start("ui tests");                            \
    if (!modules) return 1;                                                             \
    ::testing::InitGoogleTest(&argc, argv);                                             \
    return RUN_ALL_TESTS();                                                             \
  }
