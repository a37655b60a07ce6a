#pragma once

#include <QRectF>
#include <QString>
#include <QStringList>

// Helpers shared by the report's tests: logs on real encrypted files, the program's data module
// and report holder made on them, and reading rendered PDF files back with poppler's tools.
namespace reporttest {

struct Reading {
    int id;
    QString vol;
    QString cur;
    QString pow;
    QString date;
};

// The reading logged as row i (counted from 1); values differ from row to row.
Reading MakeReading(int i);

// Creates folder/Table/Drenavo.mdb holding readings 1..rows, inserted through a connection of
// its own. False when the file could not be made or a row not written.
bool MakeLog(const QString& folder, int rows);
// Runs one statement on the log in folder through a connection of its own.
bool ExecOnLog(const QString& folder, const QString& sql);

// Makes the global data module and report holder on the log in folder, as start-up does, and
// frees them again.
void StartProgram(const QString& folder);
void StopProgram();

int PdfPageCount(const QString& pdf);
// The document title a PDF carries (empty when it has none).
QString PdfTitle(const QString& pdf);
// The text of one page (from 1), laid out in lines as on paper; runs of blanks become one.
QStringList PdfLines(const QString& pdf, int page);
// The right edge of the rightmost glyph on a page, in millimetres from the paper's left edge.
double PdfRightmost(const QString& pdf, int page);
// Where each occurrence of a word is on a page, in millimetres from the paper's top-left corner.
QList<QRectF> PdfWordBoxes(const QString& pdf, int page, const QString& word);

} // namespace reporttest
