#pragma once

#include <QFrame>

// A panel edged with two one-pixel bevels, an outer and an inner one, each raised or lowered:
// a toolbar's raised inner and lowered outer bevel reads as a slab set into the window.
class TBevelPanel : public QFrame {
    Q_OBJECT
public:
    enum class Bevel { Raised, Lowered };

    explicit TBevelPanel(QWidget* parent = nullptr, Bevel outer = Bevel::Lowered,
                         Bevel inner = Bevel::Raised);

    Bevel Outer() const { return m_outer; }
    Bevel Inner() const { return m_inner; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Bevel m_outer;
    Bevel m_inner;
};
