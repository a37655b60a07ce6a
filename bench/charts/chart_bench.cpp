// One reading on the main window's three run charts: a point appended to each and the three
// redrawn, with every earlier point kept. "envelope" is the run chart as the program has it;
// "line graph" is a plain QCustomPlot line graph with adaptive sampling, the way the charts
// were drawn before, for comparison. Also prints the memory the points take per reading.
//
//   build/bench/chart_bench [--benchmark_filter=...]
#include "SeriesStore.h"
#include "TLineChart.h"

#include <QApplication>
#include <QFile>
#include <benchmark/benchmark.h>
#include <cmath>
#include <memory>
#include <unistd.h>

namespace {

constexpr int kWidth = 384;
constexpr int kHeight = 155;
constexpr double kTops[3] = {360, 4, 200};

long ResidentBytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * sysconf(_SC_PAGESIZE) : 0;
}

// A battery discharge: slow fall with a little noise, per chart scaled to its axis.
double Reading(int chart, std::int64_t i) {
    const double base = kTops[chart] * (0.6 - 0.3 * std::fmod(double(i) / 1e6, 1.0));
    return std::round((base + kTops[chart] * 0.02 * std::sin(double(i) * 0.37)) * 100) / 100;
}

class Charts {
public:
    virtual ~Charts() = default;
    virtual void Add(int chart, double y) = 0;
    virtual void Replot() = 0;
    virtual std::size_t HeldBytes() const = 0;
};

class EnvelopeCharts : public Charts {
public:
    EnvelopeCharts() {
        for (int i = 0; i < 3; ++i) {
            charts_[i] = std::make_unique<TLineChart>();
            charts_[i]->resize(kWidth, kHeight);
            charts_[i]->SetLeftRange(0, kTops[i]);
            charts_[i]->show();
        }
    }
    void Add(int chart, double y) override { charts_[chart]->AddY(y); }
    void Replot() override {
        for (auto& chart : charts_)
            chart->replot(QCustomPlot::rpImmediateRefresh);
    }
    std::size_t HeldBytes() const override {
        std::size_t bytes = 0;
        for (const auto& chart : charts_)
            bytes += chart->Points().MemoryBytes();
        return bytes;
    }

private:
    std::unique_ptr<TLineChart> charts_[3];
};

class LineGraphCharts : public Charts {
public:
    LineGraphCharts() {
        for (int i = 0; i < 3; ++i) {
            auto& plot = plots_[i];
            plot = std::make_unique<QCustomPlot>();
            plot->resize(kWidth, kHeight);
            plot->plotLayout()->insertRow(0);
            plot->plotLayout()->addElement(0, 0, new QCPTextElement(plot.get(), "Chart"));
            graphs_[i] = plot->addGraph();
            graphs_[i]->setPen(QPen(Qt::red));
            graphs_[i]->setAdaptiveSampling(true);
            plot->yAxis->setRange(0, kTops[i] / 0.98);
            plot->show();
        }
    }
    void Add(int chart, double y) override {
        QCPGraph* graph = graphs_[chart];
        graph->addData(graph->dataCount(), y);
        plots_[chart]->xAxis->setRange(0, std::max(1, graph->dataCount() - 1));
    }
    void Replot() override {
        for (auto& plot : plots_)
            plot->replot(QCustomPlot::rpImmediateRefresh);
    }
    std::size_t HeldBytes() const override {
        std::size_t bytes = 0;
        for (const QCPGraph* graph : graphs_)
            bytes += std::size_t(graph->data()->size()) * sizeof(QCPGraphData);
        return bytes;
    }

private:
    std::unique_ptr<QCustomPlot> plots_[3];
    QCPGraph* graphs_[3] = {};
};

void OneReading(benchmark::State& state) {
    const bool envelope = state.range(0) != 0;
    const std::int64_t points = state.range(1);
    const long before = ResidentBytes();
    std::unique_ptr<Charts> charts;
    if (envelope)
        charts = std::make_unique<EnvelopeCharts>();
    else
        charts = std::make_unique<LineGraphCharts>();
    for (std::int64_t i = 0; i < points; ++i)
        for (int c = 0; c < 3; ++c)
            charts->Add(c, Reading(c, i));
    charts->Replot();
    QCoreApplication::processEvents();
    const long filled = ResidentBytes();

    std::int64_t i = points;
    for (auto _ : state) {
        for (int c = 0; c < 3; ++c)
            charts->Add(c, Reading(c, i));
        ++i;
        charts->Replot();
    }
    state.SetLabel(envelope ? "envelope" : "line graph");
    state.counters["held_B_per_reading"] = double(charts->HeldBytes()) / double(i);
    state.counters["rss_B_per_reading"] = double(filled - before) / double(points);
}

} // namespace

// Fixed iterations: each one adds a point, and the count must stay near its nominal value.
BENCHMARK(OneReading)
    ->ArgNames({"envelope", "points"})
    ->ArgsProduct({{1, 0}, {1000, 100000, 1000000}})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
