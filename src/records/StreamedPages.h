#pragma once

#include <QtGlobal>

namespace records {

// Lets the system's page cache go of a long export's file as it is written: every kWindowBytes
// written are sent to the disk at once, and the window before them is waited for and dropped
// from the cache. An export of millions of rows writes hundreds of megabytes that nothing here
// reads again; left in the cache they would push out what the program and the rest of the
// machine do read (the log's own pages among them), and on a virtual machine each fresh page
// costs the host a fault while the run is polling. What it cannot do on a descriptor (a pipe, a
// file system without the calls) it leaves undone: the file is written all the same.
class StreamedPages {
public:
    static constexpr qint64 kWindowBytes = 8 << 20;

    explicit StreamedPages(int fd) : fd_(fd) {}
    // `bytes` more were written at the end of what was written before.
    void Written(qint64 bytes);
    // The file another writer fills is now `size` bytes long.
    void GrewTo(qint64 size) {
        if (size > written_) Written(size - written_);
    }

private:
    int fd_;
    qint64 written_ = 0; // in all
    qint64 sent_ = 0;    // handed to the disk, up to here
    qint64 dropped_ = 0; // waited for and dropped from the cache, up to here
};

} // namespace records
