/*
 * Joins a drenavo-cli run to a lab as a station. Attach reads the [lab] settings, applies the
 * run's lab options over them and checks the result. Only when a central store is named does it
 * create a Station, attach it to the session and route its notes to stderr. The destructor gives
 * the upload up to kDrainMs to finish.
 */
#include "cli/LabRun.h"

#include "lab/Attach.h"
#include "lab/LabSettings.h"
#include "lab/Station.h"

#include <cstdio>

namespace cli {

namespace {
// The longest the destructor waits for the central store to take the rest of the run: 5000 ms.
constexpr int kDrainMs = 5000;

void Err(const QString& text) {
    std::fprintf(stderr, "drenavo-cli: %s\n", qPrintable(text));
    std::fflush(stderr);
}
} // namespace

std::unique_ptr<LabRun> LabRun::Attach(run::Session& session, const QStringList& labArgs,
                                       QString* error, run::LogWriter* log) {
    lab::ReadResult read = lab::ReadSettings();
    if (!read.settings) {
        *error = read.error;
        return nullptr;
    }
    if (!read.warning.isEmpty()) Err(QStringLiteral("warning: ") + read.warning);
    lab::Settings settings = *read.settings;
    // TakeRunOption gets the index by pointer, so it can step past an option's value. The first
    // Bad option ends Attach with *error already set.
    for (qsizetype i = 0; i < labArgs.size(); ++i)
        if (lab::TakeRunOption(labArgs, &i, &settings, error) == lab::Option::Bad) return nullptr;
    if (const QString why = lab::CheckSettings(settings); !why.isEmpty()) {
        *error = why;
        return nullptr;
    }
    std::unique_ptr<LabRun> lab(new LabRun);
    // With no central store, the returned LabRun holds no station, and its destructor does
    // nothing.
    if (!settings.HasCentral()) return lab;
    lab->station_ = std::make_unique<lab::Station>(settings, lab::ProgramLog());
    lab->station_->WriteThrough(log);
    // The connection uses the LabRun as its context, so the notes stop once it is destroyed.
    connect(lab->station_.get(), &lab::Station::CentralChanged, lab.get(),
            [](bool, const QString& note) { Err(note); });
    lab::Attach(session, {lab->station_.get()});
    return lab;
}

LabRun::~LabRun() {
    if (station_ && !station_->Drain(kDrainMs))
        Err(QStringLiteral("the central store has not taken everything yet; the rest waits in the "
                           "log and goes with this station's next run"));
}

} // namespace cli
