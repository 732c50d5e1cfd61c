// Rebuilds the four parts that tie a salvaged workbook package together: the workbook part with
// one sheet per worksheet part found, its relationships, the package relationships and the
// content types. Every other part is left as salvaged.
#pragma once

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "package_engine/ooxml/CPackagePartsMender.h"

class CWorkbookPartsBuilder {
public:
    CWorkbookPartsBuilder() = default;
    virtual ~CWorkbookPartsBuilder() = default;

    // Makes the salvaged parts agree (see CPackagePartsMender), then writes the four parts into the
    // work folder. damagedParts names the parts whose data did not come through whole; nRoom the
    // bytes the folder may still grow by (mended copies included). Returns false when a part could
    // not be written whole (the package made from the folder would be broken): GetWriteFailure()
    // names it, or RoomBoundReached() says the four parts did not fit in the room.
    bool Rebuild(const std::filesystem::path& workFolder, const std::set<std::string>* damagedParts = nullptr,
                 uint64_t nRoom = UINT64_MAX);

    // Appends the numbered worksheet parts (sheet1.xml to sheet999.xml, matched without case) in
    // numeric order, with their spelling on disk.
    void CollectSheetParts(const std::filesystem::path& worksheetsFolder, std::vector<std::string>& sheets) const;
    // Appends the other files of the folder, ordered by name without case; a name that differs
    // from one already listed only in case is not added again.
    void AddOtherSheetParts(const std::filesystem::path& worksheetsFolder, std::vector<std::string>& sheets) const;

    // The sheet list built by the last Rebuild.
    const std::vector<std::string>& GetSheetParts() const { return m_arrSheets; }
    // What the consistency pass of the last Rebuild did.
    const CPackagePartsMender::CStats& GetMenderStats() const { return m_menderStats; }
    const CWriteFailure& GetWriteFailure() const { return m_writeFailure; }
    bool RoomBoundReached() const { return m_bRoomBoundReached || m_menderStats.m_bRoomBoundReached; }

private:
    std::filesystem::path m_workFolder;
    std::vector<std::string> m_arrSheets;
    CPackagePartsMender::CStats m_menderStats;
    CWriteFailure m_writeFailure;
    bool m_bRoomBoundReached = false;
};

// Removes the file at path (a read-only one too) so that it can be written anew; returns the path.
std::filesystem::path DeleteForRewrite(const std::filesystem::path& path);
// The text before the last separator when that separator is not the first character, else the
// whole path.
std::string FolderOfPath(const std::string& path);
// Text escaped for an XML attribute value.
std::string XmlEscapeAttribute(const std::string& text);
