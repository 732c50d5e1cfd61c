// Reads a workbook package into the automation server's model: the package and its parts
// within bounds, the relationships, the workbook part, the shared strings and the styles, and
// the order in which the sheets are read (each by PackageSheetHandler). The file passes 1,500
// lines because the package's parts are read in one pass that shares the bounds and the report:
// the part handlers here are each small and used by that pass alone.
#include "platform/xlsxreader/PackageWorkbookReader.h"

#include "platform/text/VxUtf8.h"
#include "platform/xlsxreader/PackageReadContext.h"
#include "platform/xlsxreader/PackageReadText.h"
#include "platform/xlsxreader/PackageSheetHandler.h"
#include "platform/xlsxreader/PackageStringsHandler.h"
#include "platform/xlsxreader/XmlPartParser.h"
#include "platform/xmlbound/VxDate1904Attribute.h"
#include "platform/zip/ZipReader.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <system_error>
#include <thread>
#include <cmath>
#include <map>
#include <set>
#include <unordered_map>

namespace {

using namespace vxpackage;

// Relationship types are matched only by these tails (EndsWith in FindRelByType and in Run), so
// the same tail matches whatever URI prefix a package puts before it.
constexpr std::string_view kRelOfficeDocument = "/officeDocument";
constexpr std::string_view kRelWorksheet = "/worksheet";
constexpr std::string_view kRelSharedStrings = "/sharedStrings";
constexpr std::string_view kRelStyles = "/styles";
// Only the buffer reserved up front is limited to this; a part read whole may still grow past it
// while it is extracted, up to the cap the read was given.
constexpr uint64_t kReserveBytes = uint64_t(256) << 20;
// Parts from this size on are parsed while they are read, in pieces of this size, with at
// most this many pieces waiting.
constexpr uint64_t kStreamPartBytes = uint64_t(1) << 20;
// The read callback hands a piece over once it reaches this size. A piece can go a little past it,
// because the last chunk the extractor delivers is appended whole before the size is checked.
constexpr size_t kStreamPieceBytes = size_t(1) << 18;
// handOver waits while this many pieces sit unconsumed. So, beside the buffers kept for reuse,
// memory holds about this many full pieces, the one being filled and the one being parsed.
constexpr size_t kStreamDepth = 4;

// Lowers only the ASCII letters A to Z. Every other byte, including each byte of a UTF-8 sequence,
// is kept, so entry lookups ignore case for ASCII letters alone.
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

bool EndsWith(std::string_view s, std::string_view tail)
{
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}


// ------------------------------------------------------------------------------------
// The package: entries by name, parts read within bounds
// ------------------------------------------------------------------------------------

struct Part {
    // A part can be present but hold no bytes and not be intact: that is the case when the budget
    // was already spent and the part was left out without being read.
    bool present = false;
    bool intact = false;
    bool cutAtPartBound = false;  // longer than one part may be: read that far
    std::string bytes;
};

// Once Open is called, the package owns the archive and closes it when destroyed; copying is
// deleted so that the archive is closed once. Entries are found by their lowercased, normalised
// name, and every read is charged to one budget shared by the whole open.
class Package {
public:
    Package() = default;
    Package(const Package&) = delete;
    Package& operator=(const Package&) = delete;
    ~Package()
    {
        if (m_zip) {
            ZipReaderClose(m_zip);
        }
    }

    // The handle is stored even when it is null, so the destructor stays correct either way. Names
    // are normalised: backslashes become slashes and leading slashes are dropped. For example,
    // "\XL\Workbook.xml" is listed as "XL/Workbook.xml" under the key "xl/workbook.xml".
    bool Open(HZIP zip)
    {
        m_zip = zip;
        if (!m_zip) {
            return false;
        }
        // A negative count leaves the loop unrun and the package empty.
        int count = ZipReaderGetEntryCount(m_zip);
        for (int i = 0; i < count; ++i) {
            ZipEntryInfo info;
            if (ZipReaderGetEntry(m_zip, i, &info) != ZIP_OK) {
                // The entries after a damaged central record cannot be reached.
                m_damaged = true;
                break;
            }
            // Folders have no bytes to read and are not indexed.
            if (info.m_nAttributes & ZIP_ATTR_DIRECTORY) {
                continue;
            }
            std::string name = info.m_strName;
            std::replace(name.begin(), name.end(), '\\', '/');
            while (!name.empty() && name.front() == '/') {
                name.erase(name.begin());
            }
            std::string key = Lower(name);
            // Where two entries lower to the same key, the first in directory order wins; the
            // later one is neither indexed nor listed in Names.
            if (m_index.emplace(key, i).second) {
                m_names.push_back(name);
            }
        }
        return true;
    }

    bool Damaged() const { return m_damaged; }
    const std::vector<std::string>& Names() const { return m_names; }

    // The bytes all reads of this open may still take (see kPackageBoundFloor), and the
    // package's size (no entry's compressed data is charged more).
    void SetBudget(uint64_t bytes, uint64_t packageBytes)
    {
        m_budget = bytes;
        m_packageBytes = packageBytes;
    }
    // True once a part was cut or left out at that bound.
    bool BoundReached() const { return m_boundReached; }
    bool Has(std::string_view name) const { return m_index.count(Lower(name)) != 0; }

    // Steps: TakeCap charges the compressed size and yields the cap, the buffer is reserved, the
    // entry is extracted up to one byte past what may be held, and the delivered bytes are
    // charged. A part longer than HeldPartBytes is cut back to that size, marked cutAtPartBound
    // and not intact.
    Part Read(std::string_view name)
    {
        Part part;
        auto it = m_index.find(Lower(name));
        if (it == m_index.end()) {
            return part;
        }
        part.present = true;
        const uint64_t cap = TakeCap(it->second);
        if (cap == 0) {
            return part;  // nothing more is read: the part is left out as truncated
        }
        // Room for what the entry claims (bounded by what its compressed size makes
        // likely): the bytes then arrive without the buffer moving as it grows.
        ZipEntryInfo info;
        if (ZipReaderGetEntry(m_zip, it->second, &info) == ZIP_OK) {
            // The claimed uncompressed size is trusted only up to 32 times the compressed size
            // plus 64 KiB. For example, an entry of 1,000 compressed bytes that claims 10 MB
            // reserves 97,536 bytes.
            uint64_t likely = std::min<uint64_t>(info.m_nUncompressedSize, info.m_nCompressedSize * 32 + 65536);
            part.bytes.reserve(static_cast<size_t>(std::min<uint64_t>({likely, kReserveBytes, cap})));
        }
        // A part held whole in memory is bounded by the package's size too.
        const uint64_t held = HeldPartBytes();
        // The extra byte over held tells a part that is exactly held bytes long from a longer one.
        // Only the longer one delivers more than held.
        unsigned rc = ZipReaderExtractEntryToMemory(m_zip, it->second, part.bytes, std::min(cap, held + 1));
        part.intact = rc == ZIP_OK && ZipReaderLastExtractionIntact(m_zip) && part.bytes.size() <= held;
        // For a part cut at its own size bound, the cap is passed as UINT64_MAX. Charge then does
        // not mark the budget as reached; the cut is reported as a part bound instead.
        Charge(part.bytes.size(), part.bytes.size() > held ? UINT64_MAX : cap);
        if (part.bytes.size() > held) {
            part.bytes.resize(held);
            part.cutAtPartBound = true;
        }
        return part;
    }

    // The most bytes of one part held in memory at once: kPackageMaxPartBytes, and at most
    // kPackageBoundFloor + 32 times the package's size (far more than any real part inflates to).
    uint64_t HeldPartBytes() const
    {
        // The check guards the sum against overflow: for a package size that large, only
        // kPackageMaxPartBytes limits a part.
        const uint64_t bySize = m_packageBytes > (UINT64_MAX - kPackageBoundFloor) / 32
                                    ? UINT64_MAX
                                    : kPackageBoundFloor + 32 * m_packageBytes;
        return std::min(kPackageMaxPartBytes, bySize);
    }

    // True when the part claims enough bytes to be worth reading while it is parsed.
    bool Large(std::string_view name) const
    {
        // The size here is the one the central directory claims. It only chooses between streaming
        // and a whole read; both paths still apply the budget cap.
        auto it = m_index.find(Lower(name));
        ZipEntryInfo info;
        return it != m_index.end() && ZipReaderGetEntry(m_zip, it->second, &info) == ZIP_OK &&
               info.m_nUncompressedSize >= kStreamPartBytes;
    }

