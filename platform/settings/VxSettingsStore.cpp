/*
 * Keeps text and 32-bit settings in one UTF-8 text file: a header line, then one line per entry
 * with the escaped key, a type tag and the value, separated by tabs. Every public call takes
 * g_storeLock and reloads the whole file through LoadLocked. Changes edit that vector and pass it
 * to SaveLocked, which writes a temporary file, syncs it and renames it over the store. Any parse
 * error makes LoadLocked return no entries, so the next change replaces a damaged file with only
 * the changed entry. g_lastWriteError holds the result of the latest save attempt.
 */
#include "platform/settings/VxSettingsStore.h"
#include "platform/system/VxSystem.h"

#include "platform/text/VxUtf8.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pwd.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The first line must equal this exactly; any other first line makes the whole file read as
// damaged.
constexpr std::string_view kHeader = "VexmoraExcel settings 1";
constexpr const char* kFileName = "settings.txt";
// ReadAll refuses a larger file, checking both the size fstat reports and the bytes actually read.
constexpr std::size_t kMaxStoreSize = 1 << 20;  // a larger file is not ours

enum class ValueType { Text, Dword };

// Only the field matching type is used; Store resets the other one to empty or 0.
struct Entry {
    std::wstring key;
    ValueType type = ValueType::Text;
    std::wstring text;
    std::uint32_t dword = 0;
};

std::mutex g_storeLock;
std::wstring g_lastWriteError;  // guarded by g_storeLock
// Read and written only under g_storeLock, like g_lastWriteError.
fs::path g_rootOverride;

// Folds ASCII letters only: "Key" equals "KEY", but non-ASCII letters must match exactly.
bool SameKey(const std::wstring& a, const std::wstring& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        wchar_t x = a[i], y = b[i];
        if (x >= L'A' && x <= L'Z') x = static_cast<wchar_t>(x - L'A' + L'a');
        if (y >= L'A' && y <= L'Z') y = static_cast<wchar_t>(y - L'A' + L'a');
        if (x != y) return false;
    }
    return true;
}

// ---- text encoding of the file: UTF-8, with \\, \t, \n ... and \UXXXXXXXX escapes ----

