#include "platform/ui/UiBridge.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

std::string Utf8(const std::wstring& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = static_cast<uint32_t>(text[i]);
        if constexpr (sizeof(wchar_t) == 2) {
            if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
                const uint32_t low = static_cast<uint32_t>(text[i + 1]);
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            cp = 0xFFFD;
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

class StderrSink final : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override {
        // UTF-8 whatever the locale: a wide conversion without one prints nothing for non-ASCII.
        const std::string line = Utf8(caption) + ": " + Utf8(text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        switch (buttons) {
        case VxButtons::YesNo:
        case VxButtons::YesNoCancel: return VxAnswer::Yes;
        case VxButtons::RetryCancel: return VxAnswer::Cancel;  // never loop headless
        default: return VxAnswer::Ok;
        }
    }
};

std::mutex g_sinkLock;
StderrSink g_stderrSink;
IVxMessageSink* g_sink = &g_stderrSink;

}  // namespace

VxAnswer VxMessageBox(const std::wstring& text, const std::wstring& caption, VxButtons buttons) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    return g_sink->Show(text, caption, buttons);
}

IVxMessageSink* VxSetMessageSink(IVxMessageSink* sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    IVxMessageSink* previous = g_sink == &g_stderrSink ? nullptr : g_sink;
    g_sink = sink ? sink : &g_stderrSink;
    return previous;
}
