// Text helpers of the package engine: file names are bytes (UTF-8 as a rule); messages are wide.
#pragma once

#include <filesystem>
#include <string>

#include "platform/text/VxUtf8.h"

// A path's bytes as wide text, for messages; bytes that are not UTF-8 become U+FFFD.
inline std::wstring EnginePathText(const std::filesystem::path& path) { return VxPathText(path); }
