// The temporary file a writer fills beside its target before renaming it into place.
#pragma once

#include <filesystem>
#include <string>

// Creates a new partial file in the target's folder (exclusively, never through a link; named
// and tracked as VxInterruptCleanup::CreatePartial says) and returns its open descriptor, or -1
// with error set.
int CreateFileBeside(const std::filesystem::path& target, const char* ending, std::filesystem::path& created,
                     std::wstring* error);
// A path that leads to the file open as fd, whatever name it has or another hand gives its name
// ("/proc/self/fd/N"), for a library that opens its file by a path; empty when the system shows
// none that leads to that very file.
std::filesystem::path DescriptorPath(int fd);
