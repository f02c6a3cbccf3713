#pragma once

#include <ctime>
#include <locale>
#include <string>

// Log pane lines. The pane is a Qt text widget, where a line ends in LF; the texts are
// otherwise exactly the program's own.

/// Time in the locale's long time form (strftime %X), for example "14:07:33".
std::string longTime(std::time_t when, const std::locale& locale);
/// Date in the locale's short form (strftime %x).
std::string shortDate(std::time_t when, const std::locale& locale);
/// Short date, a blank and the long time; the date alone at exactly midnight.
std::string generalDate(std::time_t when, const std::locale& locale);
/// The locale's decimal separator.
char decimalSeparator(const std::locale& locale);

/// "14:07:33 > Connected to server." and a line end; `message` starts with " > ".
std::string timedLine(const std::string& time, const std::string& message);
/// A message and a line end, continuing the entry before it.
std::string plainLine(const std::string& message);
