// Writes an OLE compound file (version 3, 512-byte sectors) holding named streams in the
// root storage. Every stream goes into regular sectors: streams shorter than the
// mini-stream cut-off (4,096 bytes) are padded with zero bytes up to it, as spreadsheet
// programs do with their "Workbook" stream, so no mini stream is ever needed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class CompoundFileWriter {
public:
    // Adds a stream to the root storage. Names are at most 31 UTF-16 units.
    // Returns false for a name that is empty, too long or already present.
    bool AddStream(const std::u16string& name, std::vector<uint8_t> data);
    // The same for a stream given as consecutive parts (written one after the other).
    bool AddStreamParts(const std::u16string& name, std::vector<std::vector<uint8_t>> parts);

    // A piece of a stream that is produced while the file is written: its size is known in
    // advance, and produce hands over exactly that many bytes through the function it is
    // given (false when it could not). Nothing of it is kept.
    using Emit = std::function<bool(const uint8_t*, size_t)>;
    struct ProducedPart {
        uint64_t size = 0;
        std::function<bool(const Emit&)> produce;
    };
    // A stream of bytes given now (head) followed by produced pieces. Write fails when a
    // piece hands over another number of bytes than it announced.
    bool AddProducedStream(const std::u16string& name, std::vector<uint8_t> head, std::vector<ProducedPart> pieces);

    // Builds the whole file image.
    std::vector<uint8_t> Build() const;

    // Hands the file image over piece by piece, in file order, without building it whole;
    // stops and returns false as soon as out does.
    bool Write(const std::function<bool(const uint8_t*, size_t)>& out) const;

private:
    struct Stream {
        std::u16string name;
        std::vector<std::vector<uint8_t>> parts;
        std::vector<ProducedPart> produced;  // after parts
        uint64_t Size() const;
    };
    std::vector<Stream> m_streams;
};
