#pragma once

#include "records/SheetCells.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace records {

// Rows read and turned into sheet cells ahead, on a thread of their own, while the caller
// writes the rows before them: for a writer whose own work is most of an export (XLSX), reading
// the log then costs the export almost no time. The cursor is the read-ahead thread's alone
// while this object lives.
class ReadAhead {
public:
    // One batch of rows: cells row by row, as many to a row as there are columns. A text
    // cell's text is kept in the batch: TextOf gives it.
    struct Batch {
        std::vector<SheetCell> cells;
        std::string texts;
        std::vector<std::pair<size_t, size_t>> spans; // per cell, its text's place in `texts`
        int rows = 0;

        std::string_view TextOf(size_t cell) const;
    };

    // count as CountRows gives it; at most `most` rows are read (more raise EExportError).
    ReadAhead(RowCursor& rows, const QList<ExportColumn>& columns, const QLocale& hint, int count,
              int most);
    // Stops the reading and waits for its thread.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next batch, or nothing once every row was handed out. Raises what the reading
    // raised. The batch stays valid until the next call.
    const Batch* Next();

private:
    void Read(RowCursor& rows, QList<ExportColumn> columns, QLocale hint, int count, int most);

    static constexpr int kBatchRows = 2048;
    static constexpr size_t kBatchesAhead = 2;

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::unique_ptr<Batch>> ready_;
    std::unique_ptr<Batch> current_;
    bool done_ = false;
    bool stop_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

} // namespace records
