#pragma once

#include "records/StreamedPages.h"

#include <QString>

namespace records {

// StreamedPages for a file another writer fills (Qt's PDF printer opens and writes its own
// file): the file is looked at by its size whenever the writer has had its turn, and what it
// grew by is handled as if written here. The file is opened for reading only once it exists;
// a file that cannot be opened is left to the cache.
class FollowedPages {
public:
    explicit FollowedPages(QString path) : path_(std::move(path)) {}
    ~FollowedPages();
    FollowedPages(const FollowedPages&) = delete;
    FollowedPages& operator=(const FollowedPages&) = delete;

    void Look();

private:
    QString path_;
    int fd_ = -1;
    StreamedPages pages_{-1};
};

} // namespace records
