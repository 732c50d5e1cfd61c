// The desktop's message boxes for VxMessageBox: shown modally on the GUI thread over the main
// window, captioned as asked; a worker's message waits for the GUI thread to show it.
#pragma once

#include "platform/ui/UiBridge.h"

class CWxMessageSink : public IVxMessageSink {
public:
    VxAnswer Show(const std::wstring& text, const std::wstring& caption, VxButtons buttons) override;
};
