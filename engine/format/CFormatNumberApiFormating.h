// Display text of a number in a cell's number format: "General", fractions and
// currency brackets are handled here, everything else by the number-format
// engine (platform/varformat).
#pragma once

#include <string>

class CFormatNumberApiFormating {
public:
    CFormatNumberApiFormating() = default;
    virtual ~CFormatNumberApiFormating() = default;

    // The text of value in strFormat; empty text when the value cannot be shown
    // (NaN, infinity, a date out of range, a format the engine rejects). bDate1904: the
    // workbook counts dates from 1904-01-01 (its DATEMODE record says so).
    static std::wstring Format(const std::wstring& strFormat, double value, bool bDate1904 = false);

    // The text that Format gives value in a format containing "General", in ASCII, without a
    // trip through the format engine: from 1e11 on the printf form, whole numbers as their
    // digits, others as "#.#########" shows them (15 significant digits rounded half up to nine
    // decimals, no leading zero, no trailing zeros, no lone point). Empty for NaN and infinity.
    static void FormatGeneral(double value, std::string& text);

    // printf "%G" with the exponent written with a sign and at least three digits
    // (1.23457E+011).
    static std::wstring FormatPrintfG(double value);

private:
    static std::wstring FormatFraction(const std::wstring& strFormat, double value);
};
