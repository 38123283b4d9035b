// KMZ: the zip an earth browser saves, its doc.kml (else its first .kml) read as KML. The zip
// is read here: the central directory, one stored or deflated entry (zlib's inflate), its CRC;
// what it unpacks to is bounded like a route file.

#include <zlib.h>

#include <cstdint>

#include "marks_route/RouteReaders.h"

using namespace route_reader;

namespace {

constexpr uint32_t kEndOfDirectory = 0x06054b50;
constexpr uint32_t kDirectoryEntry = 0x02014b50;
constexpr uint32_t kLocalHeader = 0x04034b50;

// Reads little-endian values with no bounds check of their own; each caller checks the offsets
// first.
uint32_t Le16(const std::string& b, std::size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) |
           static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

uint32_t Le32(const std::string& b, std::size_t at) {
    return Le16(b, at) | Le16(b, at + 2) << 16;
}

// One central-directory record. The sizes and the local header offset are the record's 32-bit
// fields, and name holds the stored bytes as they are.
struct ZipEntry {
    std::string name;
    uint32_t method = 0;
    uint32_t flags = 0;
    uint32_t crc = 0;
    uint32_t packedSize = 0;
    uint32_t size = 0;
    uint32_t localOffset = 0;
};

// The last four characters, passed through AsciiLower, must equal ".kml"; a name shorter than four
// characters never matches.
bool IsKml(const std::string& name) {
    return name.size() >= 4 && AsciiLower(name.substr(name.size() - 4)) == ".kml";
}

// The entries of the central directory; the problem when there is none to be found.
bool ReadDirectory(const std::string& zip, std::vector<ZipEntry>& entries, std::string& problem) {
    // The end record: 22 bytes and a comment of at most 65535.
    if (zip.size() < 22) {
        problem = "архив обрывается";
        return false;
    }
    std::size_t end = std::string::npos;
    // The end record starts no earlier than 22 + 65535 bytes before the end. For a 100-byte file,
    // the search tries offsets 78 down to 0.
    const std::size_t lowest = zip.size() > 22 + 65535 ? zip.size() - 22 - 65535 : 0;
    for (std::size_t at = zip.size() - 22 + 1; at-- > lowest;) {
        if (Le32(zip, at) == kEndOfDirectory) {
            end = at;
            break;
        }
    }
    if (end == std::string::npos) {
        problem = "нет оглавления архива (он обрезан?)";
        return false;
    }
    // The end record gives the total entry count at offset 10, the directory size at 12 and the
    // directory start at 16.
    const uint32_t count = Le16(zip, end + 10);
    const uint32_t size = Le32(zip, end + 12);
    uint32_t at = Le32(zip, end + 16);
    // The sums are done in 64 bits, so an offset near the 32-bit limit cannot wrap around and pass
    // the check.
    if (static_cast<uint64_t>(at) + size > end) {
        problem = "оглавление архива указывает за его пределы";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Each record has 46 fixed bytes, followed by the name and then the extra field and
        // comment, whose lengths make up skip.
        if (static_cast<uint64_t>(at) + 46 > end || Le32(zip, at) != kDirectoryEntry) {
            problem = "оглавление архива повреждено";
            return false;
        }
        ZipEntry entry;
        entry.flags = Le16(zip, at + 8);
        entry.method = Le16(zip, at + 10);
        entry.crc = Le32(zip, at + 16);
        entry.packedSize = Le32(zip, at + 20);
        entry.size = Le32(zip, at + 24);
        const uint32_t nameLength = Le16(zip, at + 28);
        const uint32_t skip = Le16(zip, at + 30) + Le16(zip, at + 32);
        entry.localOffset = Le32(zip, at + 42);
        if (static_cast<uint64_t>(at) + 46 + nameLength + skip > end) {
            problem = "оглавление архива повреждено";
            return false;
        }
        entry.name = zip.substr(at + 46, nameLength);
        entries.push_back(std::move(entry));
        at += 46 + nameLength + skip;
    }
    return true;
}

// The entry's bytes, unpacked and checked; the problem when they cannot be had.
bool Unpack(const std::string& zip, const ZipEntry& entry, std::string& out,
            std::string& problem) {
    // Bit 0 of the flags marks an encrypted entry.
    if ((entry.flags & 1) != 0) {
        problem = "файл " + Quoted(entry.name) + " в архиве зашифрован";
        return false;
    }
    // The declared size is checked before anything is unpacked. The inflate buffer and the final
    // size comparison then hold the data to that size.
    if (entry.size > kMaxRouteFileBytes) {
        problem = "файл " + Quoted(entry.name) + " в архиве больше " +
                  std::to_string(kMaxRouteFileBytes >> 20) + " МБ";
        return false;
    }
    const uint64_t local = entry.localOffset;
    if (local + 30 > zip.size() || Le32(zip, local) != kLocalHeader) {
        problem = "архив повреждён: нет заголовка файла " + Quoted(entry.name);
        return false;
    }
    // The data starts after the 30-byte local header plus the name and extra lengths stored in
    // that header. These lengths are read from the local header because they may differ from the
    // central record's.
    const uint64_t data = local + 30 + Le16(zip, local + 26) + Le16(zip, local + 28);
    if (data + entry.packedSize > zip.size()) {
        problem = "архив обрывается внутри файла " + Quoted(entry.name);
        return false;
    }
    const auto* packed = reinterpret_cast<const Bytef*>(zip.data() + data);
    if (entry.method == 0) {
        // A stored entry is copied as is, so the size check below requires packedSize to equal the
        // declared size.
        out.assign(zip, data, entry.packedSize);
    } else if (entry.method == 8) {
        // Inflated into a buffer of the declared size and one byte more: more is refused.
        out.assign(static_cast<std::size_t>(entry.size) + 1, '\0');
        z_stream stream{};
        // Negative window bits make zlib read raw deflate data with no zlib header, which is the
        // form a zip entry holds.
        if (inflateInit2(&stream, -MAX_WBITS) != Z_OK) {
            problem = "не удалось распаковать архив";
            return false;
        }
        stream.next_in = const_cast<Bytef*>(packed);
        stream.avail_in = entry.packedSize;
        stream.next_out = reinterpret_cast<Bytef*>(out.data());
        stream.avail_out = static_cast<uInt>(out.size());
        // Example: for a declared size of 1000 the buffer holds 1001 bytes. A longer stream fills
        // it without reaching Z_STREAM_END, and a stream of exactly 1001 bytes fails the produced
        // check.
        const int result = inflate(&stream, Z_FINISH);
        const uLong produced = stream.total_out;
        inflateEnd(&stream);
        if (result != Z_STREAM_END || produced != entry.size) {
            problem = "файл " + Quoted(entry.name) + " в архиве повреждён";
            return false;
        }
        out.resize(produced);
    } else {
        problem = "файл " + Quoted(entry.name) + " сжат неизвестным способом (" +
                  std::to_string(entry.method) + ")";
        return false;
    }
    // For both methods, the unpacked length must equal the declared size and the CRC-32 must match
    // the directory's.
    if (out.size() != entry.size ||
        crc32(0L, reinterpret_cast<const Bytef*>(out.data()), static_cast<uInt>(out.size())) !=
            entry.crc) {
        problem = "файл " + Quoted(entry.name) + " в архиве повреждён (контрольная сумма)";
        return false;
    }
    return true;
}

}  // namespace

