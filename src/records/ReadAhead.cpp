/*
 * Reads rows on a thread of its own into batches of up to kBatchRows rows, turning each cell with
 * a CellReader and copying its text bytes into the batch, and hands the batches to the caller
 * through the ready_ queue, which mutex_ guards and changed_ signals both ways. The reader waits
 * while kBatchesAhead batches are queued; Next waits until one is queued or the reading is over. A
 * failure is kept in failure_ and raised from Next once every queued batch has been handed out;
 * the destructor sets stop_ and joins the thread.
 */
#include "records/ReadAhead.h"

namespace records {

std::string_view ReadAhead::Batch::TextOf(size_t cell) const {
    return std::string_view(texts).substr(spans[cell].first, spans[cell].second);
}

ReadAhead::ReadAhead(RowCursor& rows, const QList<ExportColumn>& columns, const QLocale& hint,
                     int count, int most) {
    // The thread keeps its own copies of columns and hint, but the cursor by reference: it must
    // outlive this object.
    thread_ = std::thread(&ReadAhead::Read, this, std::ref(rows), columns, hint, count, most);
}

ReadAhead::~ReadAhead() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock so the reader cannot check stop_ and then sleep past this notify.
        stop_ = true;
    }
    changed_.notify_all();
    // Joined before the members go, so the thread never touches a destroyed queue or mutex.
    thread_.join();
}

void ReadAhead::Read(RowCursor& rows, QList<ExportColumn> columns, QLocale hint, int count,
                     int most) {
    try {
        CellReader reader(hint);
        int r = 0;
        bool more = true;
        while (more) {
            auto batch = std::make_unique<Batch>();
            batch->cells.reserve(size_t(kBatchRows) * size_t(columns.size()));
            batch->spans.reserve(batch->cells.capacity());
            // more keeps whether the cursor ran out, so the outer loop ends after queueing this
            // last, partial batch.
            while (batch->rows < kBatchRows && (more = More(rows, count, r))) {
                // r counts across batches: with most 3, rows 0 to 2 are read and a fourth row
                // throws.
                if (r >= most)
                    throw EExportError(
                        QStringLiteral("The log holds more rows than the sheet (%1)").arg(most));
                ForRow(r, [&] {
                    for (const ExportColumn& column : columns) {
                        SheetCell cell = reader.Read(column, rows);
                        // The cursor's bytes go when it moves on: the batch keeps a copy.
                        batch->spans.emplace_back(batch->texts.size(), cell.text.size());
                        batch->texts += cell.text;
                        cell.text = {};
                        batch->cells.push_back(cell);
                    }
                });
                ++batch->rows;
                ++r;
            }
            std::unique_lock lock(mutex_);
            // At most kBatchesAhead batches wait, besides the one the caller holds and the one
            // being filled.
            changed_.wait(lock, [this] { return stop_ || ready_.size() < kBatchesAhead; });
            if (stop_) return;
            // A cursor ending right on a batch boundary leaves an empty batch, which is dropped.
            if (batch->rows > 0) ready_.push_back(std::move(batch));
            changed_.notify_all();
        }
    } catch (...) {
        const std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
    }
    {
        const std::lock_guard lock(mutex_);
        done_ = true;
    }
    changed_.notify_all();
}

const ReadAhead::Batch* ReadAhead::Next() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !ready_.empty() || done_; });
    // An empty queue here means the reading is done; failure_ stays set, so every later call
    // raises it again.
    if (ready_.empty()) {
        current_.reset();
        if (failure_) std::rethrow_exception(failure_);
        return nullptr;
    }
    // Replacing current_ frees the batch handed out before, which is why it is valid only until
    // this call.
    current_ = std::move(ready_.front());
    ready_.pop_front();
    changed_.notify_all();
    return current_.get();
}

} // namespace records
