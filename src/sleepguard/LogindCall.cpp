#include "sleepguard/LogindCall.h"

#include <cstdlib>
#include <dbus/dbus.h>
#include <memory>
#include <unistd.h>

namespace sleepguard {

namespace {

struct ConnectionCloser {
    void operator()(DBusConnection* connection) const {
        dbus_connection_close(connection);
        dbus_connection_unref(connection);
    }
};
struct MessageUnref {
    void operator()(DBusMessage* message) const { dbus_message_unref(message); }
};
using Connection = std::unique_ptr<DBusConnection, ConnectionCloser>;
using Message = std::unique_ptr<DBusMessage, MessageUnref>;

class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    std::string Text(const char* otherwise) const {
        return dbus_error_is_set(&error_) && error_.message != nullptr ? error_.message : otherwise;
    }

private:
    DBusError error_;
};

} // namespace

std::string LogindBusAddress() {
    for (const char* name : {"DRENAVO_LOGIND_BUS", "DBUS_SYSTEM_BUS_ADDRESS"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return value;
    }
    return "unix:path=/run/dbus/system_bus_socket";
}

InhibitAnswer AskLogind(const std::string& address, const std::string& who, const std::string& why,
                        int timeoutMs) {
    Error error;
    const Connection bus(dbus_connection_open_private(address.c_str(), error.get()));
    if (!bus) return {-1, error.Text("no system bus")};

    // The bus takes no other call before this one.
    const Message hello(dbus_message_new_method_call(
        "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello"));
    if (!hello) return {-1, "out of memory"};
    const Message welcome(
        dbus_connection_send_with_reply_and_block(bus.get(), hello.get(), timeoutMs, error.get()));
    if (!welcome) return {-1, error.Text("the system bus did not answer")};

    const Message call(dbus_message_new_method_call("org.freedesktop.login1",
                                                    "/org/freedesktop/login1",
                                                    "org.freedesktop.login1.Manager", "Inhibit"));
    const char* what = "sleep";
    const char* whoText = who.c_str();
    const char* whyText = why.c_str();
    const char* mode = "block";
    if (!call || !dbus_message_append_args(call.get(), DBUS_TYPE_STRING, &what, DBUS_TYPE_STRING,
                                           &whoText, DBUS_TYPE_STRING, &whyText, DBUS_TYPE_STRING,
                                           &mode, DBUS_TYPE_INVALID))
        return {-1, "out of memory"};
    const Message reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), timeoutMs, error.get()));
    if (!reply) return {-1, error.Text("logind did not answer")};
    int fd = -1;
    if (!dbus_message_get_args(reply.get(), error.get(), DBUS_TYPE_UNIX_FD, &fd,
                               DBUS_TYPE_INVALID) ||
        fd < 0)
        return {-1, error.Text("logind gave no lock")};
    return {fd, {}};
}

} // namespace sleepguard
