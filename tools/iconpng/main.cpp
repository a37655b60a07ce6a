// iconpng FOLDER SIZE...
// Writes FOLDER/<SIZE>.png for each size: the program icon as the window shows it, drawn at
// that size. Runs at build time, so it needs no display (QT_QPA_PLATFORM=offscreen).
#include "widgets/Glyphs.h"

#include <QDir>
#include <QGuiApplication>
#include <cstdio>

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: iconpng FOLDER SIZE...\n");
        return 2;
    }
    const QDir folder(args.first());
    if (!folder.mkpath(QStringLiteral("."))) {
        std::fprintf(stderr, "iconpng: cannot create %s\n", qPrintable(args.first()));
        return 1;
    }
    for (const QString& text : args.mid(1)) {
        bool ok = false;
        const int size = text.toInt(&ok);
        if (!ok || size < 8 || size > 1024) {
            std::fprintf(stderr, "iconpng: %s is not a size from 8 to 1024\n", qPrintable(text));
            return 2;
        }
        const QString path = folder.filePath(text + QStringLiteral(".png"));
        if (!Glyphs::ProgramIconImage(size).save(path, "PNG")) {
            std::fprintf(stderr, "iconpng: cannot write %s\n", qPrintable(path));
            return 1;
        }
    }
    return 0;
}
