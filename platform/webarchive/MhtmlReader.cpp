/*
 * Reads a MIME web archive into its parts. ParseMhtml splits off the top header block and takes
 * the boundary from its Content-Type. A message that is not multipart, or that has no boundary,
 * becomes a single part. Otherwise each delimiter at the start of a line opens a part, whose own
 * headers ParseHeaders reads and whose body MakePart decodes by its transfer encoding.
 * ReadMhtmlFile loads up to kMhtmlMaxFileBytes of a file and hands them to ParseMhtml.
 */
#include "platform/webarchive/MhtmlReader.h"

#include <algorithm>
#include <fstream>

namespace {

// Only ASCII A-Z are changed, so the length is kept and UTF-8 bytes pass through as they are.
std::string Lower(std::string_view s)
{
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
        s.remove_suffix(1);
    }
    return s;
}

int HexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Fields keep their order. Get returns the first field with that name, so the name asked for must
// be lower case. An absent field and an empty one both give empty text.
struct Headers {
    std::vector<std::pair<std::string, std::string>> fields;  // lower-case name, unfolded value

    std::string Get(std::string_view name) const
    {
        for (const auto& [n, v] : fields) {
            if (n == name) {
                return v;
            }
        }
        return {};
    }
};

// Splits a header block ending at the first blank line; returns where the body starts.
size_t ParseHeaders(std::string_view text, Headers& headers)
{
    size_t pos = 0;
    std::string current;
    auto flush = [&] {
        size_t colon = current.find(':');
        // A line with no colon, or one that starts with a colon, is dropped.
        if (colon != std::string::npos && colon > 0) {
            headers.fields.emplace_back(Lower(Trim(std::string_view(current).substr(0, colon))),
                                        std::string(Trim(std::string_view(current).substr(colon + 1))));
        }
        current.clear();
    };
    while (pos < text.size()) {
        size_t eol = text.find('\n', pos);
        size_t next = eol == std::string_view::npos ? text.size() : eol + 1;
        std::string_view line = text.substr(pos, next - pos);
        if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        pos = next;
        // A blank line ends the block, and pos then points just past it, at the body.
        if (line.empty()) {
            flush();
            return pos;
        }
        // The line that crosses the limit is lost: it is neither stored as a header nor left in
        // the body, which starts after it.
        if (pos > kMhtmlMaxHeaderBytes) {
            break;
        }
        // A folded line joins its field with a single space. A blank-led line with no field before
        // it starts a new one, which has no usable name unless it holds a colon.
        if ((line.front() == ' ' || line.front() == '\t') && !current.empty()) {
            current += ' ';
            current += Trim(line);
        } else {
            flush();
            current = std::string(line);
        }
    }
    // Text with no blank line is all header, and pos equals text.size(), so the body is empty.
    flush();
    return pos;
}

// The value of a parameter of a structured header ("boundary" of a Content-Type).
std::string Parameter(std::string_view header, std::string_view name)
{
    // Names are searched in a lower-cased copy and the value is cut from the original at the same
    // offset, since Lower keeps the length. For example, `multipart/related; boundary="AbC"` gives
    // AbC. A quote that is never closed runs to the end.
    std::string lower = Lower(header);
    size_t pos = 0;
    while ((pos = lower.find(';', pos)) != std::string::npos) {
        ++pos;
        size_t eq = lower.find('=', pos);
        if (eq == std::string::npos) {
            break;
        }
        if (Trim(std::string_view(lower).substr(pos, eq - pos)) == name) {
            std::string_view value = Trim(header.substr(eq + 1));
            if (!value.empty() && value.front() == '"') {
                size_t close = value.find('"', 1);
                return std::string(value.substr(1, close == std::string_view::npos ? value.size() - 1 : close - 1));
            }
            size_t end = value.find(';');
            return std::string(Trim(value.substr(0, end)));
        }
    }
    return {};
}

MhtmlPart MakePart(const Headers& h, std::string_view body)
{
    MhtmlPart part;
    part.location = h.Get("content-location");
    std::string type = h.Get("content-type");
    // For example, "Text/HTML; charset=UTF-8" gives the type "text/html" and the charset "utf-8".
    part.contentType = Lower(Trim(std::string_view(type).substr(0, type.find(';'))));
    part.charset = Lower(Parameter(type, "charset"));
    std::string encoding = Lower(Trim(h.Get("content-transfer-encoding")));
    if (encoding == "quoted-printable") {
        part.body = DecodeQuotedPrintable(body);
    } else if (encoding == "base64") {
        part.body = DecodeBase64(body);
    } else {
        part.body = std::string(body);
    }
    return part;
}

}  // namespace

// The result points into parts and is valid only while parts is unchanged. Both lookups are exact,
// case-sensitive comparisons.
const MhtmlPart* MhtmlArchive::FirstOfType(std::string_view type) const
{
    for (const auto& p : parts) {
        if (p.contentType == type) {
            return &p;
        }
    }
    return nullptr;
}

const MhtmlPart* MhtmlArchive::ByLocation(std::string_view location) const
{
    for (const auto& p : parts) {
        if (p.location == location) {
            return &p;
        }
    }
    return nullptr;
}

