#include "lab/LabSettings.h"

#include "central/Conninfo.h"
#include "central/Migration.h"
#include "platform/Settings.h"

#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QSysInfo>

namespace lab {

namespace {

// A station name is a topic level and a row value: plain characters only, so that it needs no
// quoting anywhere and cannot hold MQTT's wildcards or level separator.
const QRegularExpression kStationName(QStringLiteral("^[A-Za-z0-9._-]{1,64}$"));

// QSettings reads an unquoted value with commas as a list (a URI naming several hosts does);
// such a value is the text as written.
QString FileValue(const QSettings& file, const QString& key) {
    const QVariant v = file.value(key);
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(u',');
    return v.toString();
}

} // namespace

QString DefaultStationName() {
    QString name = QSysInfo::machineHostName().section(u'.', 0, 0);
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(other, QStringLiteral("-"));
    name.truncate(64);
    return name.isEmpty() ? QStringLiteral("station") : name;
}

QString ReadStationName() {
    const QString name =
        platform::ReadSetting(QStringLiteral("lab/station"), "DRENAVO_STATION", QString())
            .trimmed();
    return name.isEmpty() ? DefaultStationName() : name;
}

QString CheckSettings(const Settings& s) {
    if (!kStationName.match(s.station).hasMatch())
        return QStringLiteral("station '%1': expected 1 to 64 letters, digits, '.', '_' or '-'")
            .arg(s.station);
    if (s.HasCentral()) {
        if (const QString why = central::ConninfoProblem(s.central); !why.isEmpty())
            return QStringLiteral("central: %1").arg(why);
    }
    if (!s.centralKeyFile.isEmpty() && !central::IsStationKey(s.centralKey))
        return QStringLiteral("central_key_file %1: no station key read from it")
            .arg(s.centralKeyFile);
    return {};
}

std::optional<QString> ReadKeyFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("central_key_file %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    if (platform::ReadableByOthers(path)) {
        *error = QStringLiteral("central_key_file %1 can be read by other users; make it the "
                                "station's alone (chmod 600 %1)")
                     .arg(path);
        return std::nullopt;
    }
    const QString key = QString::fromLatin1(file.readLine(256)).trimmed();
    if (!central::IsStationKey(key)) {
        *error = QStringLiteral("central_key_file %1: not a station key (one line of 43 letters, "
                                "digits, '-' or '_', as drenavo-cli central init writes it)")
                     .arg(path);
        return std::nullopt;
    }
    return key;
}

run::Labels ReadDefaultLabels(QString* error) {
    const QSettings file(platform::SettingsFilePath(), QSettings::IniFormat);
    run::Labels labels;
    for (const QString& key : run::LabelKeys()) {
        const QString name = QStringLiteral("label_") + key;
        const QString value = FileValue(file, QStringLiteral("lab/") + name);
        if (value.trimmed().isEmpty()) continue;
        if (const QString why = run::CheckLabel(key, value); !why.isEmpty()) {
            *error = QStringLiteral("[lab] %1: %2").arg(name, why);
            continue;
        }
        labels.insert(key, run::NormalLabel(key, value));
    }
    return labels;
}

ReadResult ReadSettings() {
    const QSettings file(platform::SettingsFilePath(), QSettings::IniFormat);
    auto read = [&](const char* key, const char* env) {
        if (qEnvironmentVariableIsSet(env)) return qEnvironmentVariable(env);
        return FileValue(file, QStringLiteral("lab/") + QLatin1String(key));
    };
    Settings s;
    s.station = ReadStationName();
    s.central = read("central", "DRENAVO_CENTRAL").trimmed();
    s.centralKeyFile = read("central_key_file", "DRENAVO_CENTRAL_KEY_FILE").trimmed();
    if (!s.centralKeyFile.isEmpty()) {
        QString why;
        const auto key = ReadKeyFile(s.centralKeyFile, &why);
        if (!key) return {std::nullopt, QStringLiteral("lab setting %1").arg(why), {}};
        s.centralKey = *key;
    }
    const QString sync = read("central_require_sync", "DRENAVO_CENTRAL_REQUIRE_SYNC").trimmed();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("on"), QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("off"), QStringLiteral("0"), QString()};
    if (!yes.contains(sync.toLower()) && !no.contains(sync.toLower()))
        return {std::nullopt,
                QStringLiteral("lab setting central_require_sync '%1': expected true or false")
                    .arg(sync),
                {}};
    s.requireSync = yes.contains(sync.toLower());
    if (const QString why = CheckSettings(s); !why.isEmpty())
        return {std::nullopt, QStringLiteral("lab setting %1").arg(why), {}};
    QString warning;
    const QString path = platform::SettingsFilePath();
    if (!qEnvironmentVariableIsSet("DRENAVO_CENTRAL") && central::ConninfoHasPassword(s.central) &&
        platform::ReadableByOthers(path))
        warning = QStringLiteral("the settings file %1 holds the central store's password and "
                                 "other users can read it; make it yours alone (chmod 600 %1), "
                                 "or keep the password in ~/.pgpass")
                      .arg(path);
    return {s, {}, warning};
}

Option TakeRunOption(const QStringList& args, qsizetype* i, Settings* s, QString* error) {
    QString name = args[*i];
    QString value;
    bool inlineValue = false;
    if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
        value = name.mid(eq + 1);
        name = name.left(eq);
        inlineValue = true;
    }
    if (name == u"--no-central" && !inlineValue) {
        s->central.clear();
        return Option::Taken;
    }
    if (name != u"--station" && name != u"--central" && name != u"--central-key-file")
        return Option::NotMine;
    qsizetype next = *i;
    if (!inlineValue) {
        if (next + 1 >= args.size()) {
            *error = QStringLiteral("%1 needs a value").arg(name);
            return Option::Bad;
        }
        value = args[++next];
    }
    value = value.trimmed();
    if (name == u"--station") {
        if (!kStationName.match(value).hasMatch()) {
            *error = QStringLiteral("--station '%1': expected 1 to 64 letters, digits, '.', '_' "
                                    "or '-'")
                         .arg(value);
            return Option::Bad;
        }
        s->station = value;
    } else if (name == u"--central-key-file") {
        const auto key = ReadKeyFile(value, error);
        if (!key) return Option::Bad;
        s->centralKeyFile = value;
        s->centralKey = *key;
    } else {
        if (central::ConninfoHasPassword(value)) {
            *error = QStringLiteral("--central: a password is never given on the command line; "
                                    "use PGPASSFILE (~/.pgpass), a service file or central in "
                                    "[lab] of the settings file");
            return Option::Bad;
        }
        if (const QString why = central::ConninfoProblem(value); !why.isEmpty()) {
            *error = QStringLiteral("--central: %1").arg(why);
            return Option::Bad;
        }
        s->central = value;
    }
    *i = next;
    return Option::Taken;
}

QString RunOptionsUsage() {
    return QStringLiteral(
        R"(Lab: the run's record in the lab's central store (defaults from [lab] of the settings file):
  --central CONNINFO   the store, as libpq takes it: "service=lab", "host=db dbname=lab
                       user=station1" or a postgresql:// URI; passwords come from PGPASSFILE or
                       the service file, never from here
  --central-key-file FILE
                       the station's key, for a store reached through a pooler as the
                       shared ingest role (central_key_file in [lab])
  --no-central         no central store for this run
)");
}

} // namespace lab
