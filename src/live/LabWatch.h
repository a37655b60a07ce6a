#pragma once

#include "BrokerSettings.h"
#include "Client.h"
#include "LabTable.h"

#include <QObject>
#include <memory>

namespace live {

// The lab's view: follows every station under the prefix on the broker and keeps a LabTable
// of them, on the thread that owns it.
class LabWatch : public QObject {
    Q_OBJECT
public:
    explicit LabWatch(BrokerSettings settings, QObject* parent = nullptr);
    ~LabWatch() override;

    // Starts connecting in the background; an empty text, else why the settings are unusable.
    QString Start();
    const LabTable& Table() const { return table_; }
    bool Connected() const { return up_; }
    const QString& Note() const { return note_; }

signals:
    // A message changed the table; `retained` for those the broker kept, which come first.
    void Changed(bool retained);
    // Once per change between reachable and not; `note` says why not.
    void LinkChanged(bool up, const QString& note);

private:
    void SetLink(bool up, const QString& note);

    BrokerSettings settings_;
    LabTable table_;
    std::unique_ptr<Client> client_;
    bool up_ = false;
    bool told_ = false;
    QString note_;
};

} // namespace live
