// The package engine's application object: reads the command line and runs the hidden dialog.
#pragma once

#include <string>

#include "package_engine/app/CParserEngineDlg.h"

class CParserEngineApp {
public:
    CParserEngineApp() = default;
    virtual ~CParserEngineApp() = default;

    // The name the program's messages carry as their caption.
    static const wchar_t* AppName() { return L"Parser Engine"; }

    // Splits the command line (everything the program was given, as one text) and runs the
    // repair. Returns the process exit code: 0 when both packages were left at their targets,
    // 1 when not, 2 for a command line without exactly three token-separated fields (nothing runs).
    int InitInstance(const std::string& commandLine);

    // The command line as one text: the arguments joined by single blanks (the starter hands the
    // whole parameter text over as one argument).
    static std::string JoinArguments(int argc, const char* const* argv);
};
