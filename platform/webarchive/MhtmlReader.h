// A small reader of web archives (MIME multipart/related, RFC 2557): the parts with their
// Content-Location and Content-Type, bodies decoded from quoted-printable or base64. Used
// by the preview and the tests. Bounded: at most kMhtmlMaxParts parts, header blocks of at
// most kMhtmlMaxHeaderBytes; whatever cannot be read is left out, never guessed at.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

inline constexpr size_t kMhtmlMaxParts = 10000;
inline constexpr size_t kMhtmlMaxHeaderBytes = 64 * 1024;
inline constexpr size_t kMhtmlMaxFileBytes = size_t(1) << 30;

struct MhtmlPart {
    std::string location;     // Content-Location as written
    std::string contentType;  // media type, lower case, without parameters ("text/html")
    std::string charset;      // the charset parameter, lower case, or empty
    std::string body;         // decoded bytes
};

struct MhtmlArchive {
    std::vector<MhtmlPart> parts;

    // The first part of the given type (the page of an archive is its first text/html part).
    const MhtmlPart* FirstOfType(std::string_view type) const;
    const MhtmlPart* ByLocation(std::string_view location) const;
};

// Parses an archive held in memory. False when the text is not a MIME message with at
// least one part.
bool ParseMhtml(std::string_view bytes, MhtmlArchive& archive);
// Reads and parses a file (at most kMhtmlMaxFileBytes of it).
bool ReadMhtmlFile(const std::filesystem::path& path, MhtmlArchive& archive);

// The decoders on their own.
std::string DecodeQuotedPrintable(std::string_view text);
std::string DecodeBase64(std::string_view text);
