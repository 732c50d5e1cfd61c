#include "engine/automation/PackageConversions.h"

#include <atomic>

namespace {

class CDefaultConversions : public IPackageConversions {
public:
    int ConvertToWebArchive(const std::filesystem::path&, const std::filesystem::path&, std::wstring&) override {
        return 0;
    }
    int ConvertToXlsx(const std::filesystem::path&, const std::filesystem::path&) override { return 0; }
};

CDefaultConversions g_defaultConversions;
std::atomic<IPackageConversions*> g_pConversions{nullptr};

}  // namespace

IPackageConversions& VxPackageConversions() {
    IPackageConversions* p = g_pConversions.load();
    return p != nullptr ? *p : g_defaultConversions;
}

IPackageConversions* VxSetPackageConversions(IPackageConversions* pConversions) {
    return g_pConversions.exchange(pConversions);
}
