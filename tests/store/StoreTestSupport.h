#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <memory>

class TADOConnection;

// Helpers shared by the store's tests: running the command-line tools and making database
// files with mkdb.
namespace storetest {

struct ToolRun {
    bool started = false;
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

ToolRun RunTool(const QString& program, const QStringList& args, const QByteArray& input = {},
                const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment());

// mkdb with the given password in its environment (none: its default applies).
ToolRun RunMkdb(const QStringList& args, const QString& password = QStringLiteral("quilt"));
// mkdb PATH; true when it made the file.
bool MakeDatabase(const QString& path, const QString& password = QStringLiteral("quilt"));

// A connection of its own to the log file at path, as another program would open it; not yet
// connected.
std::unique_ptr<TADOConnection> LogConnection(const QString& path,
                                              const QString& password = QStringLiteral("quilt"));
// The rows of the designed table in the log at path, read through a connection of its own.
int RowsIn(const QString& path);

// While it lives, file permissions bind this thread even when it runs as root: the capabilities
// that override them are dropped from its effective set (and given back at the end), so that
// tests of read-only files and folders hold whoever runs them.
class PermissionsBind {
public:
    PermissionsBind();
    ~PermissionsBind();
    PermissionsBind(const PermissionsBind&) = delete;
    PermissionsBind& operator=(const PermissionsBind&) = delete;
    bool IsActive() const { return active_; }

private:
    bool active_ = false;
    quint32 saved_[2] = {};
};

// A password no message of the database could contain by chance.
inline const QString kSecretPassword = QStringLiteral("Zq7-vellum#Orchid");

} // namespace storetest
