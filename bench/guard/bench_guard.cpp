// bench_guard [tries]: for each front end (drenavo-cli, the window under Xvfb) and each of
// SIGKILL and SIGSEGV, `tries` runs (20 by default) against a load on a pseudo-terminal: the
// front end polls, dies, and its guard acts. Prints how many ended with the load off ("Load
// OFF" then "Self Control" after the death and nothing after them), the time from the death to
// the last frame's arrival and to the guard's end (median and max), and any try that failed or
// did not get as far as the death (made again, at most three times per row).
#include "DeathTrial.h"
#include "Desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace {

QString Figures(QList<double> values) {
    if (values.isEmpty()) return QStringLiteral("-");
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return QStringLiteral("median %1 ms, max %2 ms")
        .arg(median, 0, 'f', 2)
        .arg(values.last(), 0, 'f', 2);
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const int tries = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    QTemporaryDir dir;
    Desktop desktop;
    if (desktop.display().isEmpty())
        std::printf("no display (%s): the window is left out\n", qPrintable(desktop.why()));

    int trial = 0;
    for (const FrontEnd::Kind kind : {FrontEnd::Kind::Cli, FrontEnd::Kind::Window}) {
        if (kind == FrontEnd::Kind::Window && desktop.display().isEmpty()) continue;
        for (const Death death : {Death::Kill, Death::Segv}) {
            int off = 0, ran = 0;
            QList<double> toFrame, toGuardEnd;
            QStringList failures;
            for (int i = 0, setbacks = 0; i < tries; ++i) {
                const QString here = dir.filePath(QStringLiteral("t%1").arg(++trial));
                QDir().mkpath(here);
                const DeathTrial t = RunDeathTrial(kind, death, &desktop, here, QString());
                if (!t.ran) {
                    // A try that never got to the death (the program did not come up) is made
                    // again, a few times at most, and told.
                    failures << QStringLiteral("a try did not run: %1").arg(t.why);
                    if (++setbacks <= 3) --i;
                    continue;
                }
                ++ran;
                if (t.loadOff()) {
                    ++off;
                    toFrame << t.lastFrameMs();
                } else {
                    failures << QStringLiteral("try %1: after the death %2")
                                    .arg(i + 1)
                                    .arg(LoadLine::Names(t.after));
                }
                if (t.guardEndNs >= 0) toGuardEnd << t.guardOutlivedMs();
            }
            std::printf("%-11s %-22s load off %d of %d; death to last frame: %s; guard gone "
                        "after: %s\n",
                        qPrintable(FrontEnd::Name(kind)), qPrintable(DeathName(death)), off, ran,
                        qPrintable(Figures(toFrame)), qPrintable(Figures(toGuardEnd)));
            for (const QString& f : failures)
                std::printf("    %s\n", qPrintable(f));
            std::fflush(stdout);
        }
    }
    return 0;
}
