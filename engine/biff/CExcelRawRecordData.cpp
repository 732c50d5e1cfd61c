#include "engine/biff/CExcelRawRecordData.h"

#include <algorithm>

#include "engine/biff/CByteBuffer.h"
#include "engine/biff/CExcelBoundSheetList.h"
#include "engine/biff/CExcelContinueRecordOffsetList.h"
#include "engine/biff/CExcelRecordGWBEXTERNSHEET.h"
#include "engine/biff/CExcelRecordGWBSUPBOOK.h"
#include "engine/biff/CExcelRecordPALETTE.h"
#include "engine/biff/CExcelRecordSTYLE.h"
#include "engine/biff/CExcelRecordWBFONT.h"
#include "engine/biff/CExcelRecordWBFORMAT.h"
#include "engine/biff/CExcelRecordWBXF.h"
#include "engine/biff/CExcelSSTData.h"
#include "engine/biff/CExcelSSTDataList.h"
#include "engine/biff/CExcelWorkBook.h"
#include "engine/biff/CExcelWorkSheet.h"
#include "engine/biff/CExcelWorkSheetList.h"
#include "engine/biff/CTList.h"
#include "engine/biff/CUnicode.h"
#include "engine/pipeline/CFileIO.h"
#include "engine/pipeline/CFileNameManager.h"
#include "engine/pipeline/ProcessStatus.h"

// The record's bytes stay in memory: nothing outside the process reads them, and a
// temporary file per record would cost a write, a read and a delete for every record.
CExcelRawRecordData::CExcelRawRecordData(const uint8_t* pBytes, uint32_t nCount)
{
    m_nNumber = ++g_nRawRecordFileNumber;
    m_path = CFileNameManager::GetRecordTempFileName(m_nNumber);
    if (pBytes != nullptr)
        m_bytes.assign(pBytes, pBytes + nCount);
    m_nSize = static_cast<uint32_t>(m_bytes.size());
}

CExcelRawRecordData::~CExcelRawRecordData() = default;

uint16_t CExcelRawRecordData::GetRecordType() const
{
    if (m_bytes.size() < 2)
        return 0;
    return static_cast<uint16_t>(m_bytes[0] | (m_bytes[1] << 8));
}

bool CExcelRawRecordData::Append(const CExcelRawRecordData& other)
{
    m_bytes.insert(m_bytes.end(), other.m_bytes.begin(), other.m_bytes.end());
    m_nSize = static_cast<uint32_t>(m_bytes.size());
    return true;
}

bool CExcelRawRecordData::Load()
{
    m_loaded = m_bytes;
    if (m_loaded.size() < 4) {
        Unload();
        return false;
    }
    return true;
}

void CExcelRawRecordData::Unload()
{
    std::vector<uint8_t>().swap(m_loaded);
}

bool CExcelRawRecordData::BuildBoundSheet(CExcelWorkSheetList& sheets, CExcelBoundSheetList* pBoundSheets)
{
    if (!Load())
        return false;
    const CByteBuffer body(Body(), BodyLength());
    CExcelBoundSheetEntry entry;
    entry.m_nPosition = body.GetU32(0);
    entry.m_nVisibility = body.GetU8(4);
    entry.m_nType = body.GetU8(5);
    // Name: 1-byte count at 6, option flags at 7, then (after the optional run count and
    // extended-data size) the characters, as far as the body holds them.
    entry.m_strName = body.GetString(6, 1);
    Unload();

    bool bBuilt = false;
    if (body.GetPayloadSize() != 0 && (entry.m_nType == 0 || entry.m_nType == 1)) {
        CExcelWorkSheet sheet;
        sheet.SetName(entry.m_strName);
        sheet.SetStreamStart(entry.m_nPosition);
        sheet.SetStreamEnd(0);
        sheets.AddCopy(&sheet);
        entry.m_nSheetIndex = static_cast<int32_t>(sheets.GetCount()) - 1;
        bBuilt = true;
    }
    if (pBoundSheets != nullptr)
        pBoundSheets->Add(entry);
    return bBuilt;
}

uint32_t CExcelRawRecordData::ReadSharedStrings(const std::vector<uint8_t>& file, CExcelSSTDataList& strings, uint32_t& nTotal,
                                                uint32_t nMost)
{
    const CByteBuffer f(file.data(), static_cast<uint32_t>(file.size()));
    const uint64_t nSize = file.size();
    nTotal = f.GetU32(4);
    const uint32_t nUnique = std::min(f.GetU32(8), nMost);
    uint32_t nDone = 0;
    uint64_t c = 12;
    while (nUnique != 0 && c < nSize && nDone < nUnique) {
        const uint32_t nChars = f.GetU16(static_cast<uint32_t>(c));
        const uint8_t nFlags = f.GetU8(static_cast<uint32_t>(c + 2));
        uint64_t q = c + 3;
        uint32_t nRuns = 0;
        uint32_t nExtended = 0;
        if (nFlags & 0x08) {
            nRuns = q + 2 <= nSize ? f.GetU16(static_cast<uint32_t>(q)) : 0;
            q += 2;
        }
        if (nFlags & 0x04) {
            nExtended = q + 4 <= nSize ? f.GetU32(static_cast<uint32_t>(q)) : 0;
            q += 4;
        }
        // Every string is 16-bit after the rewrite; a string cut by the end of the
        // record keeps the characters that are there.
        const uint64_t nCharBytes = 2ull * nChars;
        const uint64_t nAvailable = q < nSize ? std::min<uint64_t>(nCharBytes, nSize - q) & ~1ull : 0;
        const uint64_t nRunsStart = q + nCharBytes;
        CTList<CFormatingRuns> runs;
        for (uint32_t i = 0; i < nRuns && nRunsStart + 4ull * i + 4 <= nSize; ++i)
            runs.Add(new CFormatingRuns(file.data() + nRunsStart + 4ull * i));
        const uint64_t nEnd = nRunsStart + 4ull * nRuns;
        CExcelSSTData data(static_cast<uint32_t>(std::min<uint64_t>(nEnd, UINT32_MAX)), static_cast<uint32_t>(nAvailable),
                           nAvailable != 0 ? file.data() + q : nullptr, 1, static_cast<uint8_t>((nFlags & 0x04) ? 1 : 0),
                           static_cast<uint8_t>((nFlags & 0x08) ? 1 : 0), &runs);
        strings.Add(data);
        ++nDone;
        c = nEnd + nExtended;
    }
    return nDone;
}

