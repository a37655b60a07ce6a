#pragma once

#include "platform/Problem.h"

#include <QString>
#include <QStringList>

namespace central {

class Connection;

// The schema version this program writes and reads.
inline constexpr int SchemaVersion = 3;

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
// `upTo` stops at an earlier version (for tests of a later step on an older store).
// The problem's `why` is the server's words, after "step N: " when a step failed.
platform::Result<MigrationReport> Migrate(Connection& connection, int upTo = SchemaVersion);

// Registers a station: its login role (made, without a password, when missing) joins
// drenavo_station, and the station's name is bound to the role, so that the role can insert
// that station's rows and no other's. A station already registered is bound to the new role.
platform::Status AddStation(Connection& connection, const QString& name, const QString& role);

// Registers a station (or gives one registered already a new key) that proves itself by a key of
// its own rather than a role: stations that share one ingest role through a pooler. The store
// keeps only the key's SHA-256.
platform::Status SetStationKey(Connection& connection, const QString& name, const QString& key);

// Makes `role` (a login role, made without a password when missing) a member of drenavo_ingest:
// the one role stations connect as through a pooler. It may only hand batches to lab.upload,
// each for the station whose key comes with it.
platform::Status AddIngestRole(Connection& connection, const QString& role);

// A new station key: 32 random bytes from the system's generator, in base64url (43 characters).
QString NewStationKey();
bool IsStationKey(const QString& key);

} // namespace central
