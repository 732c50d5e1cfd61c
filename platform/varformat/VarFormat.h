// Our own number-format engine, standing in for the variant formatting of OLE
// Automation: renders a number with a format expression in US-English conventions.
//
// Understood: up to four sections separated by ";" (positive; negative; zero;
// text), conditions such as [>100], digit placeholders 0 # ?, the decimal point,
// thousands grouping and scaling commas, %, scientific E+ E- e+ e-, quoted text,
// backslash-escaped characters and other characters copied as they stand, "@" and
// "General" (the number in general form), colour brackets (ignored), currency
// brackets [$sym-locale] (sym copied), "_x" padding and "*x" fill (both dropped).
// Dates and times take the number as days since 1899-12-30 (1904-01-01 in the 1904 date
// system) with d m y h s codes
// (case-insensitive; m or mm means minutes after an hour code or before a
// seconds code), AM/PM am/pm A/P a/p, fractional seconds (ss.0), and elapsed
// [h] [m] [s].
//
// Fails (false, empty text) for values it cannot format: NaN or infinity, a
// date or time below 0 or after 9999-12-31, or a value that no conditional
// section accepts.
#pragma once

#include <string>

// Formats value with format; true and the text on success, false and empty text
// on failure. An empty format gives the general form. bDate1904: the number counts days
// from 1904-01-01 (a workbook of the 1904 date system) instead of 1899-12-30 for the
// date codes; times of day and elapsed times are the same in both systems.
bool VxVarFormat(double value, const std::wstring& format, std::wstring& text, bool bDate1904 = false);

// The same, returning the text (empty on failure).
std::wstring VxVarFormat(double value, const std::wstring& format, bool bDate1904 = false);

// The general form: up to 15 significant digits without trailing zeros, fixed
// notation for magnitudes from 1e-5 to below 1e15, else d.dddE+XX (at least two
// exponent digits). Empty for NaN and infinity.
std::wstring VxFormatGeneral(double value);
