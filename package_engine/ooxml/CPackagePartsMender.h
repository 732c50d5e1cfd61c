// Makes the parts of a salvaged package agree with each other before the workbook parts are
// rebuilt: damaged and broken parts go, relationships to parts that are gone go (and parts that
// cannot stand without them), worksheets and the shared strings are mended where damage lies and
// read on after it, and shared strings and styles that the worksheets name but that were lost are
// supplied as empty ones. A worksheet or a string table is mended only where the mended text keeps
// every cell (string) that a tolerant reader takes from the part as found; otherwise it is kept as
// found, so that the rebuilt package never holds less than the salvaged one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "package_engine/salvage/CFileHandle.h"

class CXmlPartMender;
enum class EXmlPartKind;

class CPackagePartsMender {
public:
    struct CStats {
        uint64_t m_nPartsRemoved = 0;
        uint64_t m_nSheetsMended = 0;
        uint64_t m_nSheetsLost = 0;
        uint64_t m_nRelationshipsDropped = 0;
        uint64_t m_nStringsSupplied = 0;
        bool m_bStylesSupplied = false;
        bool m_bSharedStringsMended = false;
        bool m_bRoomBoundReached = false; // a part could not be mended or written within the room
        uint64_t m_nPartsAsFound = 0;     // damaged worksheets and string tables kept as found
    };

    // damagedParts: names (relative to the work folder, "/" separators) of parts whose data did not
    // come through whole (short, or a CRC-32 mismatch). nRoom: the bytes the work folder may still
    // grow by, the copies made while mending included.
    CPackagePartsMender(const std::filesystem::path& workFolder, const std::set<std::string>& damagedParts,
                        uint64_t nRoom = UINT64_MAX);
    virtual ~CPackagePartsMender() = default;

    // xl: the workbook folder as spelled on disk; worksheets: its worksheets folder as spelled.
    // Returns false when a mended part could not be written.
    bool Mend(const std::string& xl, const std::string& worksheets);

    // The worksheet files (names within the worksheets folder) that stand after mending.
    const std::set<std::string>& GetUsableSheets() const { return m_usableSheets; }
    const CStats& GetStats() const { return m_stats; }
    // The first part that could not be written, when one could not.
    const CWriteFailure& GetWriteFailure() const { return m_writeFailure; }
    // What is left of the room given to the constructor.
    uint64_t RoomLeft() const { return m_nRoom; }

    // A relationship target resolved against its source part: a path relative to the package root,
    // or empty when it leaves the package.
    static std::string ResolveTarget(const std::string& sourcePart, const std::string& target);

private:
    struct CRelationship {
        std::string m_strId, m_strType, m_strTarget, m_strMode;
    };

    void ListParts();
    bool Exists(const std::string& part) const;
    void RemovePart(const std::string& part);
    void RemovePartWithSource(const std::string& part);
    static std::string RelsOf(const std::string& part);
    static std::string SourceOfRels(const std::string& rels);
    bool IsWorksheet(const std::string& part) const;
    static bool ReadRelationships(const std::filesystem::path& path, std::vector<CRelationship>& rels);
    bool WriteRelationships(const std::string& part, const std::vector<CRelationship>& rels);
    bool WriteText(const std::string& part, const std::string& text);
    // Mends a part in its own file. False when it could not: a write failure is recorded; a part
    // that does not fit in the room is not changed and m_bRoomBoundReached is set (the caller lets
    // it go).
    bool MendPart(const CXmlPartMender& mender, const std::string& part);
    enum class EMendResult { Mended, AsFound, Lost };
    // Mends a worksheet or the shared strings in its own file when the mended text yields at least
    // what a tolerant reader takes from the part as found (CPartYield); otherwise, or when it does
    // not fit in the room, the part stays as found. Lost: it yields nothing either way, or a write
    // failed (recorded). nTableStrings: the strings a worksheet's string cells can name;
    // *pFoundStrings: the strings a tolerant reader finds in the part as found.
    EMendResult MendOrKeep(const CXmlPartMender& mender, const std::string& part, EXmlPartKind kind,
                           uint64_t nTableStrings, uint64_t* pFoundStrings);
    // Takes what replacing nOld bytes by nNew costs from the room; false when it does not fit.
    bool TakeRoom(uint64_t nOld, uint64_t nNew);

    std::filesystem::path m_workFolder;
    std::set<std::string> m_damaged;
    std::set<std::string> m_parts;                  // every file, relative, "/" separators
    std::map<std::string, std::string> m_folded;    // case-folded name -> name
    std::string m_strWorksheets;                    // the worksheets folder, relative
    std::set<std::string> m_usableSheets;
    std::set<std::string> m_rebuilt;                // the four parts written anew afterwards
    CStats m_stats;
    uint64_t m_nRoom = UINT64_MAX;
    CWriteFailure m_writeFailure;
};
