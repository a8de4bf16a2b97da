// A stand-in for the desktop's Settings portal, for tests: owns org.freedesktop.portal.Desktop on
// the session bus it is started on (a private one under dbus-run-session), answers Read, ReadOne
// and ReadAll from its own table, and takes commands on standard input, one per line, each
// answered with "ok" or "error <text>" on standard output:
//   set <key> <type>:<value>   store a value of the appearance namespace and emit SettingChanged
//                              types: u, i, d, s, b; ddd and dd take comma-separated components
//   store <key> <type>:<value> store a value without a signal (a change only a re-read sees)
//   unset <key>                forget a value (no signal)
//   emit <key>                 emit SettingChanged with the stored value, changed or not
//   stall on|off               leave Read/ReadOne/ReadAll calls unanswered (a hung portal)
//   flood <n> <key> <type>:<value>...
//                              emit n SettingChanged for key, cycling through the values, and
//                              store the last one emitted
//   trickle <n> <ms> <key> <type>:<value>...
//                              as flood, but answer at once and emit one signal every ms
//                              milliseconds; the value is stored when the last one goes out
//   reads                      answer "ok <n>": the Read/ReadOne/ReadAll calls received so far
// It prints "ready" once it owns the name, and ends when standard input closes.
#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QMap>
#include <QSocketNotifier>
#include <QTimer>
#include <QVariantMap>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace {

const QString kNamespace = QStringLiteral("org.freedesktop.appearance");

struct Doubles3 {
  double a = 0, b = 0, c = 0;
};
struct Doubles2 {
  double a = 0, b = 0;
};

}  // namespace

Q_DECLARE_METATYPE(Doubles3)
Q_DECLARE_METATYPE(Doubles2)

QDBusArgument& operator<<(QDBusArgument& arg, const Doubles3& v) {
  arg.beginStructure();
  arg << v.a << v.b << v.c;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Doubles3& v) {
  arg.beginStructure();
  arg >> v.a >> v.b >> v.c;
  arg.endStructure();
  return arg;
}
QDBusArgument& operator<<(QDBusArgument& arg, const Doubles2& v) {
  arg.beginStructure();
  arg << v.a << v.b;
  arg.endStructure();
  return arg;
}
const QDBusArgument& operator>>(const QDBusArgument& arg, Doubles2& v) {
  arg.beginStructure();
  arg >> v.a >> v.b;
  arg.endStructure();
  return arg;
}

using NamespaceMap = QMap<QString, QVariantMap>;
Q_DECLARE_METATYPE(NamespaceMap)

class FakeSettings : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
  Q_PROPERTY(uint version READ version)

 public:
  QVariantMap values;  // the appearance namespace
  bool stalled = false;
  int reads = 0;  // calls of Read, ReadOne and ReadAll, answered or not

  uint version() const { return 2; }

 public Q_SLOTS:
  QDBusVariant Read(const QString& ns, const QString& key) {
    const QVariant value = Lookup(ns, key);
    // Read wraps the value in a second variant layer, as the portal always has.
    return QDBusVariant(QVariant::fromValue(QDBusVariant(value)));
  }
  QDBusVariant ReadOne(const QString& ns, const QString& key) { return QDBusVariant(Lookup(ns, key)); }
  NamespaceMap ReadAll(const QStringList& namespaces) {
    NamespaceMap all;
    if (Stall()) return all;
    if (namespaces.isEmpty() || namespaces.contains(kNamespace) || namespaces.contains(QString()))
      all.insert(kNamespace, values);
    return all;
  }

 Q_SIGNALS:
  void SettingChanged(const QString& ns, const QString& key, const QDBusVariant& value);

 private:
  bool Stall() {
    ++reads;
    if (!stalled) return false;
    setDelayedReply(true);  // never answered
    return true;
  }
  QVariant Lookup(const QString& ns, const QString& key) {
    if (Stall()) return {};
    if (ns != kNamespace || !values.contains(key)) {
      sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                     QStringLiteral("Requested setting not found"));
      return QVariant(0u);
    }
    return values.value(key);
  }
};

