// Entry point of every test of this folder: a core application first, so Qt classes that
// expect one (processes, event loop) behave as in the programs.
#include <gtest/gtest.h>

#include <QCoreApplication>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
