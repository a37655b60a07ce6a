#pragma once

#include <QList>
#include <QStatusBar>
#include <QString>

class QLabel;

// The main window's status bar: three sunken text panels, 100, 120 and 50 pixels wide from the
// left; the last one takes up whatever width is left. All start empty.
class TStatusBar : public QStatusBar {
    Q_OBJECT

public:
    explicit TStatusBar(QWidget* parent = nullptr);

    static constexpr int PanelCount = 3;

    // An index outside 0..PanelCount-1 is ignored (and reads back empty).
    void SetPanelText(int index, const QString& text);
    QString PanelText(int index) const;

    // The panel's label, for layout checks.
    QLabel* Panel(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlacePanels();
    QList<QLabel*> m_panels;
};
