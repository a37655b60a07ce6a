#include "lab/LabSettings.h"

#include "central/Conninfo.h"
#include "central/Migration.h"
#include "platform/Settings.h"
#include "platform/SettingsGroup.h"
#include "platform/StationName.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>

namespace lab {

namespace {

using platform::Problem;

// What to change for a bad value of [lab] `key`, read also from the environment variable `env`.
QString InLab(const char* key, const char* env = nullptr) {
    // InLab("station", "DRENAVO_STATION") gives "station in [lab] of the settings file, or
    // DRENAVO_STATION"; without `env` only the first part is returned.
    const QString where =
        QStringLiteral("%1 in [lab] of the settings file").arg(QLatin1String(key));
    return env == nullptr ? where : QStringLiteral("%1, or %2").arg(where, QLatin1String(env));
}

} // namespace

QString DefaultStationName() {
    // Only the text before the first dot is kept, and characters other than letters, digits, '.',
    // '_' and '-' become '-': a host "bench 7.local" gives "bench-7". The result is cut to 64
    // characters, and an empty host name gives "station".
    QString name = QSysInfo::machineHostName().section(u'.', 0, 0);
    static const QRegularExpression other(QStringLiteral("[^A-Za-z0-9._-]"));
    name.replace(other, QStringLiteral("-"));
    name.truncate(64);
    return name.isEmpty() ? QStringLiteral("station") : name;
}

QString StationName(const platform::SettingsGroup& lab) {
    const QString name = lab.Value("station", "DRENAVO_STATION").trimmed();
    return name.isEmpty() ? DefaultStationName() : name;
}

// Checks in a fixed order and returns the first problem found. It checks the station name first,
// then the conninfo (only when one is set), then the key, which must be a station key whenever a
// key file is named.
platform::Status CheckSettings(const Settings& s) {
    if (!platform::IsStationName(s.station))
        return Problem::Fault(QStringLiteral("station '%1'").arg(s.station),
                              QStringLiteral("expected ") + platform::StationNameRule(),
                              InLab("station", "DRENAVO_STATION"));
    if (s.HasCentral()) {
        if (const QString why = central::ConninfoProblem(s.central); !why.isEmpty())
            return Problem::Fault(QStringLiteral("central"), why,
                                  InLab("central", "DRENAVO_CENTRAL"));
    }
    if (!s.centralKeyFile.isEmpty() && !central::IsStationKey(s.centralKey))
        return Problem::Fault(QStringLiteral("central_key_file %1").arg(s.centralKeyFile),
                              QStringLiteral("no station key read from it"),
                              InLab("central_key_file", "DRENAVO_CENTRAL_KEY_FILE"));
    return platform::Done();
}

platform::Result<QString> ReadKeyFile(const QString& path, const QString& setting) {
    const QString what = QStringLiteral("central_key_file %1").arg(path);
    QFile file(path);
    // Opening comes first, so a missing or unreadable file is reported with the system's error
    // text before its permissions are looked at.
    if (!file.open(QIODevice::ReadOnly)) return Problem::Fault(what, file.errorString(), setting);
    if (platform::ReadableByOthers(path))
        return Problem::Fault(what,
                              QStringLiteral("can be read by other users; make it the station's "
                                             "alone (chmod 600 %1)")
                                  .arg(path),
                              QStringLiteral("chmod 600 %1").arg(path));
    // Only the first line is read, no more than 256 bytes, as Latin-1 and trimmed, so a trailing
    // newline or spaces do not spoil the key.
    const QString key = QString::fromLatin1(file.readLine(256)).trimmed();
    if (!central::IsStationKey(key))
        return Problem::Fault(what,
                              QStringLiteral("not a station key (one line of 43 letters, digits, "
                                             "'-' or '_', as drenavo-cli central init writes it)"),
                              setting);
    return key;
}

DefaultLabels ReadDefaultLabels(const platform::SettingsGroup& lab) {
    DefaultLabels read;
    // A blank value leaves the label out silently. A bad one is left out and recorded in
    // `problem`; a later bad label replaces an earlier one, so at most one problem is returned
    // while every good label is kept.
    for (const QString& key : run::LabelKeys()) {
        const QByteArray name = "label_" + key.toLatin1();
        const QString value = lab.Value(name.constData());
        if (value.trimmed().isEmpty()) continue;
        if (const QString why = run::CheckLabel(key, value); !why.isEmpty()) {
            read.problem = Problem::Fault(QStringLiteral("[lab] %1").arg(QLatin1String(name)), why,
                                          InLab(name.constData()));
            continue;
        }
        read.labels.insert(key, run::NormalLabel(key, value));
    }
    return read;
}

platform::Result<Settings> ReadSettings(const platform::SettingsGroup& lab) {
    // The settings' own problems are told as settings: "lab setting central: ...".
    auto setting = [](Problem p) {
        p.what.prepend(QStringLiteral("lab setting "));
        return p;
    };
    Settings s;
    s.station = StationName(lab);
    s.central = lab.Value("central", "DRENAVO_CENTRAL").trimmed();
    s.centralKeyFile = lab.Value("central_key_file", "DRENAVO_CENTRAL_KEY_FILE").trimmed();
    // The key file is read here, before CheckSettings, so that CheckSettings can test the key
    // itself; a read failure returns at once.
    if (!s.centralKeyFile.isEmpty()) {
        const auto key =
            ReadKeyFile(s.centralKeyFile, InLab("central_key_file", "DRENAVO_CENTRAL_KEY_FILE"));
        if (!key) return setting(key.problem());
        s.centralKey = *key;
    }
    const QString syncText =
        lab.Value("central_require_sync", "DRENAVO_CENTRAL_REQUIRE_SYNC").trimmed();
    // Lowered after trimming, so "YES" and " On " count as true. An unset value is the empty
    // string, which is in `no`, so requireSync defaults to false.
    const QString sync = syncText.toLower();
    static const QStringList yes = {QStringLiteral("true"), QStringLiteral("yes"),
                                    QStringLiteral("on"), QStringLiteral("1")};
    static const QStringList no = {QStringLiteral("false"), QStringLiteral("no"),
                                   QStringLiteral("off"), QStringLiteral("0"), QString()};
    if (!yes.contains(sync) && !no.contains(sync))
        return setting(
            Problem::Fault(QStringLiteral("central_require_sync '%1'").arg(syncText),
                           QStringLiteral("expected true or false"),
                           InLab("central_require_sync", "DRENAVO_CENTRAL_REQUIRE_SYNC")));
    s.requireSync = yes.contains(sync);
    if (const platform::Status checked = CheckSettings(s); !checked)
        return setting(checked.problem());
    return s;
}

bool FileHoldsPassword(const platform::SettingsGroup& lab) {
    return lab.InFile("central", "DRENAVO_CENTRAL") &&
           central::ConninfoHasPassword(lab.Value("central", "DRENAVO_CENTRAL"));
}

platform::Result<bool> TakeRunOption(const QStringList& args, qsizetype* i, Settings* s) {
    QString name = args[*i];
    QString value;
    bool inlineValue = false;
    // Only an argument that starts with "--" and has '=' after its first character is split:
    // "--station=lab1" gives name "--station" and value "lab1".
    if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
        value = name.mid(eq + 1);
        name = name.left(eq);
        inlineValue = true;
    }
    // --no-central takes no value. "--no-central=x" matches neither here nor below, so it returns
    // false as not a lab option.
    if (name == u"--no-central" && !inlineValue) {
        s->central.clear();
        return true;
    }
    if (name != u"--station" && name != u"--central" && name != u"--central-key-file") return false;
    // The index moves in `next` and is written back to *i only after every check passes, so any
    // failure leaves *i where it was.
    qsizetype next = *i;
    if (!inlineValue) {
        if (next + 1 >= args.size())
            return Problem::Fault(QStringLiteral("%1 needs a value").arg(name), {}, name);
        value = args[++next];
    }
    value = value.trimmed();
    if (name == u"--station") {
        if (!platform::IsStationName(value))
            return Problem::Fault(QStringLiteral("--station '%1'").arg(value),
                                  QStringLiteral("expected ") + platform::StationNameRule(), name);
        s->station = value;
    } else if (name == u"--central-key-file") {
        const auto key = ReadKeyFile(value, name);
        if (!key) return key.problem();
        s->centralKeyFile = value;
        s->centralKey = *key;
    } else {
        // The password test runs before the conninfo's other checks, so such a value is refused
        // for being on the command line whatever else is wrong with it.
        if (central::ConninfoHasPassword(value))
            return Problem::Fault(name,
                                  QStringLiteral("a password is never given on the command line; "
                                                 "use PGPASSFILE (~/.pgpass), a service file or "
                                                 "central in [lab] of the settings file"),
                                  name);
        if (const QString why = central::ConninfoProblem(value); !why.isEmpty())
            return Problem::Fault(name, why, name);
        s->central = value;
    }
    *i = next;
    return true;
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
