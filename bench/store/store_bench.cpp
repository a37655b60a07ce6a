// The cost of logging one reading as a front end does (AppendReading), and as designed
// (ReadingCount, then InsertReading), as the log grows, against
// counting the rows on every reading: with count(*) and by fetching every row as a records
// query would. Each insert is a commit synced to disk, so the pair includes one fsync. Last,
// the cost of the periodic checkpoint that keeps the log file copyable, and of the look through
// the log for damage.
#include "FilledLog.h"
#include "store/ADOConnection.h"
#include "store/ADOQuery.h"
#include "store/DataModdulADO.h"
#include "store/LogCheck.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <map>
#include <memory>

namespace {

// One log file per size, made and filled once per run in a single transaction.
QString FolderWithRows(int rows) {
    static std::map<int, std::unique_ptr<QTemporaryDir>> folders;
    auto& dir = folders[rows];
    if (dir) return dir->path();
    dir = std::make_unique<QTemporaryDir>();
    benchsupport::MakeFilledLog(
        dir->filePath(QStringLiteral("Table/Drenavo.mdb")), rows,
        QStringLiteral("' 12.34', '  1.25', ' 15.43', '2024-03-06 14:07:09'"));
    return dir->path();
}

TDrenavo Reading(int id) {
    return {id, QStringLiteral(" 12.34"), QStringLiteral("  1.25"), QStringLiteral(" 15.43"), {}};
}

// Opens the data module on a log of state.range(0) rows; the first count is taken here.
std::unique_ptr<TDataModdulADO> ModuleFor(benchmark::State& state) {
    TDataModdulADO::SetDatabaseFolder(FolderWithRows(int(state.range(0))));
    auto module = std::make_unique<TDataModdulADO>();
    if (module->ReadingCount() < state.range(0)) state.SkipWithError("log not filled");
    return module;
}

void Finish(benchmark::State& state, TDataModdulADO& module) {
    state.counters["rows_at_end"] = module.ReadingCount();
}

void BM_ReadingCountAndInsert(benchmark::State& state) {
    auto module = ModuleFor(state);
    for (auto _ : state) {
        const int id = module->ReadingCount();
        if (!module->InsertReading(Reading(id))) state.SkipWithError("insert failed");
    }
    Finish(state, *module);
}

// What a front end calls for each reading: the number taken inside the insert, no count.
void BM_AppendReading(benchmark::State& state) {
    auto module = ModuleFor(state);
    const QDateTime at = QDateTime::currentDateTime();
    for (auto _ : state)
        if (module->AppendReading(Reading(0), at) != TDataModdulADO::Logged::Written)
            state.SkipWithError("not written");
    Finish(state, *module);
}

// The look through the whole log for damage, done at connect and after each checkpoint (there
// on a thread of its own).
void BM_LookThroughLog(benchmark::State& state) {
    auto module = ModuleFor(state);
    for (auto _ : state)
        if (store::CheckDatabase(module->ADOConnection1->Handle()).kind !=
            store::CheckVerdict::Sound)
            state.SkipWithError("not sound");
}

void BM_ReadingCountOnly(benchmark::State& state) {
    auto module = ModuleFor(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(module->ReadingCount());
    Finish(state, *module);
}

void BM_CountStarAndInsert(benchmark::State& state) {
    auto module = ModuleFor(state);
    TADOQuery count;
    count.SetConnection(module->ADOConnection1);
    count.SetSQL(QStringLiteral("select count(*) from Drenavo"));
    for (auto _ : state) {
        count.Close();
        count.Open();
        if (!module->InsertReading(Reading(count.Field(0).toInt())))
            state.SkipWithError("insert failed");
    }
    Finish(state, *module);
}

// Counting as the records query would: fetch every row of "select * from Drenavo".
void BM_SelectAllAndInsert(benchmark::State& state) {
    auto module = ModuleFor(state);
    TADOQuery all;
    all.SetConnection(module->ADOConnection1);
    all.SetSQL(QStringLiteral("select * from Drenavo"));
    for (auto _ : state) {
        all.Close();
        all.Open();
        if (!module->InsertReading(Reading(all.RecordCount())))
            state.SkipWithError("insert failed");
    }
    all.Close();
    Finish(state, *module);
}

// The checkpoint the main window runs every 30 s of a run and at its end: state.range(1)
// readings logged since the last one (150 at a 200 ms poll, 300 at 100 ms), then the timed
// copy of them into the log file. It runs on the window's thread, so it is the pause a
// checkpoint puts into the poll.
void BM_CheckpointAfterReadings(benchmark::State& state) {
    auto module = ModuleFor(state);
    module->Checkpoint();
    for (auto _ : state) {
        state.PauseTiming();
        for (int i = 0; i < state.range(1); ++i)
            if (!module->InsertReading(Reading(module->ReadingCount())))
                state.SkipWithError("insert failed");
        state.ResumeTiming();
        if (!module->Checkpoint()) state.SkipWithError("checkpoint incomplete");
    }
    Finish(state, *module);
}

void Sizes(benchmark::internal::Benchmark* b, int iterationsAtMillion) {
    b->Unit(benchmark::kMicrosecond)->UseRealTime();
    b->Args({1000})->Args({100000})->Args({1000000});
    if (iterationsAtMillion > 0) b->Iterations(iterationsAtMillion);
}

} // namespace

BENCHMARK(BM_ReadingCountAndInsert)->Apply([](auto* b) { Sizes(b, 0); }) -> MinTime(2.0);
BENCHMARK(BM_AppendReading)->Apply([](auto* b) { Sizes(b, 0); }) -> MinTime(2.0);
BENCHMARK(BM_LookThroughLog)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({100000})
    ->Args({1000000})
    ->Iterations(3);
BENCHMARK(BM_ReadingCountOnly)->Apply([](auto* b) { Sizes(b, 0); });
BENCHMARK(BM_CountStarAndInsert)->Apply([](auto* b) { Sizes(b, 20); });
BENCHMARK(BM_SelectAllAndInsert)->Apply([](auto* b) { Sizes(b, 3); });
BENCHMARK(BM_CheckpointAfterReadings)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Args({1000, 150})
    ->Args({1000000, 150})
    ->Args({1000000, 300})
    ->Iterations(15);

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    benchmark::Initialize(&argc, argv);
    QApplication app(argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
