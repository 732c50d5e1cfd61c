// Which BIFF8 records may stand in a workbook stream: the kinds the reader knows, with the
// body lengths each can have. The compound-file reader, the CR put-back and the record walks
// of the workbook parser judge bytes by these.
#pragma once

#include <cstdint>

// The longest body of a BIFF8 record.
constexpr std::uint32_t kVxMaxBiffRecordBody = 8224;

// True when a record of this id and body length can stand in a BIFF8 workbook stream: a
// kind the reader knows, with a body length that kind can have.
bool VxIsPlausibleBiffRecord(std::uint16_t id, std::uint32_t length);

// True when a record header may stand in a BIFF8 workbook stream: a plausible record, or one
// of a kind the reader does not know (writers add their own) with an id in the range BIFF8
// uses and a length a record can have.
bool VxMayBeBiffRecord(std::uint16_t id, std::uint32_t length);

// True for the cell, row, format and substream records, whose kinds fix their lengths, with
// that length.
bool VxIsFixedLengthBiffRecord(std::uint16_t id, std::uint16_t length);

// True when the reader knows records of this id (whatever their length).
bool VxIsKnownBiffKind(std::uint16_t id);
