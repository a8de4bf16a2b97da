#include "platform/termination_signal.h"
#include "server/app/frm_server.h"
#include "ui/program_modules.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
  QCoreApplication::setApplicationName(QStringLiteral("lpserver"));
  const auto modules = TProgramModules::Start("lpserver");
  if (!modules) return 1;
  OnTerminationSignal([] { QApplication::closeAllWindows(); });
  TfrmServer form(QCoreApplication::arguments().mid(1));
  return app.exec();
}
