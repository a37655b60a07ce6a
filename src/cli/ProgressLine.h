#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdio>

namespace cli {

// The progress line's text, as tools on a terminal show it: the rows done and, when the total
// is known (above 0), of how many with the share and the time left at the rate so far; the
// rate once there is one. Finished: the rows done, the time taken and the rate. Figures are
// grouped in thousands ("1,234,567"), times as m:ss or h:mm:ss.
QString ProgressText(qint64 done, qint64 total, qint64 elapsedMs, bool finished);

// Whether a command shows its progress: on a terminal (standard error is one) and not asked to
// be quiet.
bool ShowsProgress(bool quiet);

// One line on standard error redrawn in place while a long command works: Update() as rows get
// done (drawn at most every kRedrawMs), Finish() for the last state, which stays; a line left
// unfinished (the work failed) is cleared when it goes, so that the error after it stands alone.
// Silent when made with show false. The total may be an estimate; the shown figures never pass
// it before the end.
class ProgressLine {
public:
    static constexpr qint64 kRedrawMs = 100;

    ProgressLine(bool show, qint64 total, std::FILE* out = stderr);
    ~ProgressLine();
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    void Update(qint64 done);
    void Finish(qint64 done);

private:
    void Clear();
    void Draw(const QString& text, bool end);

    bool show_;
    qint64 total_;
    std::FILE* out_;
    qint64 startMs_;
    qint64 drawnMs_ = -1;
    bool open_ = false; // a line is drawn and not yet ended
};

} // namespace cli