std::string Escape(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (wchar_t wc : text) {
        // The value is widened through the unsigned type, so no negative wchar_t is sign-extended.
        // With a 2-byte wchar_t, a surrogate half stays a surrogate and is escaped below.
        const auto c = static_cast<char32_t>(static_cast<std::make_unsigned_t<wchar_t>>(wc));
        if (c == U'\\') {
            out += "\\\\";
        } else if (c == U'\t') {
            out += "\\t";
        } else if (c == U'\n') {
            out += "\\n";
        } else if (c == U'\r') {
            out += "\\r";
        } else if (c < 0x20 || c == 0x7F || (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\U%08X", static_cast<unsigned>(c));
            out += buf;
        } else {
            VxAppendUtf8(out, c);
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex32(std::string_view s, std::uint32_t& value) {
    if (s.size() != 8) return false;
    std::uint32_t v = 0;
    for (char ch : s) {
        int d = HexDigit(ch);
        if (d < 0) return false;
        v = (v << 4) | static_cast<std::uint32_t>(d);
    }
    value = v;
    return true;
}

// Strict: malformed UTF-8 or an unknown escape fails the whole field.
bool Unescape(std::string_view s, std::wstring& out) {
    out.clear();
    std::size_t i = 0;
    while (i < s.size()) {
        auto b = static_cast<unsigned char>(s[i]);
        if (b == '\\') {
            if (i + 1 >= s.size()) return false;
            char e = s[i + 1];
            if (e == '\\') out += L'\\';
            else if (e == 't') out += L'\t';
            else if (e == 'n') out += L'\n';
            else if (e == 'r') out += L'\r';
            else if (e == 'U') {
                std::uint32_t v = 0;
                // The escape is exactly 10 bytes: \U plus 8 hex digits. A value above 0xFFFF fails
                // when wchar_t has 2 bytes.
                if (i + 10 > s.size() || !ParseHex32(s.substr(i + 2, 8), v)) return false;
                if (sizeof(wchar_t) == 2 && v > 0xFFFF) return false;
                out += static_cast<wchar_t>(v);
                i += 10;
                continue;
            } else {
                return false;
            }
            i += 2;
            continue;
        }
        // Escape never writes raw control bytes, so a raw tab or control byte here means the field
        // is damaged.
        if (b < 0x20 || b == 0x7F) return false;
        char32_t c = 0;
        const std::size_t len = VxReadUtf8(s.substr(i), c);
        // A length of 0 from VxReadUtf8 is taken as invalid UTF-8 and fails the field.
        if (len == 0) return false;
        VxAppendWide(out, c);
        i += len;
    }
    return true;
}

// ---- the file ----

fs::path FolderLocked() {
    // The override comes first. Otherwise XDG_CONFIG_HOME is used only when it is absolute, then
    // HOME, then the password entry of the real user id. An empty result means no folder was
    // found.
    if (!g_rootOverride.empty()) return g_rootOverride;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg && xdg[0] == '/') return fs::path(xdg) / "VexmoraExcel";
    const char* home = std::getenv("HOME");
    std::string homeDir = home && home[0] == '/' ? home : "";
    if (homeDir.empty()) {
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            homeDir = pw->pw_dir;
    }
    if (homeDir.empty()) return {};
    return fs::path(homeDir) / ".config" / "VexmoraExcel";
}

bool ReadAll(const fs::path& file, std::string& content) {
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // Only a regular file is read. The size is checked again while reading because the file can
    // grow after fstat.
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
              static_cast<std::uint64_t>(st.st_size) <= kMaxStoreSize;
    content.clear();
    char buf[8192];
    while (ok) {
        ssize_t got = read(fd, buf, sizeof buf);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        content.append(buf, static_cast<std::size_t>(got));
        if (content.size() > kMaxStoreSize) ok = false;
    }
    close(fd);
    return ok;
}

// Loads the entries; a missing, unreadable or damaged store gives none.
std::vector<Entry> LoadLocked() {
    std::vector<Entry> entries;
    fs::path folder = FolderLocked();
    if (folder.empty()) return entries;
    std::string content;
    if (!ReadAll(folder / kFileName, content)) return entries;

    std::string_view rest(content);
    bool first = true;
    while (!rest.empty()) {
        std::size_t eol = rest.find('\n');
        if (eol == std::string_view::npos) return {};  // every line ends with a line feed
        std::string_view line = rest.substr(0, eol);
        rest.remove_prefix(eol + 1);
        if (first) {
            if (line != kHeader) return {};
            first = false;
            continue;
        }
        // A line needs two tabs, separating key, type and data. The data holds no raw tab because
        // Escape writes tabs as \t.
        std::size_t t1 = line.find('\t');
        std::size_t t2 = t1 == std::string_view::npos ? t1 : line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos) return {};
        Entry entry;
        std::string_view type = line.substr(t1 + 1, t2 - t1 - 1);
        std::string_view data = line.substr(t2 + 1);
        // An empty key is refused, matching Store, which never writes one.
        if (!Unescape(line.substr(0, t1), entry.key) || entry.key.empty()) return {};
        if (type == "sz") {
            entry.type = ValueType::Text;
            if (!Unescape(data, entry.text)) return {};
        } else if (type == "dword") {
            entry.type = ValueType::Dword;
            if (!ParseHex32(data, entry.dword)) return {};
        } else {
            return {};
        }
        for (const Entry& e : entries)
            if (SameKey(e.key, entry.key)) return {};  // a key twice: not written by us
        entries.push_back(std::move(entry));
    }
    if (first) return {};  // empty file
    return entries;
}

bool WriteAllFd(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t put = write(fd, data.data() + done, data.size() - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write of 0 bytes sets ENOSPC, so the error text still names a cause.
            if (put == 0) errno = ENOSPC;
            return false;
        }
        done += static_cast<std::size_t>(put);
    }
    return true;
}

// Records why the store could not be written; returns false.
bool WriteFailedLocked(const fs::path& file, int error) {
    g_lastWriteError = L"The settings file " + VxPathText(file) + L" could not be written: " + VxErrorText(error) + L".";
    return false;
}

bool SaveLocked(const std::vector<Entry>& entries) {
    fs::path folder = FolderLocked();
    // With no folder, the failure is recorded as ENOENT against the bare file name.
    if (folder.empty()) return WriteFailedLocked(folder / kFileName, ENOENT);
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Errors from create_directories are ignored; only whether the folder exists afterwards
    // decides.
    if (!fs::is_directory(folder, ec)) return WriteFailedLocked(folder / kFileName, ec ? ec.value() : ENOTDIR);

    std::string content(kHeader);
    content += '\n';
    for (const Entry& e : entries) {
        content += Escape(e.key);
        if (e.type == ValueType::Text) {
            content += "\tsz\t";
            content += Escape(e.text);
        } else {
            char buf[16];
            // Lowercase hex padded to 8 digits, which ParseHex32 reads back exactly.
            std::snprintf(buf, sizeof buf, "\tdword\t%08x", static_cast<unsigned>(e.dword));
            content += buf;
        }
        content += '\n';
    }

    // The temporary file sits beside the store, so rename replaces it in one step on the same file
    // system.
    std::string temp = (folder / kFileName).string() + ".XXXXXX";
    int fd = mkstemp(temp.data());
    if (fd < 0) return WriteFailedLocked(folder / kFileName, errno);
    fchmod(fd, 0600);
    int error = 0;
    // fsync before the rename, so after a crash the renamed file holds the full content.
    bool ok = WriteAllFd(fd, content) && fsync(fd) == 0;
    if (!ok) error = errno;
    // A close error counts only when nothing failed earlier, so the first errno is the one
    // reported.
    if (close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    if (ok && std::rename(temp.c_str(), (folder / kFileName).c_str()) != 0) {
        error = errno;
        ok = false;
    }
    if (!ok) {
        // The old store stays as it was; the half-written new one goes.
        unlink(temp.c_str());
        return WriteFailedLocked(folder / kFileName, error);
    }
    g_lastWriteError.clear();
    // Make the rename itself durable.
    int dfd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        fsync(dfd);
        close(dfd);
    }
    return true;
}

const Entry* Find(const std::vector<Entry>& entries, const std::wstring& key) {
    for (const Entry& e : entries)
        if (SameKey(e.key, key)) return &e;
    return nullptr;
}

bool Store(const std::wstring& key, ValueType type, const std::wstring& text, std::uint32_t dword) {
    if (key.empty()) return false;
    std::lock_guard<std::mutex> guard(g_storeLock);
    std::vector<Entry> entries = LoadLocked();
    Entry* target = nullptr;
    for (Entry& e : entries)
        if (SameKey(e.key, key)) target = &e;
    if (!target) {
        // A new key keeps the spelling given here; an existing key keeps its stored spelling.
        entries.push_back(Entry{key, type, {}, 0});
        target = &entries.back();
    }
    target->type = type;
    target->text = type == ValueType::Text ? text : std::wstring();
    target->dword = type == ValueType::Dword ? dword : 0;
    return SaveLocked(entries);
}

}  // namespace

