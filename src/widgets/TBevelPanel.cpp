/*
 * Draws two one-pixel shade rings by hand, the outer at the widget's edge and the inner one pixel
 * inside it, in place of any QFrame frame.
 */
#include "widgets/TBevelPanel.h"

#include <QPainter>
#include <qdrawutil.h>

TBevelPanel::TBevelPanel(QWidget* parent, Bevel outer, Bevel inner)
    : QFrame(parent), m_outer(outer), m_inner(inner) {
    setFrameStyle(QFrame::NoFrame);
    // Two-pixel margins keep child widgets off both rings.
    setContentsMargins(2, 2, 2, 2);
}

void TBevelPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect outer = rect();
    qDrawShadePanel(&painter, outer, palette(), m_outer == Bevel::Lowered, 1);
    qDrawShadePanel(&painter, outer.adjusted(1, 1, -1, -1), palette(), m_inner == Bevel::Lowered,
                    1);
}
