// The engine's only way to talk to a person: message boxes and progress bars.
// The GUI installs its own implementations; without one, messages go to standard
// error and progress goes nowhere.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

enum class VxButtons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class VxAnswer { Ok, Cancel, Yes, No, Retry };

class IVxMessageSink {
public:
    virtual ~IVxMessageSink() = default;
    virtual VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) = 0;
};

// Shows a message through the installed sink (thread-safe; one message at a time).
// The headless default writes "caption: text" to stderr and never blocks: it answers OK
// for OK and OK/Cancel boxes, Yes for Yes/No boxes and Cancel for Retry/Cancel boxes.
VxAnswer VxMessageBox(const std::wstring& text, const std::wstring& caption, VxButtons buttons = VxButtons::Ok);

// Installs a sink; nullptr restores the headless default. Returns the previous sink.
IVxMessageSink* VxSetMessageSink(IVxMessageSink* sink);

// The names a headless tool's messages may quote (its sources and folders): from then on the
// headless default writes each message on one line with these names escaped, and any other byte
// that is not UTF-8 as "\xNN" (see VxNamesInText), so that no name adds a line to standard error.
void VxSetMessageNames(const std::vector<std::filesystem::path>& names);

// A progress bar handed to a worker: a 32-bit range and a position.
class IVxProgressBar {
public:
    virtual ~IVxProgressBar() = default;
    virtual void SetRange32(int lower, int upper) = 0;
    virtual void SetPos(int position) = 0;
};
