#pragma once

#include <QColor>
#include <QFont>
#include <QList>
#include <QPageLayout>
#include <QRectF>
#include <QString>
#include <functional>
#include <optional>
#include <utility>

class QPagedPaintDevice;
class QPaintDevice;
class QPainter;

// A small banded report: bands of a fixed height stacked down A4-like pages, each carrying text
// controls placed in millimetres. Layout (which band lands where) is kept apart from painting so
// that it can be checked without a paint device.
namespace records {

enum class BandKind { Title, ColumnHeader, Detail };

// A piece of text on a band, placed in millimetres from the band's top-left corner. A control
// naming a field prints that field of the row its band stands for; any other prints its caption.
struct TextControl {
    QString name;
    QRectF rect;
    QString caption;
    QString field;
    // Unset: the report's font.
    std::optional<QFont> font;
};

struct Band {
    QString name;
    BandKind kind = BandKind::Detail;
    double height = 0; // mm
    QList<TextControl> controls;
};

// The rows that detail bands print, as text in the form the source delivers them.
class RowSource {
public:
    virtual ~RowSource() = default;
    virtual int RowCount() const = 0;
    virtual QString Text(int row, const QString& field) const = 0;
    // A field's position, for sources that find texts faster by it than by name; -1 (the
    // default) when the name must serve.
    virtual int FieldIndex(const QString& field) const {
        Q_UNUSED(field);
        return -1;
    }
    // The text of the field at a position FieldIndex gave.
    virtual QString TextAt(int row, int field) const {
        Q_UNUSED(row);
        Q_UNUSED(field);
        return {};
    }
};

// A band placed on a page: its index in BandedReport::bands, its top edge in millimetres from the
// top of the paper, and for a detail band the row it prints (-1: a blank detail, or no row at all
// for the other kinds).
struct PlacedBand {
    int band = -1;
    double top = 0;
    int row = -1;
    friend bool operator==(const PlacedBand&, const PlacedBand&) = default;
};

struct LaidOutPage {
    QList<PlacedBand> bands;
};

// A control's text ready to paint: its designed rectangle in millimetres from the paper's
// top-left corner and the font it resolves to.
struct PlacedItem {
    QString name;
    QRectF rect;
    QString text;
    QFont font;
};

class BandedReport {
public:
    QPageLayout page{QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                     QPageLayout::Millimeter};
    double bandWidth = 0; // mm
    QColor bandColor = Qt::white;
    QFont font;
    // A report without rows still gives a page with the title and one blank detail band.
    bool printIfEmpty = true;
    QList<Band> bands;

    // Where each band lands for a report of rowCount rows. The title opens the first page; when
    // there are rows, every page starts with the column header (below the title on the first);
    // a page ends when the next detail band would cross the bottom margin. Empty when there is
    // nothing to print.
    QList<LaidOutPage> Layout(int rowCount) const;

    // The number of pages a report of rowCount rows takes, and one of its pages (from 0), worked
    // out without laying out the pages before it: every page after the first holds the same
    // number of rows. LayoutPage(n, p) equals Layout(n)[p].
    int PageCount(int rowCount) const;
    LaidOutPage LayoutPage(int rowCount, int page) const;

    // The texts a placed band prints, taking row values from rows.
    QList<PlacedItem> Items(const PlacedBand& placed, const RowSource& rows) const;

    // Lays the report out from rows and paints it onto device, one device page per laid-out
    // page, in the report's page format. Controls grow to fit their text up to the right edge
    // of their band (or of the printer's printable area, where that is nearer); a text wider
    // than that is set narrower to fit it. Gives the number of pages painted; 0 when there was
    // nothing to print or the device could not be painted on.
    int Render(QPagedPaintDevice& device, const RowSource& rows) const;
    // The same for pages first..last (from 0, clipped to the report) only; progress, when given,
    // is called with the number of pages painted so far and may raise to stop (the painter is
    // ended first). Gives the number of pages painted.
    int Render(QPagedPaintDevice& device, const RowSource& rows, int first, int last,
               const std::function<void(int)>& progress = {}) const;
    // Paints one laid-out page with painter, which paints on device (a printer page or a page
    // image of the preview).
    void PaintPage(QPainter& painter, const QPaintDevice& device, const LaidOutPage& laidOut,
                   const RowSource& rows) const;

private:
    int FirstBand(BandKind kind) const;
    // Detail rows on the first page and on each later page.
    std::pair<int, int> RowsPerPage(int rowCount) const;
    LaidOutPage PageOf(int rowCount, int page, std::pair<int, int> perPage) const;
};

} // namespace records
