/*
 * Starts the server program: it sets the application identity, exits with 1 when the program
 * modules fail to start, closes all windows on a termination signal, and then runs the event loop
 * for the server window.
 */
#include "platform/termination_signal.h"
#include "server/app/frm_server.h"
#include "ui/appearance/appearance_observer.h"
#include "ui/desktop/program_modules.h"

#include <QApplication>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
  QCoreApplication::setApplicationName(QStringLiteral("lpserver"));
  const auto modules = TProgramModules::Start("lpserver");
  if (!modules) return 1;
  // The desktop's light/dark appearance and accent colour, before the window exists.
  TAppearanceStartup appearance;
  OnTerminationSignal([] { QApplication::closeAllWindows(); });
  // mid(1) drops the program name, so the window gets only the user's arguments.
  TfrmServer form(QCoreApplication::arguments().mid(1));
  return app.exec();
}
