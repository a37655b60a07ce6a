/*
 * Runs a loopback TCP listener whose background thread forwards each accepted connection to a unix
 * socket. The constructor binds and starts the thread, and the destructor stops and joins it. Loop
 * polls the listener and every live client/server pair. Pull, called by the test or by Loop when a
 * client chunk holds the armed marker, makes Loop move the pairs of that moment into a list that
 * is never polled and only closed at shutdown. While the cable is pulled, new connections go
 * straight to that list.
 */
#include "FreezeProxy.h"

#include <QFile>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Passes what `from` has to `to`; *seen tells whether it held `marker` (when not empty).
bool Pass(int from, int to, const QByteArray& marker = {}, bool* seen = nullptr) {
    // Each call reads once, up to 64 KiB, so a marker is only seen if it lies whole inside one
    // read.
    char buffer[65536];
    const ssize_t n = ::read(from, buffer, sizeof buffer);
    // Zero means the peer closed and negative means an error; either way the caller closes the
    // pair.
    if (n <= 0) return false;
    if (seen != nullptr && !marker.isEmpty())
        *seen = QByteArray::fromRawData(buffer, int(n)).contains(marker);
    // Loops because write may take only part of the chunk.
    for (ssize_t done = 0; done < n;) {
        const ssize_t w = ::write(to, buffer + done, size_t(n - done));
        if (w <= 0) return false;
        done += w;
    }
    return true;
}

} // namespace

FreezeProxy::FreezeProxy(const QString& unixSocketPath) : target_(unixSocketPath) {
    listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // sin_port stays zero from the value-initialisation, so the kernel picks a free port, which
    // getsockname then reads back.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // On any failure no thread starts and Port() stays 0.
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::listen(listen_, 64) != 0 ||
        ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        return;
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Loop(); });
}

FreezeProxy::~FreezeProxy() {
    // Loop checks this at least every 50 ms (the poll timeout), so the join waits at most about
    // that long.
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_ >= 0) ::close(listen_);
}

void FreezeProxy::Loop() {
    struct Pair {
        int client;
        int server;
    };
    std::vector<Pair> pairs; // passing
    std::vector<Pair> dead;  // cut off for good
    const QByteArray path = QFile::encodeName(target_);
    int cuts = 0;
    while (!stopping_) {
        // Comparing counts rather than reading a flag means every Pull, even a repeated one,
        // freezes the pairs present at that moment.
        if (cuts != cuts_) {
            cuts = cuts_;
            dead.insert(dead.end(), pairs.begin(), pairs.end());
            pairs.clear();
        }
        // fds is rebuilt each pass: index 0 is the listener, then pair i's client at 1+2i and
        // server at 2+2i.
        std::vector<pollfd> fds{{listen_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
            const int server = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un u{};
            u.sun_family = AF_UNIX;
            qstrncpy(u.sun_path, path.constData(), sizeof u.sun_path);
            if (client >= 0 && server >= 0 &&
                ::connect(server, reinterpret_cast<sockaddr*>(&u), sizeof u) == 0) {
                (pulled_ ? dead : pairs).push_back({client, server});
            } else {
                if (client >= 0) ::close(client);
                if (server >= 0) ::close(server);
            }
        }
        std::vector<Pair> alive;
        const size_t polled = (fds.size() - 1) / 2;
        for (size_t i = 0; i < polled; ++i) {
            const pollfd& c = fds[1 + 2 * i];
            const pollfd& s = fds[2 + 2 * i];
            bool ok = true;
            if (c.revents != 0) {
                QByteArray marker;
                {
                    std::lock_guard lock(mutex_);
                    marker = marker_;
                }
                bool seen = false;
                ok = Pass(pairs[i].client, pairs[i].server, marker, &seen);
                // The chunk holding the marker has already reached the server; the marker is
                // cleared so it fires once, and the next pass moves the surviving pairs to dead.
                if (seen) {
                    {
                        std::lock_guard lock(mutex_);
                        marker_.clear();
                    }
                    Pull();
                }
            }
            // The server side is read only if the client side did not fail, since a failed pair is
            // closed below.
            if (ok && s.revents != 0) ok = Pass(pairs[i].server, pairs[i].client);
            if (ok) {
                alive.push_back(pairs[i]);
            } else {
                ::close(pairs[i].client);
                ::close(pairs[i].server);
            }
        }
        // Connections accepted above, after fds was made, were not polled yet: keep them.
        for (size_t i = polled; i < pairs.size(); ++i)
            alive.push_back(pairs[i]);
        pairs = alive;
    }
    // Frozen connections are closed only here, at shutdown.
    pairs.insert(pairs.end(), dead.begin(), dead.end());
    for (const Pair& p : pairs) {
        ::close(p.client);
        ::close(p.server);
    }
}