namespace {

bool ParseDoubles(const QString& text, int count, double* out) {
  const QStringList parts = text.split(QLatin1Char(','));
  if (parts.size() != count) return false;
  for (int i = 0; i < count; ++i) {
    const QByteArray part = parts[i].trimmed().toLatin1();
    char* end = nullptr;
    out[i] = std::strtod(part.constData(), &end);  // takes "nan" and "inf" as well
    if (part.isEmpty() || *end != '\0') return false;
  }
  return true;
}

// "<type>:<value>" → the value as the bus will carry it.
bool ParseValue(const QString& spec, QVariant* value) {
  const qsizetype colon = spec.indexOf(QLatin1Char(':'));
  if (colon < 0) return false;
  const QString type = spec.left(colon);
  const QString text = spec.mid(colon + 1);
  bool ok = true;
  if (type == QLatin1String("u")) *value = text.toUInt(&ok);
  else if (type == QLatin1String("i")) *value = text.toInt(&ok);
  else if (type == QLatin1String("d")) *value = text.toDouble(&ok);
  else if (type == QLatin1String("s")) *value = text;
  else if (type == QLatin1String("b")) *value = (text == QLatin1String("true"));
  else if (type == QLatin1String("ddd")) {
    double d[3];
    ok = ParseDoubles(text, 3, d);
    *value = QVariant::fromValue(Doubles3{d[0], d[1], d[2]});
  } else if (type == QLatin1String("dd")) {
    double d[2];
    ok = ParseDoubles(text, 2, d);
    *value = QVariant::fromValue(Doubles2{d[0], d[1]});
  } else {
    return false;
  }
  return ok;
}

// The values of a flood or trickle, from words[from] on.
bool ParseCycle(const QStringList& words, qsizetype from, QVariantList* cycle) {
  for (qsizetype i = from; i < words.size(); ++i) {
    QVariant value;
    if (!ParseValue(words[i], &value)) return false;
    *cycle << value;
  }
  return !cycle->isEmpty();
}

// Emits count signals for key, one each interval, then stores the last value.
void Trickle(FakeSettings& settings, const QString& key, const QVariantList& cycle, int count, int intervalMs) {
  auto* timer = new QTimer(&settings);
  timer->setInterval(intervalMs);
  QObject::connect(timer, &QTimer::timeout, &settings, [&settings, timer, key, cycle, count, sent = 0]() mutable {
    const QVariant& value = cycle[sent % cycle.size()];
    Q_EMIT settings.SettingChanged(kNamespace, key, QDBusVariant(value));
    if (++sent < count) return;
    settings.values.insert(key, value);
    timer->stop();
    timer->deleteLater();
  });
  timer->start();
}

QString Run(FakeSettings& settings, const QString& line) {
  const QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  if (words.size() == 3 && (words[0] == QLatin1String("set") || words[0] == QLatin1String("store"))) {
    QVariant value;
    if (!ParseValue(words[2], &value)) return QStringLiteral("error bad value ") + words[2];
    settings.values.insert(words[1], value);
    if (words[0] == QLatin1String("set"))
      Q_EMIT settings.SettingChanged(kNamespace, words[1], QDBusVariant(value));
    return QStringLiteral("ok");
  }
  if (words.size() == 2 && words[0] == QLatin1String("unset")) {
    settings.values.remove(words[1]);
    return QStringLiteral("ok");
  }
  if (words.size() == 2 && words[0] == QLatin1String("emit")) {
    if (!settings.values.contains(words[1])) return QStringLiteral("error no value for ") + words[1];
    Q_EMIT settings.SettingChanged(kNamespace, words[1], QDBusVariant(settings.values.value(words[1])));
    return QStringLiteral("ok");
  }
  if (words.size() >= 4 && words[0] == QLatin1String("flood")) {
    bool ok = false;
    const int count = words[1].toInt(&ok);
    QVariantList cycle;
    if (!ok || count < 1 || !ParseCycle(words, 3, &cycle)) return QStringLiteral("error bad flood: ") + line;
    for (int i = 0; i < count; ++i)
      Q_EMIT settings.SettingChanged(kNamespace, words[2], QDBusVariant(cycle[i % cycle.size()]));
    settings.values.insert(words[2], cycle[(count - 1) % cycle.size()]);
    return QStringLiteral("ok");
  }
  if (words.size() >= 5 && words[0] == QLatin1String("trickle")) {
    bool countOk = false, msOk = false;
    const int count = words[1].toInt(&countOk);
    const int intervalMs = words[2].toInt(&msOk);
    QVariantList cycle;
    if (!countOk || !msOk || count < 1 || intervalMs < 0 || !ParseCycle(words, 4, &cycle))
      return QStringLiteral("error bad trickle: ") + line;
    Trickle(settings, words[3], cycle, count, intervalMs);
    return QStringLiteral("ok");
  }
  if (words.size() == 1 && words[0] == QLatin1String("reads")) return QStringLiteral("ok %1").arg(settings.reads);
  if (words.size() == 2 && words[0] == QLatin1String("stall")) {
    settings.stalled = words[1] == QLatin1String("on");
    return QStringLiteral("ok");
  }
  return QStringLiteral("error unknown command: ") + line;
}

void Answer(const QString& text) {
  std::fprintf(stdout, "%s\n", qPrintable(text));
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  qRegisterMetaType<QDBusVariant>();
  qDBusRegisterMetaType<Doubles3>();
  qDBusRegisterMetaType<Doubles2>();
  qDBusRegisterMetaType<QVariantMap>();
  qDBusRegisterMetaType<NamespaceMap>();

  QDBusConnection bus = QDBusConnection::sessionBus();
  FakeSettings settings;
  if (!bus.isConnected() ||
      !bus.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), &settings,
                          QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                              QDBusConnection::ExportAllProperties) ||
      !bus.registerService(QStringLiteral("org.freedesktop.portal.Desktop"))) {
    Answer(QStringLiteral("error cannot own org.freedesktop.portal.Desktop: ") + bus.lastError().message());
    return 1;
  }

  QByteArray pending;
  QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
  QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
    char buffer[4096];
    const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n <= 0) {
      input.setEnabled(false);
      QCoreApplication::quit();
      return;
    }
    pending.append(buffer, n);
    for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
      const QString line = QString::fromUtf8(pending.left(end)).trimmed();
      pending.remove(0, end + 1);
      if (!line.isEmpty()) Answer(Run(settings, line));
    }
  });
  Answer(QStringLiteral("ready"));
  return app.exec();
}

#include "fake_portal.moc"
