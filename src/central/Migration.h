#pragma once

#include <QString>
#include <QStringList>

namespace central {

class Connection;

// The schema version this program writes and reads.
inline constexpr int SchemaVersion = 1;

struct MigrationReport {
    int from = 0; // the version found (0: none)
    int to = 0;
    QStringList applied; // what each applied step did, one line each
};

// Brings the lab's schema (schema `lab`: tables station, run, reading, event; the group roles
// drenavo_station and drenavo_reader; row-level security) to SchemaVersion, step by step, in
// one transaction under an advisory lock, so that two administrators running it at once or
// one running it twice change nothing the second time. Also makes sure the readings of this
// month and the next have their own partition. Refuses a store already at a newer version.
bool Migrate(Connection& connection, MigrationReport* report, QString* error);

// Registers a station: its login role (made, without a password, when missing) joins
// drenavo_station, and the station's name is bound to the role, so that the role can insert
// that station's rows and no other's. A station already registered is bound to the new role.
bool AddStation(Connection& connection, const QString& name, const QString& role, QString* error);

} // namespace central
