#include "records/StreamedPages.h"

#include <fcntl.h>

namespace records {

void StreamedPages::Written(qint64 bytes) {
    written_ += bytes;
    if (fd_ < 0 || written_ - sent_ < kWindowBytes) return;
    // The window before is on its way since the last call: wait for it and let it go, so that
    // the cache holds at most two windows of the file.
    if (sent_ > dropped_) {
        sync_file_range(fd_, dropped_, sent_ - dropped_,
                        SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                            SYNC_FILE_RANGE_WAIT_AFTER);
        posix_fadvise(fd_, dropped_, sent_ - dropped_, POSIX_FADV_DONTNEED);
        dropped_ = sent_;
    }
    sync_file_range(fd_, sent_, written_ - sent_, SYNC_FILE_RANGE_WRITE);
    sent_ = written_;
}

} // namespace records
