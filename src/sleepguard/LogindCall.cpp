/*
 * Asks logind for a sleep inhibitor over libdbus, declaring by hand the few functions and the
 * error struct it needs. AskLogind opens a private connection to the given address, sends Hello,
 * then sends Inhibit with four strings and reads a Unix descriptor back from the reply. Connection
 * and Message are unique_ptr types with deleters, so each early return closes and unrefs whatever
 * was made. Error wraps one DBusError for the whole call. A failure yields fd -1 with a text.
 * LogindBusAddress picks the address from two environment variables before a fixed socket path.
 */
#include "sleepguard/LogindCall.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

// The few libdbus calls used here, declared as libdbus's stable ABI has them. The library itself
// is always beside Qt's D-Bus module, which links it; its development headers are not needed.
extern "C" {
struct DBusConnection;
struct DBusMessage;
using dbus_bool_t = unsigned int;
// The layout has to match libdbus's, because the library writes name and message where Text reads
// them; the bit fields and padding are only there for the size.
struct DBusError {
    const char* name;
    const char* message;
    unsigned int dummy1 : 1;
    unsigned int dummy2 : 1;
    unsigned int dummy3 : 1;
    unsigned int dummy4 : 1;
    unsigned int dummy5 : 1;
    void* padding1;
};
void dbus_error_init(DBusError* error);
void dbus_error_free(DBusError* error);
dbus_bool_t dbus_error_is_set(const DBusError* error);
DBusConnection* dbus_connection_open_private(const char* address, DBusError* error);
void dbus_connection_close(DBusConnection* connection);
void dbus_connection_unref(DBusConnection* connection);
DBusMessage* dbus_message_new_method_call(const char* destination, const char* path,
                                          const char* iface, const char* method);
dbus_bool_t dbus_message_append_args(DBusMessage* message, int first_arg_type, ...);
DBusMessage* dbus_connection_send_with_reply_and_block(DBusConnection* connection,
                                                       DBusMessage* message, int timeout_ms,
                                                       DBusError* error);
dbus_bool_t dbus_message_get_args(DBusMessage* message, DBusError* error, int first_arg_type, ...);
void dbus_message_unref(DBusMessage* message);
}

namespace sleepguard {

namespace {

// These are D-Bus type codes for the variadic append and get calls. The invalid code ends each
// argument list.
constexpr int kTypeInvalid = 0;
constexpr int kTypeString = 's';
constexpr int kTypeUnixFd = 'h';

// The close comes before the unref, because dropping the last reference alone does not close a
// private connection.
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

// Not copyable, so the struct and the strings libdbus allocates into it are freed exactly once, on
// scope exit.
class Error {
public:
    Error() { dbus_error_init(&error_); }
    ~Error() { dbus_error_free(&error_); }
    Error(const Error&) = delete;
    Error& operator=(const Error&) = delete;
    DBusError* get() { return &error_; }
    // The message libdbus set wins over the fallback. For example, a timed-out Hello reports
    // libdbus's own text, not "the system bus did not answer".
    std::string Text(const char* otherwise) const {
        return dbus_error_is_set(&error_) && error_.message != nullptr ? error_.message : otherwise;
    }

private:
    DBusError error_;
};

} // namespace

// The first non-empty value wins, so an empty DRENAVO_LOGIND_BUS falls through to
// DBUS_SYSTEM_BUS_ADDRESS.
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
    // append_args takes the address of each const char*, hence these named locals; they must live
    // until the append has copied them.
    const char* what = "sleep";
    const char* whoText = who.c_str();
    const char* whyText = why.c_str();
    const char* mode = "block";
    if (!call || !dbus_message_append_args(call.get(), kTypeString, &what, kTypeString, &whoText,
                                           kTypeString, &whyText, kTypeString, &mode, kTypeInvalid))
        return {-1, "out of memory"};
    const Message reply(
        dbus_connection_send_with_reply_and_block(bus.get(), call.get(), timeoutMs, error.get()));
    if (!reply) return {-1, error.Text("logind did not answer")};
    // A reply without a descriptor, or with a negative one, is no lock. The error may be unset
    // then, so the fallback text is used.
    int fd = -1;
    if (!dbus_message_get_args(reply.get(), error.get(), kTypeUnixFd, &fd, kTypeInvalid) || fd < 0)
        return {-1, error.Text("logind gave no lock")};
    return {fd, {}};
}

} // namespace sleepguard
