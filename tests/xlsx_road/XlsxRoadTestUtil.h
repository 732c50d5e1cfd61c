// Shared helpers of the package-road and worker tests: a temporary folder, stand-in
// conversions that copy a package instead of running the spreadsheet server, a message
// sink that keeps what the engine tells the user, a fake package engine (a shell script)
// and a reset of the process-wide worker values.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/automation/PackageConversions.h"
#include "engine/pipeline/CShellState.h"
#include "engine/pipeline/ProcessStatus.h"
#include "platform/ui/UiBridge.h"

namespace xlsxroad {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "vx-xlsx-road-XXXXXX").string();
        if (mkdtemp(pattern.data())) m_path = pattern;
    }
    ~TempDir() {
        std::error_code ec;
        if (!m_path.empty()) fs::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
};

inline void WriteFile(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

inline std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

template <class F>
bool Eventually(F cond, std::chrono::milliseconds limit = 20s) {
    auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (cond()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return cond();
}

// Conversions that copy the package to the target (the .xlsx result) or write a small
// text (the web archive). Each call is counted; a hook may run after each .xlsx one.
class FakeConversions : public IPackageConversions {
public:
    FakeConversions() { m_pPrevious = VxSetPackageConversions(this); }
    ~FakeConversions() override { VxSetPackageConversions(m_pPrevious); }

    int ConvertToWebArchive(const fs::path& source, const fs::path& target, std::wstring& strError) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_webSources.push_back(source);
        if (!m_webError.empty()) {
            strError = m_webError;
            return 0;
        }
        WriteFile(target, "MIME-Version: 1.0\r\n\r\n");
        return 1;
    }
    int ConvertToXlsx(const fs::path& source, const fs::path& target) override {
        int n = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_xlsxSources.push_back(source);
            m_xlsxTargets.push_back(target);
            n = static_cast<int>(m_xlsxSources.size());
        }
        std::error_code ec;
        const bool ok = fs::copy_file(source, target, fs::copy_options::overwrite_existing, ec);
        if (m_afterXlsx) m_afterXlsx(n);
        return ok ? 1 : 0;
    }

    std::vector<fs::path> WebSources() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_webSources;
    }
    std::vector<fs::path> XlsxSources() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_xlsxSources;
    }

    std::wstring m_webError;                  // set: every web archive fails with it
    std::function<void(int)> m_afterXlsx;     // runs after the n-th .xlsx conversion

private:
    std::mutex m_lock;
    IPackageConversions* m_pPrevious = nullptr;
    std::vector<fs::path> m_webSources, m_xlsxSources, m_xlsxTargets;
};

// Keeps every message the engine shows.
class MessageLog : public IVxMessageSink {
public:
    MessageLog() { m_pPrevious = VxSetMessageSink(this); }
    ~MessageLog() override { VxSetMessageSink(m_pPrevious); }
    VxAnswer Show(const std::wstring& text, const std::wstring&, VxButtons) override {
        std::lock_guard<std::mutex> guard(m_lock);
        m_texts.push_back(text);
        m_bBoxFlagSeen = m_bBoxFlagSeen || g_ProcessStatus.m_bErrorBoxShown.load();
        return VxAnswer::Ok;
    }
    std::vector<std::wstring> Texts() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_texts;
    }
    bool m_bBoxFlagSeen = false;

private:
    std::mutex m_lock;
    IVxMessageSink* m_pPrevious = nullptr;
    std::vector<std::wstring> m_texts;
};

// A package engine stand-in in a folder of its own: a shell script named like the real
// program that records its argument count, its argument and its TMPDIR next to itself,
// creates a work folder below TMPDIR and then runs body.
inline fs::path WriteFakeEngine(const fs::path& folder, const std::string& body) {
    const fs::path program = folder / "VexmoraForExcelU";
    WriteFile(program,
              "#!/bin/sh\n"
              "here=\"$(dirname \"$0\")\"\n"
              "printf '%s' \"$#\" > \"$here/argc.txt\"\n"
              "printf '%s' \"$1\" > \"$here/args.txt\"\n"
              // Whole or not at all: a test waits for this file and then reads it.
              "printf '%s' \"$TMPDIR\" > \"$here/tmpdir.txt.part\" && mv \"$here/tmpdir.txt.part\" \"$here/tmpdir.txt\"\n"
              "mkdir -p \"$TMPDIR/VexmoraForExcelU-run/TempDirCobalt\"\n" +
                  body + "\n");
    ::chmod(program.c_str(), 0755);
    return program;
}

// Puts every process-wide worker value back to its idle state.
inline void ResetWorkerState() {
    g_holdParse.Release();
    g_holdSave.Release();
    g_holdMFS.Release();
    g_bParseCancelRequested = false;
    g_bSaveCancelRequested = false;
    g_bMFSSkipAll = false;
    g_MFSFileSkip.End();
    g_eventParseFinished.Reset();
    g_eventSaveFinished.Reset();
    CShellState::SetSingleFileMode(true);
    CShellState::SetPreviewShown(true);
    CShellState::SetMultiSaveProgressView(nullptr);
    CShellState::SetProgramFolder({});
}

}  // namespace xlsxroad
