// A BIFF8 XLUnicodeString (2-byte count, option byte, characters) whose characters run on
// from the record that opens it into the CONTINUE records after it. Each CONTINUE opens with
// an option byte of its own that says whether its characters are 8-bit or 16-bit, so the
// parts cannot simply be laid end to end. A STRING (a formula's text result) or a LABEL
// holds up to 65,535 characters this way; one record body holds at most 8,224 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ContinuedString {
public:
    // The string's first part: its count, option byte (then a run count and a phonetic size
    // where the option byte says so) and the characters the record holds (n bytes from p).
    // A part too short for the count and option byte is an empty string.
    ContinuedString(const uint8_t* p, uint32_t n);

    // True while fewer characters are held than the count gives.
    bool WantsMore() const { return m_units.size() < m_nCount; }
    // Adds the characters of a CONTINUE body (n bytes from p): its option byte, then
    // characters up to the count.
    void Continue(const uint8_t* p, uint32_t n);

    // The characters held, at most the count.
    const std::u16string& Units() const { return m_units; }
    // The whole string as one XLUnicodeString: the count of characters held, the option
    // byte, the characters (16-bit when any character needs it, else 8-bit).
    std::vector<uint8_t> Flat() const;

private:
    void Take(const uint8_t* p, uint32_t n, bool bWide);

    uint32_t m_nCount = 0;
    std::u16string m_units;
};
