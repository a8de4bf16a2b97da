// LPClient: measures the network path to an LPServer, with its window or, started by another
// program, in console mode without one.
#include "client/app/client_form.h"
#include "client/engine/client_startup.h"
#include "platform/termination_signal.h"
#include "ui/appearance/appearance_observer.h"
#include "ui/desktop/program_modules.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args.append(QString::fromLocal8Bit(argv[i]));
  QString error;
  const TClientStartup startup = ParseClientArgs(args, &error);
  if (startup.ConsoleMode && !startup.Valid) {
    std::fprintf(stderr, "lpclient: %s\n%s\n", qPrintable(error), qPrintable(ClientUsageText()));
    return 2;
  }
  // Console mode shows nothing, so it needs no display.
  if (startup.ConsoleMode && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
    qputenv("QT_QPA_PLATFORM", "offscreen");

  QCoreApplication::setOrganizationName(QStringLiteral("Velkor"));
  QCoreApplication::setApplicationName(QStringLiteral("lpclient"));
  QApplication app(argc, argv);
  const auto modules = TProgramModules::Start("lpclient");
  if (!modules) return 1;
  // The desktop's light/dark appearance and accent colour, before the window exists (in both
  // modes: the results text and the log follow the appearance even when nobody looks).
  TAppearanceStartup appearance;
  TfrmClient form(startup);
  // A termination signal ends the program like its own ways out: in window mode as if the user
  // closed the window (the settings are saved), in console mode as when the starting program
  // ends (nothing saved). Either way the window is destroyed and the shared block removed.
  // In window mode nothing may wait for the user then: a failure to save goes to standard error.
  OnTerminationSignal([&form, console = startup.ConsoleMode] {
    if (!console) form.CloseForTermination();
    QCoreApplication::exit(0);
  });
  return app.exec();
}