bool CExcelRawRecordData::BuildSharedStrings(CExcelSSTDataList& strings, CExcelContinueRecordOffsetList* pOffsets,
                                             const std::vector<CUnicode::Anchor>* pAnchors,
                                             const std::vector<std::pair<uint64_t, uint64_t>>* pMoved,
                                             std::vector<uint32_t>* pMovedStrings)
{
    CUnicode normalizer;
    if (pAnchors != nullptr)
        normalizer.SetAnchors(*pAnchors);
    if (pMoved != nullptr)
        normalizer.SetMovedStretches(*pMoved);
    // A table without strings stays as it is.
    const bool bNormalized = m_bytes.size() >= 12 && (m_bytes[8] | m_bytes[9] | m_bytes[10] | m_bytes[11]) != 0;
    if (bNormalized) {
        m_bytes = normalizer.NormalizeSSTBytes(m_bytes, pOffsets);
        if (pMovedStrings != nullptr)
            pMovedStrings->insert(pMovedStrings->end(), normalizer.GetMovedStrings().begin(), normalizer.GetMovedStrings().end());
    }
    m_nSize = static_cast<uint32_t>(m_bytes.size());
    if (!Load())
        return false;
    uint32_t nTotal = 0;
    // Only the strings the rewrite found are strings: where damage ended the walk, the bytes
    // after them are not read as more. Those it found lost keep their places, marked lost.
    const std::vector<CUnicode::StringLayout>& found = normalizer.GetStrings();
    const uint32_t nBefore = strings.GetCount();
    ReadSharedStrings(m_loaded, strings, nTotal, bNormalized ? static_cast<uint32_t>(found.size()) : UINT32_MAX);
    for (uint32_t i = nBefore; bNormalized && i < strings.GetCount() && i - nBefore < found.size(); ++i)
        strings.GetAt(i)->m_bLost = found[i - nBefore].m_bLost;
    Unload();
    g_ProcessStatus.m_nTextCells += nTotal;
    return true;
}

bool CExcelRawRecordData::BuildExternSheet(CTList<CExcelRecordGWBEXTERNSHEET>& list)
{
    if (!Load())
        return false;
    list.Add(new CExcelRecordGWBEXTERNSHEET(Body(), BodyLength()));
    Unload();
    return true;
}

bool CExcelRawRecordData::BuildSupBook(CExcelData*, CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || !Load())
        return false;
    pWorkBook->GetSupBookList().Add(new CExcelRecordGWBSUPBOOK(Body(), BodyLength()));
    Unload();
    return true;
}

bool CExcelRawRecordData::BuildFont(CExcelData*, CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || !Load())
        return false;
    pWorkBook->GetFontList().Add(new CExcelRecordWBFONT(Body(), BodyLength()));
    Unload();
    return true;
}

bool CExcelRawRecordData::BuildXF(CExcelData*, CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || m_nSize != 4 + CExcelRecordWBXF::kBodyLength || !Load())
        return false;
    const bool bWhole = BodyLength() == CExcelRecordWBXF::kBodyLength;
    if (bWhole)
        pWorkBook->GetXFList().Add(new CExcelRecordWBXF(Body(), BodyLength()));
    Unload();
    return bWhole;
}

bool CExcelRawRecordData::BuildFormat(CExcelData*, CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || !Load())
        return false;
    pWorkBook->GetFormatList().Add(new CExcelRecordWBFORMAT(Body(), BodyLength()));
    Unload();
    return true;
}

bool CExcelRawRecordData::BuildStyle(CExcelData*, CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || !Load())
        return false;
    pWorkBook->GetStyleList().Add(new CExcelRecordSTYLE(Body(), BodyLength()));
    Unload();
    return true;
}

bool CExcelRawRecordData::BuildDateMode(CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || m_nSize != 4 + 2 || !Load())
        return false;
    const bool bWhole = BodyLength() == 2;
    if (bWhole)
        pWorkBook->SetDate1904((Body()[0] | (Body()[1] << 8)) == 1);
    Unload();
    return bWhole;
}

bool CExcelRawRecordData::BuildWindow1(CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || pWorkBook->GetActiveTab() >= 0 || m_nSize != 4 + 18 || !Load())
        return false;
    const bool bWhole = BodyLength() == 18;
    if (bWhole)
        pWorkBook->SetActiveTab(Body()[10] | (Body()[11] << 8));
    Unload();
    return bWhole;
}

bool CExcelRawRecordData::BuildPalette(CExcelData*, CExcelWorkBook* pWorkBook)
{
    if (pWorkBook == nullptr || !Load())
        return false;
    pWorkBook->GetPaletteList().Add(new CExcelRecordPALETTE(Body(), BodyLength()));
    Unload();
    return true;
}
