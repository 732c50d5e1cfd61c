// Feeds arbitrary bytes to the web archive reader.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/webarchive/MhtmlReader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MhtmlArchive archive;
    ParseMhtml(std::string_view(reinterpret_cast<const char*>(data), size), archive);
    return 0;
}
