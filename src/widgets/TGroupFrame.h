#pragma once

#include <QGroupBox>

// A captioned frame whose caption sits on the frame's top line, eight pixels from its left
// end, the line broken behind the text: the look of a group frame on the system this program
// was designed for. The frame is an etched line; the box has no choices of its own.
class TGroupFrame : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupFrame(const QString& title, QWidget* parent = nullptr);

    // Where the top line is drawn and where the caption is, in the box's own pixels.
    int FrameTop() const;
    QRect CaptionRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
