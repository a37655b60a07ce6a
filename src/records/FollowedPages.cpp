/*
 * Follows a file another writer fills. Look() opens it read-only once it exists and, on each later
 * call, passes its current size to StreamedPages. The destructor closes the descriptor, and an
 * empty path makes Look() do nothing.
 */
#include "records/FollowedPages.h"

#include <QFile>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace records {

FollowedPages::~FollowedPages() {
    if (fd_ >= 0) ::close(fd_);
}

void FollowedPages::Look() {
    if (path_.isEmpty()) return;
    if (fd_ < 0) {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return; // not made yet: tried again next time
        pages_ = StreamedPages(fd_);
    }
    struct stat info {};
    if (::fstat(fd_, &info) == 0) pages_.GrewTo(info.st_size);
}

} // namespace records
