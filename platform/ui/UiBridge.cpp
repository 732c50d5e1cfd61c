#include "platform/ui/UiBridge.h"

#include "platform/text/VxNamesInText.h"
#include "platform/text/VxUtf8.h"

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

class StderrSink final : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override {
        // UTF-8 whatever the locale: a wide conversion without one prints nothing for non-ASCII.
        const std::string line = VxToUtf8(caption) + ": " + VxToUtf8(m_bNames ? m_names.Line(text) : text) + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
        switch (buttons) {
        case VxButtons::YesNo:
        case VxButtons::YesNoCancel: return VxAnswer::Yes;
        case VxButtons::RetryCancel: return VxAnswer::Cancel;  // never loop headless
        default: return VxAnswer::Ok;
        }
    }

    void SetNames(const std::vector<std::filesystem::path>& names) {
        m_names = VxNamesInText(names);
        m_bNames = true;
    }

private:
    bool m_bNames = false;
    VxNamesInText m_names;
};

std::mutex g_sinkLock;
StderrSink g_stderrSink;
IVxMessageSink* g_sink = &g_stderrSink;

}  // namespace

VxAnswer VxMessageBox(const std::wstring& text, const std::wstring& caption, VxButtons buttons) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    return g_sink->Show(text, caption, buttons);
}

void VxSetMessageNames(const std::vector<std::filesystem::path>& names) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_stderrSink.SetNames(names);
}

IVxMessageSink* VxSetMessageSink(IVxMessageSink* sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    IVxMessageSink* previous = g_sink == &g_stderrSink ? nullptr : g_sink;
    g_sink = sink ? sink : &g_stderrSink;
    return previous;
}
