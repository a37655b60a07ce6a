#pragma once

namespace Decimal {

// Rounds half away from zero at `decimals` places on the shortest decimal text that reads back
// as the same double, i.e. on the number as written rather than on its binary approximation:
// 12.345 gives 12.35 and 1.005 gives 1.01, where rounding the double itself gives 12.34 and 1.00.
// Values that are not finite, or so large that a double has no fractional digits, come back as
// they are.
double Round(double value, int decimals);

} // namespace Decimal
