#pragma once

#include <string>
#include <string_view>

/// Renders a value with a digit pattern such as "### ### ###.##", "### ###" or "#.##":
/// rounded to the pattern's decimals (halves away from zero), the integer digits laid into the
/// digit groups from the right with one blank after every group but the last (a group with no
/// digit stays empty, the blank is written anyway), digits beyond the pattern in front, then
/// the decimal separator and the decimals without trailing zeros when the pattern has decimals.
/// 1024 with "### ### ###.##" gives " 1 024."; 0 gives "  .".
std::string formatNumberPattern(double value, std::string_view pattern, char decimalSeparator);
