// Recording fakes of the shell's interfaces for tests without a display.
#pragma once

#include <deque>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/ui/UiBridge.h"
#include "shell/IMainFrameActions.h"
#include "shell/IPageView.h"
#include "shell/ShellServices.h"

// A page that records what the switcher did to it; it may claim commands.
class FakePage : public IPageView {
public:
    // The log pointer may be null, and then Log records nothing; each entry is a verb followed by
    // the page index, so showing page 3 logs "show 3".
    explicit FakePage(int index, std::vector<std::string>* log = nullptr) : m_index(index), m_log(log) {}
    // ShowPage is the only call that changes m_bVisible, so a test can read which page the
    // switcher left visible.
    void ShowPage(bool bShow) override {
        m_bVisible = bShow;
        Log(bShow ? "show " : "hide ");
    }
    void OnPageShown() override { Log("shown "); }
    void OnPageHidden() override { Log("hidden "); }
    // HasCommand scans m_commands in a line and claims only the ids a test put there; an empty
    // list claims nothing, so commands fall through to the next target.
    bool HasCommand(int id) const override {
        for (int c : m_commands)
            if (c == id) return true;
        return false;
    }
    // OnCommand only records the id, in the order of the calls, and runs nothing.
    void OnCommand(int id) override { m_executed.push_back(id); }

    int m_index;
    // Pages start visible until the switcher hides them.
    bool m_bVisible = true;
    std::vector<int> m_commands;
    std::vector<int> m_executed;

private:
    void Log(const char* what) {
        if (m_log) m_log->push_back(what + std::to_string(m_index));
    }
    std::vector<std::string>* m_log;
};

// Every page it creates writes to the same m_log, so one log shows the order of show and hide
// calls across pages, while m_order keeps the order pages were created in; the index must lie in
// 0..16, and creating an index again replaces and destroys the earlier page.
class FakePageFactory : public IPageFactory {
public:
    IPageView* CreatePage(int index) override {
        m_order.push_back(index);
        m_pages[index] = std::make_unique<FakePage>(index, &m_log);
        return m_pages[index].get();
    }
    // Page dereferences the slot, so the page must have been created first.
    FakePage& Page(int index) { return *m_pages[index]; }
    std::vector<int> m_order;
    std::vector<std::string> m_log;
    std::unique_ptr<FakePage> m_pages[17];
};

// Answers message boxes from a script and keeps what was shown.
class ScriptedMessages : public IVxMessageSink {
public:
    // The constructor installs this object as the message sink and keeps the one it replaced, and
    // the destructor puts that one back, so nested instances unwind in reverse order.
    ScriptedMessages() { m_previous = VxSetMessageSink(this); }
    ~ScriptedMessages() override { VxSetMessageSink(m_previous); }
    // Show records the text and caption, then answers from the front of m_answers; once the script
    // runs out every box is answered Ok.
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override {
        m_shown.push_back(text);
        m_captions.push_back(caption);
        if (m_answers.empty()) return VxAnswer::Ok;
        VxAnswer answer = m_answers.front();
        m_answers.pop_front();
        return answer;
    }
    std::deque<VxAnswer> m_answers;
    std::vector<std::wstring> m_shown;
    std::vector<std::wstring> m_captions;

private:
    IVxMessageSink* m_previous = nullptr;
};

// Pickers that hand out prepared choices (empty choice = Cancel).
class ScriptedDialogs : public IFileDialogs {
public:
    // Installs itself as the file dialogs and restores the earlier ones on destruction, as
    // ScriptedMessages does for message boxes.
    ScriptedDialogs() { m_previous = VxSetFileDialogs(this); }
    ~ScriptedDialogs() override { VxSetFileDialogs(m_previous); }
    // The first prepared file is handed out without being removed, so repeated calls return the
    // same file; an empty list acts as Cancel.
    bool ChooseFile(const std::wstring& title, std::filesystem::path& chosen) override {
        m_titles.push_back(title);
        if (m_files.empty()) return false;
        chosen = m_files.front();
        return true;
    }
    // The whole prepared list is handed out at once, and an empty list returns false as a Cancel.
    bool ChooseFiles(const std::wstring& title, std::vector<std::filesystem::path>& chosen) override {
        m_titles.push_back(title);
        chosen = m_files;
        return !m_files.empty();
    }
    // The start folder is ignored; the choice comes from m_files as in ChooseFile.
    bool ChooseFolder(const std::wstring& title, const std::filesystem::path&, std::filesystem::path& chosen) override {
        m_titles.push_back(title);
        if (m_files.empty()) return false;
        chosen = m_files.front();
        return true;
    }
    std::vector<std::filesystem::path> m_files;
    std::vector<std::wstring> m_titles;

private:
    IFileDialogs* m_previous = nullptr;
};

// Each action appends one fixed string, so a test compares the log with the exact sequence of
// frame actions.
class RecordingFrameActions : public IMainFrameActions {
public:
    void OpenHelp() override { m_log.push_back("help"); }
    void RunOptionsDialog() override { m_log.push_back("options"); }
    void ShowPreviewSheet() override { m_log.push_back("preview sheet"); }
    void StartPageMode(bool bSingle) override { m_log.push_back(bSingle ? "start single" : "start multi"); }
    void ApplyTheme() override { m_log.push_back("theme"); }
    void CloseWindow() override { m_log.push_back("close"); }
    std::vector<std::string> m_log;
};