fs::path VxSettingsStore::GetFolder() {
    std::lock_guard<std::mutex> guard(g_storeLock);
    return FolderLocked();
}

fs::path VxSettingsStore::GetFilePath() {
    // GetFolder takes the lock on its own, so another thread's SetRootFolder can change the folder
    // between this call and a later one.
    fs::path folder = GetFolder();
    return folder.empty() ? folder : folder / kFileName;
}

void VxSettingsStore::SetRootFolder(const fs::path& folder) {
    std::lock_guard<std::mutex> guard(g_storeLock);
    g_rootOverride = folder;
}

bool VxSettingsStore::QueryText(const std::wstring& keyPath, std::wstring& value) {
    std::lock_guard<std::mutex> guard(g_storeLock);
    std::vector<Entry> entries = LoadLocked();
    const Entry* e = Find(entries, keyPath);
    // A number stored under the key fails here rather than being converted.
    if (!e || e->type != ValueType::Text) return false;
    value = e->text;
    return true;
}

bool VxSettingsStore::QueryDword(const std::wstring& keyPath, std::uint32_t& value) {
    std::lock_guard<std::mutex> guard(g_storeLock);
    std::vector<Entry> entries = LoadLocked();
    const Entry* e = Find(entries, keyPath);
    if (!e || e->type != ValueType::Dword) return false;
    value = e->dword;
    return true;
}

std::wstring VxSettingsStore::GetLastWriteError() {
    std::lock_guard<std::mutex> guard(g_storeLock);
    return g_lastWriteError;
}

bool VxSettingsStore::SetText(const std::wstring& keyPath, const std::wstring& value) {
    return Store(keyPath, ValueType::Text, value, 0);
}

bool VxSettingsStore::SetDword(const std::wstring& keyPath, std::uint32_t value) {
    return Store(keyPath, ValueType::Dword, std::wstring(), value);
}

bool VxSettingsStore::DeleteKey(const std::wstring& keyPath) {
    std::lock_guard<std::mutex> guard(g_storeLock);
    std::vector<Entry> entries = LoadLocked();
    std::vector<Entry> kept;
    for (Entry& e : entries)
        if (!SameKey(e.key, keyPath)) kept.push_back(std::move(e));
    // When nothing was removed, the file is not touched and true is returned. This includes a
    // missing or damaged store.
    if (kept.size() == entries.size()) return true;
    return SaveLocked(kept);
}
