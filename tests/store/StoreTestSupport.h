#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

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

// A password no message of the database could contain by chance.
inline const QString kSecretPassword = QStringLiteral("Zq7-vellum#Orchid");

} // namespace storetest
