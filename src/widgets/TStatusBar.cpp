#include "TStatusBar.h"

#include <QLabel>
#include <array>

namespace {
constexpr std::array<int, TStatusBar::PanelCount> kPanelWidths = {100, 120, 50};
} // namespace

TStatusBar::TStatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    for (int i = 0; i < PanelCount; ++i) {
        auto* panel = new QLabel(this);
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setIndent(2);
        const int width = kPanelWidths[static_cast<std::size_t>(i)];
        const bool last = i == PanelCount - 1;
        if (last) {
            // Stretches, but a long text must not make it demand more room.
            panel->setMinimumWidth(width);
            panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        } else {
            panel->setFixedWidth(width);
        }
        addWidget(panel, last ? 1 : 0);
        m_panels.append(panel);
    }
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