std::string DecodeQuotedPrintable(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '=') {
            out.push_back(c);
            continue;
        }
        // A soft line break: "=" then optional blanks and the line end.
        size_t j = i + 1;
        while (j < text.size() && (text[j] == ' ' || text[j] == '\t')) {
            ++j;
        }
        // For example, "=\r\n" and "= \n" vanish entirely, joining the two lines.
        if (j < text.size() && (text[j] == '\r' || text[j] == '\n')) {
            if (text[j] == '\r' && j + 1 < text.size() && text[j + 1] == '\n') {
                ++j;
            }
            i = j;
            continue;
        }
        // A trailing "=", together with any blanks after it, is dropped.
        if (j >= text.size()) {
            break;  // "=" at the very end
        }
        // For example, "=3D" gives '='. For "=G1" or "= x", the '=' is kept and the characters
        // after it are read as plain text.
        if (i + 2 < text.size()) {
            int hi = HexValue(text[i + 1]);
            int lo = HexValue(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back('=');  // not an escape: kept as it stands
    }
    return out;
}

std::string DecodeBase64(std::string_view text)
{
    std::string out;
    // Both the standard and the URL-safe alphabets are accepted. Decoding stops at the first '=',
    // and characters outside the alphabets are skipped.
    out.reserve(text.size() / 4 * 3);
    uint32_t buffer = 0;
    int bits = 0;
    for (char c : text) {
        int v;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        else if (c >= '0' && c <= '9') v = c - '0' + 52;
        else if (c == '+' || c == '-') v = 62;
        else if (c == '/' || c == '_') v = 63;
        else if (c == '=') break;
        else continue;  // line ends and anything else
        // Only the low bits still pending matter; older bits shifted out of the unsigned buffer
        // are masked away. For example, "TWE=": T (19) and W (22) give 12 bits, and 'M' is output
        // with 4 bits left. E (4) makes 10 bits, 'a' is output, and then '=' stops decoding with 2
        // bits left over, unused.
        buffer = (buffer << 6) | static_cast<uint32_t>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((buffer >> bits) & 0xFF));
        }
    }
    return out;
}

bool ParseMhtml(std::string_view bytes, MhtmlArchive& archive)
{
    archive.parts.clear();
    Headers top;
    size_t bodyStart = ParseHeaders(bytes, top);
    // Without any header field, the text is not taken as a MIME message.
    if (top.fields.empty()) {
        return false;
    }
    std::string type = top.Get("content-type");
    std::string boundary = Parameter(type, "boundary");
    std::string_view body = bytes.substr(std::min(bodyStart, bytes.size()));
    // This is a prefix test. A single-part message is kept whole, under its top headers.
    if (Lower(type).rfind("multipart/", 0) != 0 || boundary.empty()) {
        archive.parts.push_back(MakePart(top, body));
        return true;
    }
    const std::string delimiter = "--" + boundary;
    // Each delimiter starts a line; the text before the first is the preamble.
    size_t pos = 0;
    auto findDelimiter = [&](size_t from) {
        while (true) {
            size_t at = body.find(delimiter, from);
            if (at == std::string_view::npos) {
                return at;
            }
            // A match of the delimiter that does not start a line is part of the text, so the
            // search resumes one byte later.
            if (at == 0 || body[at - 1] == '\n') {
                return at;
            }
            from = at + 1;
        }
    };
    size_t at = findDelimiter(pos);
    // Parts beyond kMhtmlMaxParts are left out.
    while (at != std::string_view::npos && archive.parts.size() < kMhtmlMaxParts) {
        size_t after = at + delimiter.size();
        if (body.substr(after, 2) == "--") {
            break;  // the closing delimiter
        }
        size_t lineEnd = body.find('\n', after);
        // A delimiter line with no line end stops reading.
        if (lineEnd == std::string_view::npos) {
            break;
        }
        size_t partStart = lineEnd + 1;
        size_t next = findDelimiter(partStart);
        // A last part with no closing delimiter runs to the end of the body.
        size_t partEnd = next == std::string_view::npos ? body.size() : next;
        std::string_view part = body.substr(partStart, partEnd - partStart);
        // The line break before the next delimiter belongs to the delimiter.
        if (next != std::string_view::npos) {
            if (!part.empty() && part.back() == '\n') part.remove_suffix(1);
            if (!part.empty() && part.back() == '\r') part.remove_suffix(1);
        }
        Headers h;
        size_t partBody = ParseHeaders(part, h);
        archive.parts.push_back(MakePart(h, part.substr(std::min(partBody, part.size()))));
        at = next;
    }
    // A multipart message in which no delimiter is found gives false.
    return !archive.parts.empty();
}

bool ReadMhtmlFile(const std::filesystem::path& path, MhtmlArchive& archive)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::string bytes;
    char buffer[65536];
    // A read can take bytes past the limit by up to one buffer's worth; the resize below trims the
    // surplus.
    while (in && bytes.size() < kMhtmlMaxFileBytes) {
        in.read(buffer, sizeof buffer);
        bytes.append(buffer, static_cast<size_t>(in.gcount()));
    }
    if (bytes.size() > kMhtmlMaxFileBytes) {
        bytes.resize(kMhtmlMaxFileBytes);
    }
    return ParseMhtml(bytes, archive);
}
