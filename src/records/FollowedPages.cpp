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
    if (!tried_) {
        fd_ = ::open(QFile::encodeName(path_).constData(), O_RDONLY | O_CLOEXEC);
        if (fd_ < 0) return; // not made yet: tried again next time
        tried_ = true;
        pages_ = StreamedPages(fd_);
    }
    struct stat info {};
    if (fd_ < 0 || ::fstat(fd_, &info) != 0) return;
    if (info.st_size <= seen_) return;
    pages_.Written(info.st_size - seen_);
    seen_ = info.st_size;
}

} // namespace records
