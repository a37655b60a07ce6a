// The yardstick of startup_bench: a bare Qt program with a window the size of the main window
// holding three charts of one line each, shown at once.
#include <QApplication>
#include <QWidget>
#include <qcustomplot.h>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare"));
    window.setFixedSize(665, 557);
    for (int i = 0; i < 3; ++i) {
        auto* chart = new QCustomPlot(&window);
        chart->setGeometry(8, 50 + i * 165, 649, 160);
        chart->addGraph();
    }
    window.show();
    return app.exec();
}
