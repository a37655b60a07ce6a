// One reading on the main window's three run charts: a point appended to each and the three
// redrawn, with every earlier point kept. "envelope" is the run chart as the program has it;
// "line graph" is a plain QCustomPlot line graph with adaptive sampling, the way the charts
// were drawn before, for comparison. Also prints the memory the points take per reading.
// "Answer" is one chart of a million readings answering the operator's zoom, pan, wheel and
// fit, each up to the chart redrawn.
//
//   build/bench/chart_bench [--benchmark_filter=...]
#include "widgets/SeriesStore.h"
#include "widgets/TLineChart.h"

#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cmath>
#include <memory>
#include <unistd.h>
#include <vector>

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
    virtual void Add(int chart, double y, const QDateTime& time) = 0;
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
    void Add(int chart, double y, const QDateTime& time) override { charts_[chart]->AddY(y, time); }
    void Replot() override {
        for (auto& chart : charts_)
            chart->replot(QCustomPlot::rpImmediateRefresh);
    }
    std::size_t HeldBytes() const override {
        std::size_t bytes = 0;
        for (const auto& chart : charts_)
            bytes += chart->MemoryBytes();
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
    void Add(int chart, double y, const QDateTime&) override {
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
    // Readings 200 ms apart, the moment passed with each as the main window does.
    const QDateTime start = QDateTime::currentDateTime();
    auto moment = [&start](std::int64_t i) { return start.addMSecs(200 * i); };
    for (std::int64_t i = 0; i < points; ++i) {
        const QDateTime time = moment(i);
        for (int c = 0; c < 3; ++c)
            charts->Add(c, Reading(c, i), time);
    }
    charts->Replot();
    QCoreApplication::processEvents();
    const long filled = ResidentBytes();

    std::int64_t i = points;
    for (auto _ : state) {
        const QDateTime time = moment(i);
        for (int c = 0; c < 3; ++c)
            charts->Add(c, Reading(c, i), time);
        ++i;
        charts->Replot();
    }
    state.SetLabel(envelope ? "envelope" : "line graph");
    state.counters["held_B_per_reading"] = double(charts->HeldBytes()) / double(i);
    state.counters["rss_B_per_reading"] = double(filled - before) / double(points);
}

// What the operator does to a chart of `points` readings: each iteration is one answer to one
// gesture, from the input to the redrawn chart on screen. Besides Google Benchmark's mean, the
// counters give the median and the slowest answer, which is how long the poll (on the same
// thread) can wait behind it.
enum Gesture { Zoom, Pan, Wheel, Fit };

void Answer(benchmark::State& state) {
    const auto gesture = Gesture(state.range(0));
    const std::int64_t points = state.range(1);
    TLineChart chart;
    chart.resize(kWidth, kHeight);
    chart.SetLeftRange(0, kTops[0]);
    chart.show();
    for (std::int64_t i = 0; i < points; ++i)
        chart.AddY(Reading(0, i));
    chart.replot(QCustomPlot::rpImmediateRefresh);
    QCoreApplication::processEvents();
    const QRect area = chart.axisRect()->rect();
    auto at = [&area](double across, double down) {
        return QPointF(area.left() + area.width() * across, area.top() + area.height() * down);
    };

    std::vector<double> ms;
    std::int64_t step = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        switch (gesture) {
        case Zoom:
            // In to a rectangle, out again: every other answer starts from the whole run.
            if (step % 2 == 0)
                chart.ZoomToRect(
                    QRectF(at(0.1 + 0.01 * double(step % 40), 0.2), at(0.6, 0.9)).toRect());
            else
                chart.RestoreDesignedScale();
            break;
        case Pan:
            // One mouse move of a right-button drag, back and forth across the run.
            chart.PanBy(QPointF(step % 40 < 20 ? 7 : -7, 0));
            break;
        case Wheel:
            chart.ZoomAt(at(0.3 + 0.01 * double(step % 40), 0.5), step % 2 == 0 ? 1 : -1);
            break;
        case Fit:
            // Alternately over the whole run and a part of it, so that the fit always changes.
            if (step % 2 == 0)
                chart.RestoreDesignedScale();
            else
                chart.xAxis->setRange(double(points) * 0.2, double(points) * 0.7);
            chart.FitToReadings();
            break;
        }
        chart.replot(QCustomPlot::rpImmediateRefresh);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        ++step;
    }
    std::sort(ms.begin(), ms.end());
    static const char* names[] = {"zoom", "pan", "wheel", "fit"};
    state.SetLabel(names[gesture]);
    state.counters["median_ms"] = ms[ms.size() / 2];
    state.counters["max_ms"] = ms.back();
}

} // namespace

BENCHMARK(Answer)
    ->ArgNames({"gesture", "points"})
    ->ArgsProduct({{Zoom, Pan, Wheel, Fit}, {1000000}})
    ->Iterations(200)
    ->Unit(benchmark::kMillisecond);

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
