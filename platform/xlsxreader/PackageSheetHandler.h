// Reads a worksheet part of a package into a sheet of the model: rows, columns, merges and
// cells with their values, formulas (shared and array ones too) and formats. After a fault in
// the part's text (the repair loads go on at the next row or cell), a row or cell whose place
// the damage took is left out, and no cell replaces one read before it at the same place.
#pragma once

#include "platform/xlsxreader/XmlPartParser.h"

#include <memory>
#include <string_view>
#include <vector>

class VxXlSheet;

namespace vxpackage {

struct PackageReadContext;

class PackageSheetHandler final : public XmlPartHandler {
public:
    PackageSheetHandler(PackageReadContext& ctx, VxXlSheet& sheet);
    ~PackageSheetHandler() override;

    void OnStart(std::string_view name, const std::vector<Attribute>& a) override;
    void OnEnd(std::string_view name) override;
    bool WantsText() const override;
    void OnText(std::string_view text) override;
    void OnBreak() override;
    void OnSkipped(std::string_view skipped) override;
    // Once the part is read: gives every cell of each array formula's range the anchor's formula.
    void Finish();

private:
    class Reader;
    std::unique_ptr<Reader> m_reader;
};

}  // namespace vxpackage
