/*
 * VxPackageConversions serves the replacement a test has installed, or, when none is set, a
 * file-static default that installs the workbook file writer and reader where missing and then
 * runs a fresh CFileFormatConverter. The atomic pointer lets the swap and the read happen without
 * a lock.
 */
#include "engine/automation/PackageConversions.h"

#include <atomic>

#include "engine/automation/CFileFormatConverter.h"
#include "engine/automation/WorkbookFileSetup.h"

namespace {

class CDefaultConversions : public IPackageConversions {
public:
    int ConvertToWebArchive(const std::filesystem::path& source, const std::filesystem::path& target,
                            std::wstring& strError) override {
        EnsureWorkbookFileHandlers();
        // A new converter per call, so no state carries from one conversion to the next.
        return CFileFormatConverter().ConvertToWebArchive(source, target, strError);
    }
    int ConvertToXlsx(const std::filesystem::path& source, const std::filesystem::path& target) override {
        EnsureWorkbookFileHandlers();
        return CFileFormatConverter().ConvertToXlsx(source, target);
    }
};

CDefaultConversions g_defaultConversions;
std::atomic<IPackageConversions*> g_pConversions{nullptr};

}  // namespace

IPackageConversions& VxPackageConversions() {
    IPackageConversions* p = g_pConversions.load();
    return p != nullptr ? *p : g_defaultConversions;
}

IPackageConversions* VxSetPackageConversions(IPackageConversions* pConversions) {
    // The swap and the return of the previous pointer happen as one atomic step.
    return g_pConversions.exchange(pConversions);
}
