#pragma once

#include <QString>
#include <optional>

// What an operator typed into a number field, read the same under every locale: an optional
// minus sign ('-', U+2212 or the locale's own), digits, and at most one decimal separator,
// which may be a point or a comma ("12.5" and "12,5" are both 12.5). Anything else (a group
// separator, an exponent, a letter, a second separator, no digit at all) is no number: the
// entry is refused as a whole, never read with characters left out.
std::optional<double> ReadNumberEntry(const QString& text, QChar localeMinus = u'-');

// The forms ReadNumberEntry takes, for the operator.
QString NumberEntryForms();
