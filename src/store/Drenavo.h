#pragma once

#include <QString>

// One logged reading: a row of the Drenavo table.
struct TDrenavo {
    int ID = 0;
    QString VolVal;
    QString CurVal;
    QString PowVal;
    QString TestDate;
};
