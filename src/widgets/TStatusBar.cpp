#include "widgets/TStatusBar.h"

#include <QLabel>
#include <QResizeEvent>
#include <array>

namespace {
constexpr std::array<int, TStatusBar::PanelCount> kPanelWidths = {100, 120, 50};
// Gap between panels, and above them.
constexpr int kGap = 2;
constexpr int kTop = 1;
} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    // The panels are placed by hand: the status bar's own layout keeps a few pixels above its
    // items, which at the designed 19 pixels cut the descenders of the window's font.
    for (int i = 0; i < PanelCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setLineWidth(1);
        panel->setIndent(2);
        panel->setMargin(0);
        panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_panels.append(panel);
    }
    PlacePanels();
}

void TStatusBar::SetPanelText(int index, const QString& text) {
    if (QLabel* panel = Panel(index)) panel->setText(text);
}

QString TStatusBar::PanelText(int index) const {
    const QLabel* panel = Panel(index);
    return panel ? panel->text() : QString();
}

QLabel* TStatusBar::Panel(int index) const {
    return index >= 0 && index < m_panels.size() ? m_panels[index] : nullptr;
}

QSize TStatusBar::sizeHint() const {
    return {QStatusBar::sizeHint().width(), qMax(19, fontMetrics().height() + 2 + kTop)};
}

QSize TStatusBar::minimumSizeHint() const {
    return sizeHint();
}

void TStatusBar::resizeEvent(QResizeEvent* event) {
    QStatusBar::resizeEvent(event);
    PlacePanels();
}

void TStatusBar::PlacePanels() {
    int left = 0;
    for (int i = 0; i < PanelCount; ++i) {
        const bool last = i == PanelCount - 1;
        const int designed = kPanelWidths[static_cast<std::size_t>(i)];
        // The last panel takes up whatever width is left; a long text never widens a panel.
        const int width = last ? qMax(designed, this->width() - left) : designed;
        m_panels[i]->setGeometry(left, kTop, width, height() - kTop);
        left += width + kGap;
    }
}
