#pragma once

#include <QString>
#include <QTemporaryDir>
#include <QVariantList>

// A fresh encrypted log in a temporary folder, with the program's data module (DataModdulADO)
// connected to it for as long as this object lives.
class TempLog {
public:
    TempLog();
    ~TempLog();
    TempLog(const TempLog&) = delete;
    TempLog& operator=(const TempLog&) = delete;

    bool IsReady() const { return ready_; }
    QString Folder() const { return dir_.path(); }

    // Runs a statement on the data module's connection; raises on failure.
    void Exec(const QString& sql, const QVariantList& values = {}) const;
    // Logs a reading as the program does, with fixed current, power and date.
    void Log(int id, const QString& voltage) const;

private:
    QTemporaryDir dir_;
    bool ready_ = false;
};
