#pragma once

#include "live/BrokerSettings.h"
#include "live/Client.h"
#include "live/LabTable.h"
#include "platform/OncePerChange.h"

#include <QObject>
#include <memory>

namespace live {

// The lab's view: follows every station under the prefix on the broker and keeps a LabTable
// of them, on the thread that owns it.
class LabWatch : public QObject {
    Q_OBJECT
public:
    explicit LabWatch(BrokerSettings settings, QObject* parent = nullptr,
                      QString clientIdStem = QStringLiteral("drenavo-lab"));
    ~LabWatch() override;

    // Starts connecting in the background; the problem says why the settings are unusable.
    platform::Status Start();
    const LabTable& Table() const { return table_; }
    bool Connected() const { return link_.Said().value_or(false); }
    const QString& Note() const { return note_; }
    // Sends one message (QoS 1, not retained) while connected; false when it cannot go out now.
    bool Publish(const QString& topic, const QByteArray& payload);

signals:
    // A message changed the table; `retained` for those the broker kept, which come first.
    void Changed(bool retained);
    // The same message, by the topic it came on (before Changed).
    void Arrived(const QString& topic);
    // Once per change between reachable and not; `note` says why not.
    void LinkChanged(bool up, const QString& note);

private:
    void SetLink(bool up, const QString& note);

    BrokerSettings settings_;
    QString clientIdStem_;
    LabTable table_;
    std::unique_ptr<Client> client_;
    platform::OncePerChange<bool> link_; // the first word, then each change
    QString note_;
};

} // namespace live
