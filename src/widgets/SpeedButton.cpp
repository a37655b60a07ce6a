/*
 * Builds one flat toolbar button at a fixed place and size, with its glyph shown beside the
 * caption, and gives it to the parent as a Qt child.
 */
#include "widgets/SpeedButton.h"

#include "widgets/Fonts.h"

#include <QToolButton>

QToolButton* MakeSpeedButton(QWidget* parent, const char* name, const QString& caption,
                             const QPixmap& glyph, int left, int top) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QString::fromLatin1(name));
    button->setGeometry(left, top, 87, 32);
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    button->setFont(DesignFont(QStringLiteral("MS Serif"), 13));
    button->setText(caption);
    button->setIcon(QIcon(glyph));
    // Taking the icon size from the pixmap shows the glyph unscaled.
    button->setIconSize(glyph.size());
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}
