// The exception a dispatch-driver call raises when the automation server refuses it: the
// call's result code and, for what the server reports as an exception of its own, the
// description it gave.
#pragma once

#include <exception>
#include <string>

#include "platform/automation/ExcelServer.h"

class CDispatchException : public std::exception {
public:
    CDispatchException(VxHResult scode, std::wstring strDescription)
        : m_scode(scode), m_strDescription(std::move(strDescription))
    {
    }

    const char* what() const noexcept override { return "dispatch call failed"; }

    // The error message as a person reads it: the server's description, else the code.
    std::wstring GetErrorMessage() const;

    VxHResult m_scode;
    std::wstring m_strDescription;
};