    // Reads a part on a second thread and hands its bytes over piece by piece, in order, to
    // consume on the calling thread, which so parses one piece while the next is inflated.
    // consume returns false to stop the reading. At most a few pieces wait at any time.
    Part Stream(std::string_view name, const std::function<bool(std::string_view)>& consume)
    {
        Part part;
        auto it = m_index.find(Lower(name));
        if (it == m_index.end()) {
            return part;
        }
        part.present = true;
        const uint64_t cap = TakeCap(it->second);
        if (cap == 0) {
            return part;
        }
        // full carries the pieces, in order, from the reader to the consumer. spare returns
        // consumed buffers so their capacity is reused. done is set when the reader ends, and stop
        // when the consumer wants no more. unbounded means the read runs on the calling thread,
        // where waiting for room would never end.
        struct Channel {
            std::mutex lock;
            std::condition_variable changed;
            std::deque<std::string> full;
            std::vector<std::string> spare;
            bool done = false;
            bool stop = false;
            bool unbounded = false;
        } ch;
        // The reader thread writes these, and the calling thread reads them only after stopReader
        // has joined it, or after read ran inline. Those points give the ordering, so the values
        // need no lock.
        unsigned rc = ZIP_ERR_READWRITE;
        bool intact = false;
        uint64_t size = 0;
        const int index = it->second;
        bool stopped = false;
        std::thread reader;
        auto read = [&] {
            std::string piece;
            // Hands the piece gathered over and takes a fresh one; false when told to stop.
            auto handOver = [&]() -> bool {
                std::unique_lock<std::mutex> hold(ch.lock);
                ch.changed.wait(hold, [&] { return ch.stop || ch.unbounded || ch.full.size() < kStreamDepth; });
                if (ch.stop) {
                    return false;
                }
                if (!piece.empty()) {
                    ch.full.push_back(std::move(piece));
                }
                // The moved-from string is given a definite empty state before it is maybe
                // replaced by a spare buffer and then cleared.
                piece = std::string();
                if (!ch.spare.empty()) {
                    piece = std::move(ch.spare.back());
                    ch.spare.pop_back();
                }
                piece.clear();
                ch.changed.notify_all();
                return true;
            };
            try {
                // The callback keeps the extraction going while the piece is below the piece size.
                // Once the piece is full, the callback's result is handOver's, so a stop request
                // from the consumer ends the extraction.
                rc = ZipReaderExtractEntryWith(m_zip, index, cap,
                                               [&](const unsigned char* p, size_t n) {
                                                   piece.append(reinterpret_cast<const char*>(p), n);
                                                   return piece.size() < kStreamPieceBytes || handOver();
                                               });
                intact = ZipReaderLastExtractionIntact(m_zip);
                size = ZipReaderGetLastExtractedSize(m_zip);
                // This last hand-over queues the tail piece, which is shorter than a full piece.
                handOver();
            } catch (...) {
                rc = ZIP_ERR_READWRITE;
            }
            // done is set under the lock and announced, so that the consumer, once the queue is
            // empty, stops waiting.
            std::lock_guard<std::mutex> hold(ch.lock);
            ch.done = true;
            ch.changed.notify_all();
        };
        try {
            // When no thread can be started, read runs to its end here before anything is
            // consumed. With unbounded set, every piece of the part then waits in the queue, which
            // is limited only by the cap.
            reader = std::thread(read);
        } catch (const std::system_error&) {
            ch.unbounded = true;  // no second thread to be had: the whole part waits in pieces
            read();
        }
        // Setting stop wakes a reader waiting in handOver; its false return then ends the
        // extraction, and the join follows. The flag is set after done too, which is harmless.
        auto stopReader = [&] {
            {
                std::lock_guard<std::mutex> hold(ch.lock);
                ch.stop = true;
                ch.changed.notify_all();
            }
            if (reader.joinable()) {
                reader.join();
            }
        };
        try {
            // The loop ends only when the queue is empty and done is set, so every piece handed
            // over is consumed, in order, even after the reader has finished.
            for (;;) {
                std::string piece;
                {
                    std::unique_lock<std::mutex> hold(ch.lock);
                    ch.changed.wait(hold, [&] { return !ch.full.empty() || ch.done; });
                    if (ch.full.empty()) {
                        break;
                    }
                    piece = std::move(ch.full.front());
                    ch.full.pop_front();
                    // The notify wakes a reader that waits for room in the queue.
                    ch.changed.notify_all();
                }
                if (!consume(piece)) {
                    stopped = true;
                    break;
                }
                std::lock_guard<std::mutex> hold(ch.lock);
                ch.spare.push_back(std::move(piece));
            }
        } catch (...) {
            stopReader();
            throw;
        }
        stopReader();
        // Stopped by the parse, the read is charged what was extracted, but with cap UINT64_MAX,
        // so the stop is not counted as the budget being reached.
        Charge(size, stopped ? UINT64_MAX : cap);
        // Stopped by the parse, the part was not read to its end: its fault is the parse's.
        part.intact = stopped || (rc == ZIP_OK && intact && size <= kPackageMaxPartBytes);
        // Unlike Read, a streamed part is checked only against kPackageMaxPartBytes, and the
        // pieces past it have already gone to the parser.
        part.cutAtPartBound = !stopped && size > kPackageMaxPartBytes;
        return part;
    }

private:
    // The most bytes a read of entry index may deliver, with its compressed bytes charged to
    // the budget first; 0 (and the bound marked reached) when the budget is spent.
    uint64_t TakeCap(int index)
    {
        // An entry whose record cannot be read is charged nothing here. The charge is also limited
        // to the package's size, so a claimed compressed size larger than the file takes no more
        // than that. For example, with a budget of 10,000 and 3,000 bytes compressed, the budget
        // becomes 7,000 and the cap min(kPackageMaxPartBytes, 7,000) + 1.
        ZipEntryInfo info;
        const uint64_t compressed = ZipReaderGetEntry(m_zip, index, &info) == ZIP_OK ? info.m_nCompressedSize : 0;
        m_budget -= std::min({m_budget, compressed, m_packageBytes});
        if (m_budget == 0) {
            m_boundReached = true;
            return 0;
        }
        // One byte past the budget tells a part that ends right at it from one cut there.
        return std::min(kPackageMaxPartBytes, m_budget) + 1;
    }

    // Charges the bytes a read delivered; a read that stopped at the budget reached the bound.
    void Charge(uint64_t delivered, uint64_t cap)
    {
        // A cap no larger than kPackageMaxPartBytes came from the budget, so a read that filled it
        // was stopped by the budget. A cap of kPackageMaxPartBytes + 1, or UINT64_MAX, filled is a
        // part-size limit, not the budget. For example, a cap of 7,001 with 7,001 bytes delivered
        // marks the bound.
        if (delivered >= cap && cap <= kPackageMaxPartBytes) {
            m_boundReached = true;
        }
        // The subtraction saturates at zero rather than wrapping.
        m_budget -= std::min(m_budget, delivered);
    }