namespace route_reader {

Draft ReadKmzRoute(const std::string& bytes, const RouteOptions& options) {
    Draft draft;
    draft.format = "KMZ";
    std::vector<ZipEntry> entries;
    std::string problem;
    if (!ReadDirectory(bytes, entries, problem)) {
        draft.refusal = "Архив KMZ не прочитан: " + problem + ".";
        return draft;
    }
    // doc.kml at the top, else the first KML at the top, else the first anywhere.
    const ZipEntry* chosen = nullptr;
    // This is an exact, case-sensitive match on the name "doc.kml" at the top level of the
    // archive.
    for (const ZipEntry& entry : entries) {
        if (entry.name == "doc.kml") {
            chosen = &entry;
            break;
        }
    }
    // Pass 0 accepts only a .kml name without '/', meaning at the top level; pass 1 accepts the
    // first .kml anywhere.
    for (int pass = 0; pass < 2 && chosen == nullptr; ++pass) {
        for (const ZipEntry& entry : entries) {
            if (IsKml(entry.name) && (pass == 1 || entry.name.find('/') == std::string::npos)) {
                chosen = &entry;
                break;
            }
        }
    }
    if (chosen == nullptr) {
        draft.refusal = "В архиве KMZ нет файла KML.";
        return draft;
    }
    std::string kml;
    if (!Unpack(bytes, *chosen, kml, problem)) {
        draft.refusal = "Архив KMZ не прочитан: " + problem + ".";
        return draft;
    }
    // The unpacked text goes through the same XML reader as a plain file. The format is then
    // overwritten, so the draft reports KMZ, on refusals too.
    Draft inner = ReadXmlRoute(std::move(kml), options);
    inner.format = "KMZ";
    return inner;
}

}  // namespace route_reader
