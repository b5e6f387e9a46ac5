// The seconds a user names to fix graphview's layout (graphview-snapshot's --second and
// graphview-at's WHEN), read and said the same way by both.
#pragma once

#include <string>

// The last second a four-digit year can show: 9999-12-31 23:59:59 UTC.
constexpr long long LastSecond = 253402300799LL;

// Seconds since 1970, or a UTC date: YYYY-MM-DD, then optionally THH:MM[:SS] (or a blank for
// the T) and Z, every field its digits alone. Returns false for anything else, a day the
// month does not have and a second past LastSecond included.
bool ParseSecond(const char* text, long long* second);

// How a refusal names the forms ParseSecond reads, for both programs.
constexpr const char* SecondForms = "seconds since 1970, or a date such as 2025-12-22T06:30:00";

// "YYYY-MM-DD HH:MM:SS UTC".
std::string DateOf(long long second);
