/*
 * Runs a background job while serving events in a local loop, and shows a window-modal progress
 * dialog once the job has lasted a second. A 100 ms timer copies the job's done and total counts
 * into the dialog. Cancel asks the job to stop but keeps the dialog open until the job finishes.
 */
#include "browser/JobProgress.h"

#include "records/BackgroundJob.h"

#include <QEventLoop>
#include <QProgressDialog>
#include <QTimer>

namespace browser {

namespace {
constexpr int kShowAfterMs = 1000;
constexpr int kUpdateMs = 100;
constexpr int kSteps = 1000;
} // namespace

void RunWithProgress(QWidget* parent, const QString& label, records::BackgroundJob& job) {
    QProgressDialog box(label, QStringLiteral("Cancel"), 0, kSteps, parent);
    box.setObjectName(QStringLiteral("JobProgress"));
    box.setWindowTitle(QStringLiteral("Progress"));
    box.setWindowModality(Qt::WindowModal);
    box.setMinimumDuration(kShowAfterMs);
    box.setAutoClose(false);
    box.setAutoReset(false);
    QObject::connect(&box, &QProgressDialog::canceled, &job, [&job, &box] {
        job.Cancel();
        box.setLabelText(QStringLiteral("Cancelling..."));
    });

    QTimer update;
    update.setInterval(kUpdateMs);
    QObject::connect(&update, &QTimer::timeout, &box, [&job, &box] {
        const qint64 total = job.Total();
        // For example, 2048 done of 10000 gives 204 of 1000; the value stays below kSteps, so the
        // dialog never reaches its maximum.
        const int value = total > 0 ? int(job.Done() * kSteps / total) : 0;
        box.setValue(qBound(0, value, kSteps - 1));
    });

    QEventLoop loop;
    QObject::connect(&job, &records::BackgroundJob::finished, &loop, &QEventLoop::quit);
    job.Start();
    // The loop runs only while the job is still running, so exec never waits on a finished signal
    // that was already sent.
    if (job.Running()) {
        box.setValue(0);
        update.start();
        loop.exec();
    }
    update.stop();
    box.hide();
}

} // namespace browser
