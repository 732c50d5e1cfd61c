/*
 * Answers whether a named process runs by creating a CProcessManager for each query.
 */
#include "engine/pipeline/CProcessManager.h"
#include "shell/IProcessProbe.h"

namespace {

class CSystemProcessProbe : public IProcessProbe {
public:
    bool IsProcessRunning(const std::wstring& name) override { return CProcessManager().IsProcessRunning(name); }
};

}  // namespace

IProcessProbe& VxSystemProcessProbe() {
    // Built on the first call and shared by every caller after that.
    static CSystemProcessProbe probe;
    return probe;
}