    HZIP m_zip = nullptr;
    bool m_damaged = false;
    // Until SetBudget is called, reads are limited only by the part bounds.
    uint64_t m_budget = UINT64_MAX;
    uint64_t m_packageBytes = UINT64_MAX;
    bool m_boundReached = false;
    // Keys are lowercased names; values are entry indexes in the archive.
    std::unordered_map<std::string, int> m_index;
    // The normalised names with their case kept, one per key, in directory order. Run's folder
    // scan and CheckRest walk this list.
    std::vector<std::string> m_names;
};

// ------------------------------------------------------------------------------------
// Relationships
// ------------------------------------------------------------------------------------

struct Relationship {
    std::string id;
    std::string type;
    std::string target;  // resolved part name; empty when it cannot be resolved
    // External targets keep their text as written and are never resolved or looked up in the
    // package.
    bool external = false;
};

// Decodes each valid %XX escape to its byte, and keeps a '%' without two hex digits after it as it
// stands. For example, "a%20b" becomes "a b", and "%zz" stays "%zz".
std::string PercentDecode(std::string_view s)
{
    std::string out;
    out.reserve(s.size());
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            auto hex = [](char c) -> int {
                return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
            };
            int hi = hex(s[i + 1]);
            int lo = hex(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// The part name a relationship target points at, seen from the folder of its source part;
// empty when it climbs above the package root.
std::string ResolveTarget(std::string_view sourceFolder, std::string_view target)
{
    // Decoding comes first, so an escaped '#' or '?' also ends the path. For example, from the
    // folder "xl/", "worksheets/sheet1.xml" resolves to "xl/worksheets/sheet1.xml",
    // "../docProps/app.xml" to "docProps/app.xml", "/xl/styles.xml" to "xl/styles.xml", and
    // "../../x" to empty.
    std::string t = PercentDecode(target);
    size_t cut = t.find_first_of("#?");
    if (cut != std::string::npos) {
        t.resize(cut);
    }
    std::replace(t.begin(), t.end(), '\\', '/');
    std::string path = !t.empty() && t.front() == '/' ? t : std::string(sourceFolder) + t;
    std::vector<std::string> parts;
    size_t start = 0;
    // The <= also takes the segment after the last slash. Empty segments, which come from "//",
    // and "." are dropped.
    while (start <= path.size()) {
        size_t slash = path.find('/', start);
        if (slash == std::string::npos) {
            slash = path.size();
        }
        std::string seg = path.substr(start, slash - start);
        if (seg == "..") {
            if (parts.empty()) {
                return {};
            }
            parts.pop_back();
        } else if (!seg.empty() && seg != ".") {
            parts.push_back(seg);
        }
        start = slash + 1;
    }
    std::string out;
    for (const auto& p : parts) {
        if (!out.empty()) {
            out += '/';
        }
        out += p;
    }
    return out;
}

std::string FolderOf(std::string_view part)
{
    size_t slash = part.rfind('/');
    // The folder keeps its trailing slash, so a target can be appended to it directly; a part at
    // the root has the empty folder.
    return slash == std::string_view::npos ? std::string() : std::string(part.substr(0, slash + 1));
}

// The relationships part of a part: "xl/workbook.xml" -> "xl/_rels/workbook.xml.rels".
std::string RelsPartOf(std::string_view part)
{
    size_t slash = part.rfind('/');
    if (slash == std::string_view::npos) {
        return "_rels/" + std::string(part) + ".rels";
    }
    return std::string(part.substr(0, slash + 1)) + "_rels/" + std::string(part.substr(slash + 1)) + ".rels";
}

// The part whose relationships a relationships part holds (inverse of RelsPartOf).
std::string SourceOfRelsPart(std::string_view rels)
{
    // The root's "_rels/.rels" gives an empty source part, whose folder is the root, so the
    // package relationships resolve from the root. The numbers 6 and 5 are the lengths of "_rels/"
    // and ".rels".
    size_t marker = rels.rfind("_rels/");
    if (marker == std::string_view::npos || !EndsWith(rels, ".rels")) {
        return {};
    }
    std::string folder(rels.substr(0, marker));
    std::string name(rels.substr(marker + 6, rels.size() - marker - 6 - 5));
    return folder + name;
}

// Every Relationship start tag is taken, wherever it sits in the part. Internal targets are
// resolved against the folder of the part the relationships belong to, which the caller works out
// from the .rels part's name.
class RelsHandler final : public XmlPartHandler {
public:
    explicit RelsHandler(std::string folder) : m_folder(std::move(folder)) {}

    void OnStart(std::string_view name, const std::vector<Attribute>& a) override
    {
        if (name != "Relationship") {
            return;
        }
        Relationship r;
        r.id = std::string(XmlAttribute(a, "Id"));
        r.type = std::string(XmlAttribute(a, "Type"));
        r.external = XmlAttribute(a, "TargetMode") == "External";
        std::string_view target = XmlAttribute(a, "Target");
        r.target = r.external ? std::string(target) : ResolveTarget(m_folder, target);
        rels.push_back(std::move(r));
    }
    void OnEnd(std::string_view) override {}

    std::vector<Relationship> rels;

private:
    std::string m_folder;
};

const Relationship* FindRelById(const std::vector<Relationship>& rels, std::string_view id)
{
    for (const auto& r : rels) {
        if (r.id == id) {
            return &r;
        }
    }
    return nullptr;
}

const Relationship* FindRelByType(const std::vector<Relationship>& rels, std::string_view typeTail)
{
    for (const auto& r : rels) {
        if (!r.external && EndsWith(r.type, typeTail)) {
            return &r;
        }
    }
    return nullptr;
}

// ------------------------------------------------------------------------------------
// Colours
// ------------------------------------------------------------------------------------

struct ColorSpec {
    // set marks that a colour element was read at all. indexed and theme stay -1 when absent.
    // Index tries automatic, then rgb, then indexed, then theme.
    bool set = false;
    bool automatic = false;
    bool hasRgb = false;
    uint32_t rgb = 0;
    int indexed = -1;
    int theme = -1;
    double tint = 0;
};

ColorSpec ReadColor(const std::vector<XmlPartHandler::Attribute>& a)
{
    ColorSpec c;
    c.set = true;
    bool found = false;
    // Automatic is taken only when the attribute is there and true.
    if (IsTrue(XmlAttribute(a, "auto", &found)) && found) {
        c.automatic = true;
    }
    std::string_view rgb = XmlAttribute(a, "rgb", &found);
    if (found) {
        uint32_t v = 0;
        // The value is read as hexadecimal, and only its low 24 bits are kept. For example,
        // "FF4F81BD" gives 0x4F81BD, with the leading alpha byte dropped.
        auto r = std::from_chars(rgb.data(), rgb.data() + rgb.size(), v, 16);
        if (r.ec == std::errc()) {
            c.hasRgb = true;
            c.rgb = v & 0xFFFFFF;
        }
    }
    uint64_t n = 0;
    // The limit keeps the index within int.
    if (ParseUnsigned(XmlAttribute(a, "indexed"), n) && n < 1000) {
        c.indexed = static_cast<int>(n);
    }
    if (ParseUnsigned(XmlAttribute(a, "theme"), n) && n < 1000) {
        c.theme = static_cast<int>(n);
    }
    double t = 0;
    if (ParseDouble(XmlAttribute(a, "tint"), t)) {
        // The tint is clamped to the range -1 to 1, so the darkening factor (1 + tint) and the
        // lightening share never leave 0 to 1.
        c.tint = std::clamp(t, -1.0, 1.0);
    }
    return c;
}

// The palette is held by reference and must outlive the matcher. Results are 1-based indexes into
// the first 56 palette entries, with 0 meaning automatic or no match.
class ColorMatcher {
public:
    explicit ColorMatcher(const std::vector<uint32_t>& palette) : m_palette(palette) {}

    // A colour of the package as a colour index: 0 automatic, else 1-56.
    uint8_t Index(const ColorSpec& c)
    {
        if (!c.set || c.automatic) {
            return 0;
        }
        if (c.hasRgb) {
            return Nearest(c.rgb);
        }
        if (c.indexed >= 0) {
            // Indexed colours 0 to 7 become 1 to 8, and 8 to 63 become 1 to 56. For example,
            // indexed 10 gives 3.
            if (c.indexed < 8) {
                return static_cast<uint8_t>(c.indexed + 1);
            }
            if (c.indexed < 64) {
                return static_cast<uint8_t>(c.indexed - 7);
            }
            return 0;  // the system foreground and background
        }
        if (c.theme >= 0) {
            // The standard theme's colours, in the order styles number them.
            static const uint32_t kTheme[] = {0xFFFFFF, 0x000000, 0xEEECE1, 0x1F497D, 0x4F81BD, 0xC0504D,
                                              0x9BBB59, 0x8064A2, 0x4BACC6, 0xF79646, 0x0000FF, 0x800080};
            if (static_cast<size_t>(c.theme) >= sizeof kTheme / sizeof kTheme[0]) {
                return 0;
            }
            uint32_t rgb = kTheme[c.theme];
            if (c.tint != 0) {
                auto tone = [&](uint32_t v) {
                    double x = static_cast<double>(v);
                    // A negative tint scales the channel towards 0, and a positive one moves it
                    // towards 255. For example, channel 0x4F (79) with tint 0.4 gives 79 + 176 ×
                    // 0.4 = 149.4, rounded to 149.
                    x = c.tint < 0 ? x * (1 + c.tint) : x + (255 - x) * c.tint;
                    return static_cast<uint32_t>(std::clamp(std::lround(x), 0L, 255L));
                };
                rgb = tone(rgb >> 16 & 0xFF) << 16 | tone(rgb >> 8 & 0xFF) << 8 | tone(rgb & 0xFF);
            }
            return Nearest(rgb);
        }
        return 0;
    }

private:
    // Picks the palette entry with the least weighted squared distance, with weights 3, 4 and 2
    // for red, green and blue. On a tie the earlier entry wins, because the comparison is strict.
    // Entries above 0xFFFFFF are passed over, and with none usable the result is 0. Each colour's
    // answer is cached.
    uint8_t Nearest(uint32_t rgb)
    {
        auto it = m_cache.find(rgb);
        if (it != m_cache.end()) {
            return it->second;
        }
        uint8_t best = 0;
        int64_t bestDistance = INT64_MAX;
        for (size_t i = 0; i < m_palette.size() && i < 56; ++i) {
            uint32_t p = m_palette[i];
            if (p > 0xFFFFFF) {
                continue;
            }
            int64_t dr = int64_t(p >> 16 & 0xFF) - int64_t(rgb >> 16 & 0xFF);
            int64_t dg = int64_t(p >> 8 & 0xFF) - int64_t(rgb >> 8 & 0xFF);
            int64_t db = int64_t(p & 0xFF) - int64_t(rgb & 0xFF);
            int64_t d = dr * dr * 3 + dg * dg * 4 + db * db * 2;
            if (d < bestDistance) {
                bestDistance = d;
                best = static_cast<uint8_t>(i + 1);
            }
        }
        m_cache.emplace(rgb, best);
        return best;
    }

    const std::vector<uint32_t>& m_palette;
    std::unordered_map<uint32_t, uint8_t> m_cache;
};

// ------------------------------------------------------------------------------------
// Workbook part
// ------------------------------------------------------------------------------------

struct SheetEntry {
    std::wstring name;
    // Taken from any prefixed attribute named "id", whatever its prefix; when several match, the
    // last one wins.
    std::string relId;
};

class WorkbookHandler final : public XmlPartHandler {
public:
    void OnStart(std::string_view name, const std::vector<Attribute>& a) override
    {
        // Sheets past the bound are only counted; Run adds that count to the report when it goes
        // by the workbook's list.
        if (name == "sheet" && sheets.size() >= maxSheets) {
            ++sheetsLeftOut;
        } else if (name == "sheet") {
            SheetEntry e;
            e.name = XstringToWide(XmlAttribute(a, "name"));
            for (const auto& at : a) {
                if (at.name == "id" && at.prefixed) {
                    e.relId = std::string(at.value);
                }
            }
            sheets.push_back(std::move(e));
        } else if (name == "workbookView" && !activeTabSeen) {
            uint64_t n = 0;
            if (ParseUnsigned(XmlAttribute(a, "activeTab"), n)) {
                activeTab = n;
            }
            activeTabSeen = true;
        } else if (name == "workbookPr") {
            date1904 = IsTrue(XmlAttribute(a, "date1904"));
            // workbookPrSeen lets Run tell a workbook that says it uses the 1900 system from one
            // whose workbookPr was never read.
            workbookPrSeen = true;
        }
    }
    void OnEnd(std::string_view) override {}

    // Run sets this from the package's size before the part is parsed.
    size_t maxSheets = kPackageMinSheets;
    uint64_t sheetsLeftOut = 0;  // listed past maxSheets
    std::vector<SheetEntry> sheets;
    uint64_t activeTab = 0;
    bool activeTabSeen = false;
    // The workbook counts dates from 1904-01-01.
    bool date1904 = false;
    bool workbookPrSeen = false;
};

// ------------------------------------------------------------------------------------
// Styles
// ------------------------------------------------------------------------------------

std::wstring BuiltInNumberFormat(uint64_t id)
{
    // Ids not listed here, and any id past 58, give General.
    switch (id) {
    case 0: return L"General";
    case 1: return L"0";
    case 2: return L"0.00";
    case 3: return L"#,##0";
    case 4: return L"#,##0.00";
    case 5: return L"\"$\"#,##0_);(\"$\"#,##0)";
    case 6: return L"\"$\"#,##0_);[Red](\"$\"#,##0)";
    case 7: return L"\"$\"#,##0.00_);(\"$\"#,##0.00)";
    case 8: return L"\"$\"#,##0.00_);[Red](\"$\"#,##0.00)";
    case 9: return L"0%";
    case 10: return L"0.00%";
    case 11: return L"0.00E+00";
    case 12: return L"# ?/?";
    case 13: return L"# ?\?/?\?";
    case 14: return L"m/d/yyyy";
    case 15: return L"d-mmm-yy";
    case 16: return L"d-mmm";
    case 17: return L"mmm-yy";
    case 18: return L"h:mm AM/PM";
    case 19: return L"h:mm:ss AM/PM";
    case 20: return L"h:mm";
    case 21: return L"h:mm:ss";
    case 22: return L"m/d/yyyy h:mm";
    case 37: return L"#,##0_);(#,##0)";
    case 38: return L"#,##0_);[Red](#,##0)";
    case 39: return L"#,##0.00_);(#,##0.00)";
    case 40: return L"#,##0.00_);[Red](#,##0.00)";
    case 41: return L"_(* #,##0_);_(* (#,##0);_(* \"-\"_);_(@_)";
    case 42: return L"_(\"$\"* #,##0_);_(\"$\"* (#,##0);_(\"$\"* \"-\"_);_(@_)";
    case 43: return L"_(* #,##0.00_);_(* (#,##0.00);_(* \"-\"??_);_(@_)";
    case 44: return L"_(\"$\"* #,##0.00_);_(\"$\"* (#,##0.00);_(\"$\"* \"-\"??_);_(@_)";
    case 45: return L"mm:ss";
    case 46: return L"[h]:mm:ss";
    case 47: return L"mm:ss.0";
    case 48: return L"##0.0E+0";
    case 49: return L"@";
    // The East Asian locales' date formats: elsewhere a short date.
    case 50: case 51: case 52: case 53: case 54: case 55: case 56: case 57: case 58: return BuiltInNumberFormat(14);
    default: return L"General";
    }
}

// Codes follow the order of the table. An unknown pattern name gives 0, the same as "none".
uint8_t FillPatternCode(std::string_view p)
{
    static const std::pair<std::string_view, uint8_t> kPatterns[] = {
        {"none", 0},          {"solid", 1},          {"mediumGray", 2},     {"darkGray", 3},
        {"lightGray", 4},     {"darkHorizontal", 5}, {"darkVertical", 6},   {"darkDown", 7},
        {"darkUp", 8},        {"darkGrid", 9},       {"darkTrellis", 10},   {"lightHorizontal", 11},
        {"lightVertical", 12}, {"lightDown", 13},    {"lightUp", 14},       {"lightGrid", 15},
        {"lightTrellis", 16}, {"gray125", 17},       {"gray0625", 18},
    };
    for (const auto& [name, code] : kPatterns) {
        if (name == p) {
            return code;
        }
    }
    return 0;
}

// An unknown style name gives 0, which PushBorder treats as no line and whose colour it clears.
uint8_t BorderStyleCode(std::string_view s)
{
    static const std::pair<std::string_view, uint8_t> kStyles[] = {
        {"none", 0},          {"thin", 1},           {"medium", 2},          {"dashed", 3},
        {"dotted", 4},        {"thick", 5},          {"double", 6},          {"hair", 7},
        {"mediumDashed", 8},  {"dashDot", 9},        {"mediumDashDot", 10},  {"dashDotDot", 11},
        {"mediumDashDotDot", 12}, {"slantDashDot", 13},
    };
    for (const auto& [name, code] : kStyles) {
        if (name == s) {
            return code;
        }
    }
    return 0;
}

struct XfEntry {
    // Ids are indexes into the styles handler's lists; an absent or unreadable attribute leaves 0.
    uint64_t numFmt = 0;
    uint64_t font = 0;
    uint64_t fill = 0;
    uint64_t border = 0;
};

// m_section names the top-level list being read, and m_ext counts the depth inside an extLst.
// Everything nested there is ignored, even elements whose names match style elements. Fonts, fills
// and borders are built between their start and end tags and pushed at the end tag.
class StylesHandler final : public XmlPartHandler {
public:
    explicit StylesHandler(ColorMatcher& colors) : m_colors(colors) {}

    void OnStart(std::string_view name, const std::vector<Attribute>& a) override
    {
        // Inside an extension block, every start tag only deepens the count, including another
        // extLst.
        if (m_ext) {
            ++m_ext;
            return;
        }
        if (name == "extLst") {
            m_ext = 1;
            return;
        }
        if (name == "numFmts" || name == "fonts" || name == "fills" || name == "borders" || name == "cellXfs" ||
            name == "cellStyleXfs" || name == "dxfs" || name == "cellStyles" || name == "colors" ||
            name == "tableStyles") {
            m_section = std::string(name);
            return;
        }
        if (m_section == "numFmts" && name == "numFmt") {
            uint64_t id = 0;
            // The same id defined twice keeps the later format code. Once 65,536 ids are held, new
            // ids are dropped, but an id already held can still be replaced.
            if (ParseUnsigned(XmlAttribute(a, "numFmtId"), id) && numFmts.size() < 65536) {
                numFmts[id] = XmlUtf8ToWide(XmlAttribute(a, "formatCode"));
            }
        } else if (m_section == "fonts") {
            FontElement(name, a);
        } else if (m_section == "fills") {
            FillElement(name, a);
        } else if (m_section == "borders") {
            BorderElement(name, a);
        } else if (m_section == "cellXfs" && name == "xf") {
            XfEntry x;
            ParseUnsigned(XmlAttribute(a, "numFmtId"), x.numFmt);
            ParseUnsigned(XmlAttribute(a, "fontId"), x.font);
            ParseUnsigned(XmlAttribute(a, "fillId"), x.fill);
            ParseUnsigned(XmlAttribute(a, "borderId"), x.border);
            if (xfs.size() < 65536) {
                xfs.push_back(x);
            }
        }
    }

    void OnEnd(std::string_view name) override
    {
        // The extLst's own end tag brings the count back to 0.
        if (m_ext) {
            --m_ext;
            return;
        }
        if (name == m_section) {
            m_section.clear();
        } else if (name == "font" && m_inFont) {
            PushFont();
        } else if (name == "fill" && m_inFill) {
            PushFill();
        } else if (name == "border" && m_inBorder) {
            PushBorder();
        } else if (name == "left" || name == "right" || name == "top" || name == "bottom" || name == "diagonal" ||
                   name == "start" || name == "end") {
            // Closing an edge stops a later colour element from being attached to it.
            m_edge = -1;
        } else if (name == "fgColor" || name == "bgColor") {
            // nothing
        }
    }

    // A font, fill or border cut by a fault is still pushed, so the entries after it keep their
    // indexes. The extension depth and the open edge are reset, because their end tags may have
    // been lost in the damage.
    void OnBreak() override
    {
        if (m_inFont) {
            PushFont();
        }
        if (m_inFill) {
            PushFill();
        }
        if (m_inBorder) {
            PushBorder();
        }
        m_ext = 0;
        m_edge = -1;
    }

    std::map<uint64_t, std::wstring> numFmts;
    std::vector<VxXlFont> fonts;
    std::vector<VxXlFill> fills;
    std::vector<std::array<VxXlBorderLine, VxXlEdgeCount>> borders;
    std::vector<XfEntry> xfs;

private:
    void FontElement(std::string_view name, const std::vector<Attribute>& a)
    {
        if (name == "font") {
            // A font element starts from Calibri at 220 twips (11 points), and its children then
            // change that.
            m_font = VxXlFont{};
            m_font.name = L"Calibri";
            m_font.heightTwips = 220;
            m_inFont = true;
            return;
        }
        if (!m_inFont) {
            return;
        }
        bool found = false;
        std::string_view val = XmlAttribute(a, "val", &found);
        if (name == "b") {
            // A b or i element without val means true.
            m_font.bold = !found || IsTrue(val);
        } else if (name == "i") {
            m_font.italic = !found || IsTrue(val);
        } else if (name == "u") {
            // The || binds first, so a u element without val is single. "double" gives 2, the
            // accounting kinds give 0x21 and 0x22, and any other value gives 0.
            m_font.underline = !found || val == "single" ? 1
                               : val == "double"         ? 2
                               : val == "singleAccounting" ? 0x21
                               : val == "doubleAccounting" ? 0x22
                                                           : 0;
        } else if (name == "sz") {
            double sz = 0;
            if (ParseDouble(val, sz)) {
                // Points become twips at 20 per point, clamped to 20 to 8,180 (1 to 409 points).
                // For example, sz 10.5 gives 210.
                m_font.heightTwips = static_cast<uint16_t>(std::clamp(std::lround(sz * 20), 20L, 8180L));
            }
        } else if (name == "name" || name == "rFont") {
            if (found && !val.empty()) {
                m_font.name = XmlUtf8ToWide(val.substr(0, std::min<size_t>(val.size(), 128)));
            }
        } else if (name == "color") {
            m_font.color = m_colors.Index(ReadColor(a));
        }
    }

    void FillElement(std::string_view name, const std::vector<Attribute>& a)
    {
        if (name == "fill") {
            m_fill = VxXlFill{};
            m_inFill = true;
        } else if (!m_inFill) {
            return;
        } else if (name == "patternFill") {
            bool found = false;
            std::string_view p = XmlAttribute(a, "patternType", &found);
            // A pattern fill that names no pattern is solid once it has a colour.
            m_fill.pattern = found ? FillPatternCode(p) : 0;
            m_patternNamed = found;
        } else if (name == "fgColor") {
            m_fill.foreColor = m_colors.Index(ReadColor(a));
            // A fill whose patternFill names no pattern turns solid when a foreground colour
            // comes; a named "none" stays none.
            if (!m_patternNamed && m_fill.pattern == 0) {
                m_fill.pattern = 1;
            }
        } else if (name == "bgColor") {
            m_fill.backColor = m_colors.Index(ReadColor(a));
        }
    }

    void BorderElement(std::string_view name, const std::vector<Attribute>& a)
    {
        if (name == "border") {
            m_border = {};
            m_inBorder = true;
            m_diagonalUp = IsTrue(XmlAttribute(a, "diagonalUp"));
            m_diagonalDown = IsTrue(XmlAttribute(a, "diagonalDown"));
            return;
        }
        if (!m_inBorder) {
            return;
        }
        // The elements start and end are read as left and right.
        int edge = name == "left" || name == "start" ? int(VxXlEdgeLeft)
                   : name == "right" || name == "end" ? int(VxXlEdgeRight)
                   : name == "top"                    ? int(VxXlEdgeTop)
                   : name == "bottom"                 ? int(VxXlEdgeBottom)
                   : name == "diagonal"               ? int(VxXlEdgeDiagonalDown)
                                                      : -1;
        if (edge >= 0) {
            m_edge = edge;
            uint8_t style = BorderStyleCode(XmlAttribute(a, "style"));
            // One diagonal element sets whichever of the two diagonal lines the border's
            // diagonalUp and diagonalDown flags switch on; with neither flag, both stay none.
            if (edge == VxXlEdgeDiagonalDown) {
                if (m_diagonalDown) {
                    m_border[VxXlEdgeDiagonalDown].style = style;
                }
                if (m_diagonalUp) {
                    m_border[VxXlEdgeDiagonalUp].style = style;
                }
            } else {
                m_border[edge].style = style;
            }
        } else if (name == "color" && m_edge >= 0) {
            uint8_t color = m_colors.Index(ReadColor(a));
            if (m_edge == VxXlEdgeDiagonalDown) {
                m_border[VxXlEdgeDiagonalDown].color = m_diagonalDown ? color : 0;
                m_border[VxXlEdgeDiagonalUp].color = m_diagonalUp ? color : 0;
            } else {
                m_border[m_edge].color = color;
            }
        }
    }

    void PushFont()
    {
        // Past 65,536 entries, fonts are dropped. An xf naming one then fails ReadStyles' index
        // check and keeps the default font; fills and borders behave the same way.
        if (fonts.size() < 65536) {
            fonts.push_back(m_font);
        }
        m_inFont = false;
    }
    void PushFill()
    {
        if (fills.size() < 65536) {
            fills.push_back(m_fill);
        }
        m_inFill = false;
        m_patternNamed = false;
    }
    void PushBorder()
    {
        // A line without a style keeps no colour.
        for (auto& line : m_border) {
            if (line.style == 0) {
                line.color = 0;
            }
        }
        if (borders.size() < 65536) {
            borders.push_back(m_border);
        }
        m_inBorder = false;
        m_edge = -1;
    }

    ColorMatcher& m_colors;
    std::string m_section;
    unsigned m_ext = 0;
    bool m_inFont = false;
    bool m_inFill = false;
    bool m_inBorder = false;
    bool m_patternNamed = false;
    bool m_diagonalUp = false;
    bool m_diagonalDown = false;
    int m_edge = -1;
    VxXlFont m_font;
    VxXlFill m_fill;
    std::array<VxXlBorderLine, VxXlEdgeCount> m_border{};
};

// ------------------------------------------------------------------------------------
// Worksheets
// ------------------------------------------------------------------------------------


class NullHandler final : public XmlPartHandler {
public:
    // Used by CheckRest to parse a part only to find out whether it is well formed.
    void OnStart(std::string_view, const std::vector<Attribute>&) override {}
    void OnEnd(std::string_view) override {}
};

// ------------------------------------------------------------------------------------
// The whole package
// ------------------------------------------------------------------------------------

std::wstring SheetNameFor(std::wstring name, size_t position, const VxXlWorkbook& book)
{
    // Characters a sheet name may not hold become '_'. Apostrophes are trimmed from both ends, the
    // name is cut to 31 characters, and an empty name becomes "Sheet" with the 1-based position.
    // For example, "Q1: Sales" becomes "Q1_ Sales".
    for (wchar_t& ch : name) {
        if (ch == L'[' || ch == L']' || ch == L':' || ch == L'*' || ch == L'?' || ch == L'/' || ch == L'\\' ||
            ch < 0x20) {
            ch = L'_';
        }
    }
    while (!name.empty() && name.front() == L'\'') {
        name.erase(name.begin());
    }
    while (!name.empty() && name.back() == L'\'') {
        name.pop_back();
    }
    if (name.size() > 31) {
        name.resize(31);
    }
    if (name.empty()) {
        name = L"Sheet" + std::to_wstring(position + 1);
    }
    std::wstring candidate = name;
    // On a clash, " (2)", " (3)" and so on are tried, with the base cut so the whole name stays
    // within 31 characters. For example, a second "Data" becomes "Data (2)".
    for (unsigned n = 2; book.SheetCount() && const_cast<VxXlWorkbook&>(book).FindSheet(candidate); ++n) {
        std::wstring suffix = L" (" + std::to_wstring(n) + L")";
        candidate = name.substr(0, 31 - std::min<size_t>(31, suffix.size())) + suffix;
    }
    return candidate;
}

// Natural order of part names: "sheet2.xml" before "sheet10.xml".
bool NaturalLess(const std::string& a, const std::string& b)
{
    size_t i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        // Runs of digits compare as numbers: after leading zeros are stripped, the shorter run is
        // smaller, and runs of equal length compare by their digits. For example, "2" comes before
        // "10". Runs that differ only in leading zeros compare equal, and the comparison goes on
        // past them.
        if (std::isdigit(static_cast<unsigned char>(a[i])) && std::isdigit(static_cast<unsigned char>(b[j]))) {
            size_t i2 = i, j2 = j;
            while (i2 < a.size() && std::isdigit(static_cast<unsigned char>(a[i2]))) ++i2;
            while (j2 < b.size() && std::isdigit(static_cast<unsigned char>(b[j2]))) ++j2;
            std::string_view na(a.data() + i, i2 - i), nb(b.data() + j, j2 - j);
            while (na.size() > 1 && na.front() == '0') na.remove_prefix(1);
            while (nb.size() > 1 && nb.front() == '0') nb.remove_prefix(1);
            if (na.size() != nb.size()) return na.size() < nb.size();
            if (na != nb) return na < nb;
            i = i2;
            j = j2;
            continue;
        }
        // Other characters compare without regard to ASCII case.
        char ca = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
        char cb = static_cast<char>(std::tolower(static_cast<unsigned char>(b[j])));
        if (ca != cb) return ca < cb;
        ++i;
        ++j;
    }
    // When one name is a prefix of the other, the shorter comes first. Equal names give false, as
    // a strict ordering needs.
    return a.size() - i < b.size() - j;
}

// Holds the state of one read: the package with its budget, the context every sheet handler shares
// (mode, book, report, cell formats and shared strings), the fault that ends a normal load, and
// the counts of part bounds met.
class PackageRead {
public:
    PackageRead(int mode, const std::vector<uint32_t>& palette, VxXlWorkbook& book, VxPackageReadReport& report)
        : m_mode(mode), m_colors(palette), m_book(book), m_report(report)
    {
        m_ctx.mode = mode;
        m_ctx.book = &book;
        m_ctx.report = &report;
        // The workbook's grid is switched before any sheet is inserted.
        book.UseXlsxGrid();
    }

    // Parts are read in a fixed order: root relationships, workbook, workbook relationships,
    // styles (not in mode 2), shared strings, then the sheets, and CheckRest last in mode 0. Every
    // read draws on one budget, so this order decides which parts a spent budget cuts. After each
    // step a fault in mode 0 ends the run.
    bool Run(HZIP zip, uint64_t packageBytes, std::wstring& error)
    {
        if (!zip) {
            error = L"The file is not a workbook package (it cannot be read as a ZIP archive).";
            return false;
        }
        // The result is not needed, since zip is not null here. The entries up to any damaged
        // directory record are indexed.
        m_pkg.Open(zip);
        m_pkg.SetBudget(VxPackageBound(packageBytes), packageBytes);
        // Only mode 0 refuses a damaged directory; the other modes read whatever entries were
        // indexed.
        if (m_mode == 0 && m_pkg.Damaged()) {
            return Fail(error, L"the archive's directory is damaged");
        }

        // The workbook part, through the package relationships.
        std::string workbookPart;
        std::vector<Relationship> rootRels;
        // A missing root relationships part is no fault. The && checks for a fault only when the
        // part was there and parsed.
        if (ReadRels("_rels/.rels", rootRels) && Failed()) {
            return Fail(error, m_fault);
        }
        // In repair, a relationship naming a missing part leaves the workbook part empty. The
        // usual name is tried only when there is no officeDocument relationship at all.
        if (const Relationship* r = FindRelByType(rootRels, kRelOfficeDocument)) {
            workbookPart = r->target;
            if (!m_pkg.Has(workbookPart)) {
                if (m_mode == 0) {
                    return Fail(error, L"the workbook part '" + XmlUtf8ToWide(workbookPart) + L"' is missing");
                }
                workbookPart.clear();
            }
        } else if (m_pkg.Has("xl/workbook.xml")) {
            workbookPart = "xl/workbook.xml";
        }
        if (workbookPart.empty() && m_mode == 0) {
            return Fail(error, L"the package has no workbook part");
        }

        WorkbookHandler wb;
        // The bound is set before the parse, because the handler stops storing sheets at it.
        wb.maxSheets = VxPackageMaxSheets(packageBytes);
        bool haveWorkbook = false;
        if (!workbookPart.empty()) {
            std::string brokenBytes;
            // The tags listed are the ones a repair parse may go on at after a fault. brokenBytes
            // receives the part's bytes only when it was damaged or cut.
            haveWorkbook = ParsePart(workbookPart, wb, {"sheet", "sheets", "workbookPr"}, {}, &brokenBytes);
            // A damaged part whose workbookPr did not come through whole may still name its
            // date system in its bytes: every date serial counts from it.
            m_book.date1904 = wb.workbookPrSeen ? wb.date1904 : VxDate1904InBytes(brokenBytes) == 1;
            if (Failed()) {
                return Fail(error, m_fault);
            }
        }
        // With no workbook part, the relationships are still looked for where the usual workbook
        // part's would be.
        std::string relsName = RelsPartOf(workbookPart.empty() ? "xl/workbook.xml" : workbookPart);
        std::vector<Relationship> wbRels;
        // Whether the part was present is ignored. Without it, wbRels is empty, no listed sheet
        // resolves, and styles and strings are found by their usual names.
        ReadRels(relsName, wbRels);
        if (Failed()) {
            return Fail(error, m_fault);
        }

        // Styles and shared strings.
        if (m_mode != 2) {
            ReadStyles(PartByType(wbRels, kRelStyles, "styles.xml"));
            if (Failed()) {
                return Fail(error, m_fault);
            }
        }
        // The shared strings are read before any sheet, because cells look their strings up in
        // m_ctx.sst.
        ReadSharedStrings(PartByType(wbRels, kRelSharedStrings, "sharedstrings.xml"));
        if (Failed()) {
            return Fail(error, m_fault);
        }

        // The sheets in workbook order; without a workbook part (or one that lists none),
        // the worksheet parts found, in name order.
        std::vector<std::pair<std::wstring, std::string>> sheets;
        std::vector<size_t> listed;  // for each of those, its place in the workbook's list
        for (const SheetEntry& e : wb.sheets) {
            // In repair, a listed sheet without a usable relationship is only counted. Sheets of
            // other types are skipped without a count and get no entry in listed.
            const Relationship* r = FindRelById(wbRels, e.relId);
            if (!r || r->external || r->target.empty() || !m_pkg.Has(r->target)) {
                if (m_mode == 0) {
                    return Fail(error, L"the sheet '" + e.name + L"' points at a part that is not there");
                }
                ++m_report.skippedParts;
                continue;
            }
            if (!EndsWith(r->type, kRelWorksheet)) {
                continue;  // chart, dialog and macro sheets are not worksheets
            }
            sheets.emplace_back(e.name, r->target);
            // The sheet's position in the workbook's list, taken from the element's address within
            // the vector.
            listed.push_back(size_t(&e - wb.sheets.data()));
        }
        // The fallback takes every part under a "worksheets/" folder, ends in ".xml" and is not a
        // relationships part, in natural order. Those sheets have empty names, so SheetNameFor
        // calls them "Sheet1", "Sheet2" and so on. For example, ".../sheet2.xml" comes before
        // ".../sheet10.xml".
        if (!haveWorkbook || (wb.sheets.empty() && m_mode != 0)) {
            std::vector<std::string> found;
            for (const auto& n : m_pkg.Names()) {
                std::string l = Lower(n);
                if (l.find("worksheets/") != std::string::npos && EndsWith(l, ".xml") &&
                    l.find("_rels/") == std::string::npos) {
                    found.push_back(n);
                }
            }
            std::sort(found.begin(), found.end(), NaturalLess);
            for (const auto& n : found) {
                if (sheets.size() >= wb.maxSheets) {
                    ++m_report.sheetsLeftOut;
                    continue;
                }
                sheets.emplace_back(std::wstring(), n);
            }
        } else {
            // The workbook's count of sheets left out is added only when its list was used.
            m_report.sheetsLeftOut += wb.sheetsLeftOut;
        }
        if (m_report.sheetsLeftOut) {
            Note(L"The package holds more sheets than the bound of " + std::to_wstring(wb.maxSheets) + L" (" +
                 std::to_wstring(kPackageMinSheets) + L", or one per " + std::to_wstring(kPackageBytesPerSheet) +
                 L" bytes of the package): the " + std::to_wstring(m_report.sheetsLeftOut) +
                 L" sheets after them are left out.");
        }

        std::vector<size_t> kept;  // workbook positions of the sheets kept
        for (size_t i = 0; i < sheets.size(); ++i) {
            // Each name is made unique against the sheets already inserted, in list order.
            std::wstring sheetName = SheetNameFor(sheets[i].first, m_book.SheetCount(), m_book);
            VxXlSheet& sheet = m_book.InsertSheet(m_book.SheetCount(), sheetName);
            PackageSheetHandler handler(m_ctx, sheet);
            ParsePart(sheets[i].second, handler, {"row", "c", "col", "mergeCell"}, sheetName);
            if (Failed()) {
                return Fail(error, m_fault);
            }
            // Finish runs only after a parse that left no fault, because a fault returns before
            // it.
            handler.Finish();
            kept.push_back(i);
        }
        if (m_book.SheetCount() == 0) {
            error = L"No worksheet could be read from the package.";
            return false;
        }
        // The active tab counts every sheet the workbook lists: the worksheet it names, or the
        // last one before a sheet that is none; a tab past the list names none, and the
        // workbook opens on its first sheet.
        size_t active = 0;
        // Trace: the workbook lists Sheet1, a chart and Sheet2, so listed is [0, 2] and kept is
        // [0, 1]. With activeTab 1, only listed[0] = 0 is ≤ 1, so active stays 0: the worksheet
        // before the chart. With activeTab 2, active becomes 1. Sheets from the folder scan have
        // no place in listed and never become active this way.
        if (wb.activeTab < wb.sheets.size()) {
            for (size_t k = 0; k < kept.size(); ++k) {
                if (kept[k] < listed.size() && listed[kept[k]] <= wb.activeTab) {
                    active = k;
                }
            }
        }
        m_book.activeSheet = active;

        // Only the normal load checks the parts it did not need, and only once everything else has
        // been read.
        if (m_mode == 0 && !CheckRest(error)) {
            return false;
        }
        return true;
    }

    bool BoundReached() const { return m_pkg.BoundReached(); }

    // The notes of the bounds met in parts, one per kind: the first part it was met in and how
    // many more.
    void NotePartBounds()
    {
        for (const PartBound& b : m_partBounds) {
            if (b.parts) {
                Note(b.first + L": " + b.what +
                     (b.parts > 1 ? L" (and in " + std::to_wstring(b.parts - 1) + L" more parts)" : L"") + L".");
            }
        }
    }

private:
    struct PartBound {
        std::wstring what;
        std::wstring first;  // the sheet or part it was first met in
        uint64_t parts = 0;
    };

    void Note(std::wstring note) { m_report.boundNotes.push_back(std::move(note)); }

    void PartBoundMet(PartBound& bound, const std::wstring& label)
    {
        // The label of the first part is kept, and later parts only raise the count.
        if (bound.parts++ == 0) {
            bound.first = label;
        }
    }

    // m_fault is set only in mode 0, in ParsePart and PartByType, so in the repair modes a run is
    // never ended by Failed.
    bool Failed() const { return !m_fault.empty(); }

    bool Fail(std::wstring& error, const std::wstring& why)
    {
        error = L"The workbook cannot be opened normally: " + why + L".";
        return false;
    }

    // Reads and parses a part; false when it is not there. In the normal load a part that
    // is truncated or not well formed sets the fault.
    // brokenBytes (when given) receives the bytes of a part that is not well formed or truncated.
    bool ParsePart(const std::string& name, XmlPartHandler& handler, const std::vector<std::string_view>& resyncTags,
                   const std::wstring& label = {}, std::string* brokenBytes = nullptr)
    {
        // The name is recorded before the read, even when the part turns out to be absent, so
        // CheckRest never parses the same part again.
        m_checked.insert(Lower(name));
        Part part;
        XmlPartResult r;
        // Only the normal load streams. The stream parser takes no resync tags and keeps no bytes,
        // whereas the repair path gives ParseXmlPart the whole part with its resync tags, and
        // brokenBytes needs those bytes too.
        if (m_mode == 0 && m_pkg.Large(name)) {
            // The normal load stops at the first fault, so a big part is parsed as it is read.
            XmlPartStream parse(handler);
            // Feed's result is the consume result, so the parser can stop the inflating once it is
            // done with the part.
            part = m_pkg.Stream(name, [&](std::string_view piece) { return parse.Feed(piece); });
            if (!part.present) {
                return false;
            }
            r = parse.Finish();
        } else {
            part = m_pkg.Read(name);
            if (!part.present) {
                return false;
            }
            r = ParseXmlPart(part.bytes, handler, resyncTags, m_mode != 0);
        }
        // A sheet's or a part's name comes from the package: escaped, it adds no line to a note.
        const std::wstring where = VxEscapedName(label.empty() ? XmlUtf8ToWide(name) : label);
        // The indexes match the order of m_partBounds: depth, then attributes, then part length.
        if (r.depthBound) {
            PartBoundMet(m_partBounds[0], where);
        }
        if (r.attributesPassedOver) {
            PartBoundMet(m_partBounds[1], where);
        }
        if (part.cutAtPartBound) {
            PartBoundMet(m_partBounds[2], where);
        }
        // Broken parts are counted in every mode; only mode 0 turns one into a fault.
        if (!part.intact || !r.wellFormed) {
            ++m_report.brokenParts;
            if (brokenBytes != nullptr) {
                *brokenBytes = std::move(part.bytes);
            }
            // A part cut once the budget was spent is reported as the budget being reached, not as
            // a truncated part.
            if (m_mode == 0 && !part.intact && m_pkg.BoundReached()) {
                m_fault = L"the bound on the data read (" + std::to_wstring(kPackageBoundPerByte) +
                          L" times the package's size and more) was reached at the part '" + XmlUtf8ToWide(name) + L"'";
            } else if (m_mode == 0) {
                m_fault = L"the part '" + XmlUtf8ToWide(name) + L"' is " +
                          (part.intact ? L"damaged (" + XmlUtf8ToWide(r.firstError) + L")" : std::wstring(L"truncated"));
            }
        }
        return true;
    }

    bool ReadRels(const std::string& name, std::vector<Relationship>& rels)
    {
        // The relationships' source folder comes from the .rels part's own name, so ReadRels works
        // for any relationships part, as CheckRest needs.
        RelsHandler handler(FolderOf(SourceOfRelsPart(name)));
        bool present = ParsePart(name, handler, {"Relationship"});
        rels = std::move(handler.rels);
        return present;
    }

    // The part a workbook relationship of that type names; else one found by its usual name.
    std::string PartByType(const std::vector<Relationship>& rels, std::string_view type, std::string_view usual)
    {
        // When a relationship of the type exists but its part is missing, no usual-name search
        // follows. The callers pass the usual name in lowercase, because it is matched against
        // lowercased names, and the first match after a slash, in directory order, is used.
        if (const Relationship* r = FindRelByType(rels, type)) {
            if (m_pkg.Has(r->target)) {
                return r->target;
            }
            if (m_mode == 0) {
                m_fault = L"the part '" + XmlUtf8ToWide(r->target) + L"' is missing";
            }
            ++m_report.skippedParts;
            return {};
        }
        for (const auto& n : m_pkg.Names()) {
            std::string l = Lower(n);
            if (EndsWith(l, "/" + std::string(usual)) && l.find("_rels/") == std::string::npos) {
                return n;
            }
        }
        return {};
    }

    void ReadStyles(const std::string& name)
    {
        if (name.empty()) {
            return;
        }
        StylesHandler styles(m_colors);
        ParsePart(name, styles, {"numFmt", "font", "fill", "border", "xf", "numFmts", "fonts", "fills", "borders",
                                 "cellXfs", "cellStyleXfs", "dxfs"});
        m_ctx.xfFormats.reserve(styles.xfs.size());
        for (const XfEntry& x : styles.xfs) {
            VxXlFormat f;
            auto it = styles.numFmts.find(x.numFmt);
            // A custom format code with the xf's id wins, unless it is empty; otherwise the
            // built-in code for the id is used.
            f.numberFormat = it != styles.numFmts.end() && !it->second.empty() ? it->second : BuiltInNumberFormat(x.numFmt);
            // An index past a list keeps the format's default font, fill or border.
            if (x.font < styles.fonts.size()) {
                f.font = styles.fonts[x.font];
            }
            if (x.fill < styles.fills.size()) {
                f.fill = styles.fills[x.fill];
            }
            if (x.border < styles.borders.size()) {
                for (unsigned e = 0; e < VxXlEdgeCount; ++e) {
                    f.borders[e] = styles.borders[x.border][e];
                }
            }
            // xfFormats[i] is the book's interned format for a cell style index of i, so its order
            // follows cellXfs.
            m_ctx.xfFormats.push_back(m_book.InternFormat(f));
        }
    }

    void ReadSharedStrings(const std::string& name)
    {
        if (name.empty()) {
            return;
        }
        PackageStringsHandler sst;
        ParsePart(name, sst, {"si"});
        // Placing the strings past faults has to wait until the whole table is read, because it
        // compares the count read with the count declared.
        sst.PlaceStringsPastFaults();
        m_ctx.sst = std::move(sst.items);
        m_ctx.sstLost = std::move(sst.lost);
        // One id per shared string, each starting at -1.
        m_ctx.sstIds.assign(m_ctx.sst.size(), -1);
    }

    // The normal load also refuses damage in the parts it did not need: every XML part
    // must be well formed and every relationship must point at a part that is there.
    bool CheckRest(std::wstring& error)
    {
        // First pass: every relationships part must parse, and every internal target must resolve
        // to a part that exists. These parses also mark the .rels parts as checked, so the second
        // pass skips them.
        for (const auto& n : m_pkg.Names()) {
            std::string l = Lower(n);
            if (!EndsWith(l, ".rels")) {
                continue;
            }
            std::vector<Relationship> rels;
            ReadRels(n, rels);
            if (Failed()) {
                return Fail(error, m_fault);
            }
            for (const auto& r : rels) {
                if (!r.external && (r.target.empty() || !m_pkg.Has(r.target))) {
                    return Fail(error, L"the relationship '" + XmlUtf8ToWide(r.id) + L"' of '" + XmlUtf8ToWide(n) +
                                           L"' points at a part that is not there");
                }
            }
        }
        // Second pass: every .xml or .rels part not yet parsed is parsed only for well-formedness;
        // the first bad one ends the load.
        for (const auto& n : m_pkg.Names()) {
            std::string l = Lower(n);
            if ((!EndsWith(l, ".xml") && !EndsWith(l, ".rels")) || m_checked.count(l)) {
                continue;
            }
            NullHandler none;
            ParsePart(n, none, {});
            if (Failed()) {
                return Fail(error, m_fault);
            }
        }
        return true;
    }

    int m_mode;
    ColorMatcher m_colors;
    VxXlWorkbook& m_book;
    VxPackageReadReport& m_report;
    PackageReadContext m_ctx;
    Package m_pkg;
    // Lowercased names of the parts already parsed, whether or not they were present.
    std::set<std::string> m_checked;
    std::wstring m_fault;
    // The order of these bounds matches the indexes ParsePart passes to PartBoundMet.
    PartBound m_partBounds[3] = {
        {L"elements nested deeper than " + std::to_wstring(kXmlMaxDepth) + L" levels are left out", {}, 0},
        {L"attributes past the first " + std::to_wstring(kXmlMaxAttributes) +
             L" of a start tag are passed over (the element is kept)",
         {}, 0},
        {L"the part is longer than the reader holds (" + std::to_wstring(kPackageMaxPartBytes >> 20) +
             L" MiB, and 64 MiB + 32 times the package's size): the rest of it is left out",
         {}, 0},
    };
};

bool ReadWith(HZIP zip, uint64_t packageBytes, int corruptLoad, const std::vector<uint32_t>& palette,
              VxXlWorkbook& book, std::wstring& error, VxPackageReadReport* report)
{
    VxPackageReadReport local;
    // An unknown mode returns before the package takes the archive over, so the archive is closed
    // here instead.
    if (corruptLoad < 0 || corruptLoad > 2) {
        if (zip) {
            ZipReaderClose(zip);
        }
        error = L"Unknown load mode.";
        return false;
    }
    // Without a report from the caller, a local one collects the counts and notes, which still
    // reach the workbook's notices.
    PackageRead read(corruptLoad, palette, book, report ? *report : local);
    // The bound is worked out once, for outputBound and for the note on the budget.
    const uint64_t bound = VxPackageBound(packageBytes);
    VxPackageReadReport& r = report ? *report : local;
    if (!read.Run(zip, packageBytes, error)) {  // the package closes the archive
        // A failed read adds no notes to the workbook.
        return false;
    }
    // What is made of the workbook is bounded as what was read of it.
    book.outputBound = bound;
    read.NotePartBounds();
    // What the grid and a cell cannot hold is said as a bound's note is.
    if (r.cellsOutsideGrid > 0) {
        r.boundNotes.push_back(std::to_wstring(r.cellsOutsideGrid) +
                               (r.cellsOutsideGrid == 1 ? L" cell beyond the sheet's last row or column is left out"
                                                        : L" cells beyond the sheet's last row or column are left out") +
                               L" (a sheet holds 1,048,576 rows and 16,384 columns, A to XFD).");
    }
    if (r.stringCellsLeftOut > 0) {
        r.boundNotes.push_back(std::to_wstring(r.stringCellsLeftOut) +
                               (r.stringCellsLeftOut == 1 ? L" cell is left out: the shared string it names was lost."
                                                          : L" cells are left out: the shared strings they name were lost."));
    }
    if (r.cellsWithoutTheirPlace > 0) {
        r.boundNotes.push_back(std::to_wstring(r.cellsWithoutTheirPlace) +
                               (r.cellsWithoutTheirPlace == 1
                                    ? L" cell is left out: damage before it took what gave its place."
                                    : L" cells are left out: damage before them took what gave their places."));
    }
    if (r.cellsRepeatingAPlace > 0) {
        r.boundNotes.push_back(std::to_wstring(r.cellsRepeatingAPlace) +
                               (r.cellsRepeatingAPlace == 1 ? L" cell is left out: it repeats the place of a cell before it."
                                                            : L" cells are left out: each repeats the place of a cell before it."));
    }
    if (r.textsCut > 0) {
        r.boundNotes.push_back(std::to_wstring(r.textsCut) +
                               (r.textsCut == 1 ? L" text longer than 32,767 characters is cut"
                                                : L" texts longer than 32,767 characters are cut") +
                               L" to the 32,767 a cell holds.");
    }
    // The budget's note adds to the part notes; it is given only once a read was cut or left out
    // at that bound.
    if (read.BoundReached()) {
        r.readBoundReached = true;
        r.boundNotes.push_back(L"A bound on the data read from the package was reached (" + std::to_wstring(bound) +
                               L" bytes: " + std::to_wstring(kPackageBoundPerByte) +
                               L" times its size and more): parts after it are cut short or left out.");
    }
    // The notes travel with the workbook to whoever saves it.
    book.notices.insert(book.notices.end(), r.boundNotes.begin(), r.boundNotes.end());
    return true;
}

// Keeps its own copy of the palette and reads through VxReadWorkbookPackage without a report.
class PackageWorkbookReader final : public IVxWorkbookReader {
public:
    explicit PackageWorkbookReader(std::vector<uint32_t> palette) : m_palette(std::move(palette)) {}

    bool Read(const std::filesystem::path& path, int corruptLoad, VxXlWorkbook& book, std::wstring& error) override
    {
        return VxReadWorkbookPackage(path, corruptLoad, m_palette, book, error);
    }

private:
    std::vector<uint32_t> m_palette;
};

}  // namespace

bool VxReadWorkbookPackage(const std::filesystem::path& path, int corruptLoad, const std::vector<uint32_t>& palette,
                           VxXlWorkbook& book, std::wstring& error, VxPackageReadReport* report)
{
    std::error_code ec;
    // When the file's size cannot be read, the bounds are worked out from a size of 0: only the
    // floors and kPackageMinSheets apply.
    const uintmax_t size = std::filesystem::file_size(path, ec);
    return ReadWith(ZipReaderOpenFile(path), ec ? 0 : uint64_t(size), corruptLoad, palette, book, error, report);
}

bool VxReadWorkbookPackageMemory(const void* data, size_t size, int corruptLoad, const std::vector<uint32_t>& palette,
                                 VxXlWorkbook& book, std::wstring& error, VxPackageReadReport* report)
{
    // The archive is opened over the caller's memory; its size sets the bounds.
    return ReadWith(ZipReaderOpenMemory(data, size), size, corruptLoad, palette, book, error, report);
}

size_t VxPackageMaxSheets(uint64_t packageBytes)
{
    // One sheet per kPackageBytesPerSheet bytes of the package, but never fewer than
    // kPackageMinSheets.
    const uint64_t bySize = packageBytes / kPackageBytesPerSheet;
    return bySize > kPackageMinSheets ? static_cast<size_t>(std::min<uint64_t>(bySize, SIZE_MAX)) : kPackageMinSheets;
}

uint64_t VxPackageBound(uint64_t packageBytes)
{
    // The bound is the floor plus kPackageBoundPerByte bytes per package byte, and it saturates at
    // UINT64_MAX instead of overflowing.
    const uint64_t room = UINT64_MAX - kPackageBoundFloor;
    return packageBytes > room / kPackageBoundPerByte ? UINT64_MAX : kPackageBoundFloor + packageBytes * kPackageBoundPerByte;
}

std::shared_ptr<IVxWorkbookReader> VxCreatePackageWorkbookReader(std::vector<uint32_t> palette)
{
    // The reader is shared and keeps its own copy of the palette.
    return std::make_shared<PackageWorkbookReader>(std::move(palette));
}
