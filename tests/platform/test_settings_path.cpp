// A settings path that is not a regular file: the store neither blocks on it nor replaces it.
// Only FIFOs of the test's own stand in for the special files; no device node is touched.
#include "platform/qstring_print.h"
#include "platform/user_defaults.h"
#include "platform/user_ini_file.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int kBoundMs = 5000;

bool IsFifo(const QString& path) {
  struct stat st {};
  return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

bool IsSymlinkTo(const QString& link, const QString& target) {
  struct stat st {};
  return ::lstat(QFile::encodeName(link).constData(), &st) == 0 && S_ISLNK(st.st_mode) &&
         QFile::symLinkTarget(link) == target;
}

// What a settings store over path does: read, write, write through. Runs on a worker so that a
// store blocking on a FIFO fails the test instead of hanging it.
struct StoreOutcome {
  QString read;
  bool writeThroughFailed = false;
};

StoreOutcome UseStore(const QString& path) {
  StoreOutcome outcome;
  TUserInifile ini(path);
  outcome.read = ini.ReadString("vlp_serv_main", "gui", "{}");
  ini.WriteString("vlp_serv_main", "gui", R"({"port":4242})");
  try {
    ini.UpdateFile();
  } catch (const std::runtime_error&) {
    outcome.writeThroughFailed = true;
  }
  return outcome;
}

class SettingsPath : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    ASSERT_EQ(::mkfifo(QFile::encodeName(Fifo()).constData(), 0600), 0) << std::strerror(errno);
  }
  QString Fifo() const { return dir_.filePath(QStringLiteral("settings.fifo")); }
  QString Link() const { return dir_.filePath(QStringLiteral("settings.json")); }

  // Runs UseStore(path) on a worker; a worker stuck opening the FIFO is released by a writer
  // that opens and closes it, and the test fails.
  StoreOutcome RunBounded(const QString& path) {
    std::future<StoreOutcome> done = std::async(std::launch::async, UseStore, path);
    if (done.wait_for(std::chrono::milliseconds(kBoundMs)) != std::future_status::ready) {
      ADD_FAILURE() << "the store blocked on " << path.toStdString();
      const int fd = ::open(QFile::encodeName(Fifo()).constData(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) ::close(fd);
    }
    return done.get();
  }

  QTemporaryDir dir_;
};

TEST_P(SettingsPath, IsNeitherReadNorReplaced) {
  const bool throughLink = GetParam();
  if (throughLink) {
    ASSERT_TRUE(QFile::link(Fifo(), Link()));
  }
  const QString path = throughLink ? Link() : Fifo();

  const StoreOutcome outcome = RunBounded(path);
  EXPECT_EQ(outcome.read, QStringLiteral("{}"));
  EXPECT_TRUE(outcome.writeThroughFailed) << "a write to a FIFO was reported as saved";
  QCoreApplication::processEvents();  // pending changes would reach the disk here
  EXPECT_TRUE(IsFifo(Fifo())) << "the FIFO was replaced";
  if (throughLink) {
    EXPECT_TRUE(IsSymlinkTo(Link(), Fifo())) << "the link was replaced";
  }
}

INSTANTIATE_TEST_SUITE_P(Fifo, SettingsPath, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& param) {
                           return param.param ? std::string("ThroughASymbolicLink") : std::string("Directly");
                         });

// A link to a regular file is an ordinary settings file: read and written through the link.
TEST(SettingsPathLink, ALinkToARegularFileIsReadAndWritten) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString target = dir.filePath(QStringLiteral("real.json"));
  const QString link = dir.filePath(QStringLiteral("settings.json"));
  {
    QFile file(target);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(R"({"vlp_serv_main": {"gui": "{\"port\":1234}"}})");
  }
  ASSERT_TRUE(QFile::link(target, link));
  const StoreOutcome outcome = UseStore(link);
  EXPECT_EQ(outcome.read, QStringLiteral(R"({"port":1234})"));
  EXPECT_FALSE(outcome.writeThroughFailed);
  QFile file(target);
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_TRUE(file.readAll().contains("4242"));
  EXPECT_TRUE(IsSymlinkTo(link, target)) << "the link was replaced by a file";
}

}  // namespace
