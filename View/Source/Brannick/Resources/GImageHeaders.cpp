#include "Resources/GImageHeaders.h"

#include "Resources/GFreeImageSupport.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstring>
#include <limits>
#include <optional>
#include <string_view>

namespace kbe::decoding {

namespace {

using freeimage::BitmapPtr;
using freeimage::MemoryPtr;

// The fewest bytes of a file whose parts contradict each other: no file holds that many.
constexpr std::uint64_t c_unsatisfiable = std::numeric_limits<std::uint64_t>::max();

std::uint32_t Little16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
}

std::uint32_t Little32(const std::uint8_t* p)
{
    return Little16(p) | Little16(p + 2) << 16;
}

std::uint64_t Little64(const std::uint8_t* p)
{
    return Little32(p) | std::uint64_t(Little32(p + 4)) << 32;
}

std::uint32_t Big16(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]);
}

std::uint32_t Big32(const std::uint8_t* p)
{
    return Big16(p) << 16 | Big16(p + 2);
}

std::uint64_t Big64(const std::uint8_t* p)
{
    return std::uint64_t(Big32(p)) << 32 | Big32(p + 4);
}

/// Whether the bytes [at, at + count) lie inside a block of `size` bytes.
bool Fits(std::uint64_t size, std::uint64_t at, std::uint64_t count)
{
    return at <= size && count <= size - at;
}

/// The integers of a TIFF block in the byte order its first two bytes name: "II" for
/// little-endian, "MM" for big-endian.
class CTiffIntegers
{
public:
    /// Nothing for a block that does not start with a byte order.
    static std::optional<CTiffIntegers> Of(const std::uint8_t* data, std::uint64_t size)
    {
        if (size < 2 || (std::memcmp(data, "II", 2) != 0 && std::memcmp(data, "MM", 2) != 0))
            return std::nullopt;
        return CTiffIntegers(data, data[0] == 'I');
    }
    std::uint32_t U16(std::uint64_t at) const { return m_little ? Little16(m_data + at) : Big16(m_data + at); }
    std::uint32_t U32(std::uint64_t at) const { return m_little ? Little32(m_data + at) : Big32(m_data + at); }
    std::uint64_t U64(std::uint64_t at) const { return m_little ? Little64(m_data + at) : Big64(m_data + at); }

private:
    CTiffIntegers(const std::uint8_t* data, bool little) : m_data(data), m_little(little) { }

    const std::uint8_t* m_data;
    bool m_little;
};

std::uint64_t Multiply(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? c_unsatisfiable : product;
}

std::uint64_t Add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? c_unsatisfiable : sum;
}

// ---- Formats whose header FreeImage reads only together with the pixels ---------------------

bool ClaimOfGIF(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    // The logical screen, then the first picture's own size, which FreeImage allocates.
    if (size < 13)
        return false;
    claim.width = Little16(data + 6);
    claim.height = Little16(data + 8);
    claim.bitsPerPixel = 8;
    std::size_t at = 13;
    if (data[10] & 0x80)
        at += 3u << ((data[10] & 7) + 1);
    while (at < size) {
        if (data[at] == 0x2C) {
            if (at + 9 > size)
                return false;
            claim.width = std::max<std::uint64_t>(claim.width, Little16(data + at + 5));
            claim.height = std::max<std::uint64_t>(claim.height, Little16(data + at + 7));
            return true;
        }
        if (data[at] != 0x21 || at + 2 > size)
            return false;
        // An extension: its label, then sub-blocks up to an empty one.
        at += 2;
        while (at < size && data[at] != 0)
            at += std::size_t(data[at]) + 1;
        ++at;
    }
    return false;
}

bool ClaimOfSGI(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 12)
        return false;
    const std::uint64_t channels = std::max<std::uint32_t>(Big16(data + 10), 1);
    claim.width = Big16(data + 6);
    claim.height = Big16(data + 8);
    claim.bitsPerPixel = std::uint64_t(data[2] == 1 ? 8 : 8 * data[3]) * channels;
    // Verbatim pixels follow the 512-byte header, every channel a plane of its own.
    constexpr std::uint64_t HEADER = 512;
    if (data[2] == 0)
        claim.fewestBytes = Add(HEADER, Multiply(claim.width * claim.height * channels, data[3]));
    return true;
}

// WBMP sizes are multi-byte integers: seven bits a byte, the top bit set on all but the last.
bool ReadMultiByte(const std::uint8_t* data, std::size_t size, std::size_t& at, std::uint64_t& value)
{
    value = 0;
    for (int bytes = 0; at < size && bytes < 5; ++bytes) {
        const std::uint8_t b = data[at++];
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80))
            return true;
    }
    return false;
}

bool ClaimOfWBMP(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    std::size_t at = 0;
    std::uint64_t type = 0, fixed = 0;
    claim.bitsPerPixel = 1;
    if (!ReadMultiByte(data, size, at, type) || !ReadMultiByte(data, size, at, fixed) ||
        !ReadMultiByte(data, size, at, claim.width) || !ReadMultiByte(data, size, at, claim.height))
        return false;
    // Raw rows of one bit a pixel, each rounded up to a byte.
    claim.fewestBytes = Add(at, Multiply((claim.width + 7) / 8, claim.height));
    return true;
}

// A portable anymap header (P1 to P6) is read here: FreeImage's reader takes its decimal
// numbers without an overflow check, so a width of many digits wraps and the pixels are
// written past the picture. Numbers beyond the int range, or a header cut short, are refused.
bool ReadPNMNumber(const std::uint8_t* data, std::size_t size, std::size_t& at, std::uint64_t& value)
{
    while (at < size && (std::isspace(data[at]) || data[at] == '#')) {
        if (data[at] == '#')
            while (at < size && data[at] != '\n' && data[at] != '\r')
                ++at;
        else
            ++at;
    }
    const std::size_t start = at;
    value = 0;
    for (; at < size && std::isdigit(data[at]); ++at) {
        value = value * 10 + std::uint64_t(data[at] - '0');
        if (value > std::uint64_t(INT_MAX))
            return false;
    }
    return at > start;
}

bool ClaimOfPNM(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 2 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
        return false;
    const int kind = data[1] - '0';
    std::size_t at = 2;
    std::uint64_t maximum = 1;
    if (!ReadPNMNumber(data, size, at, claim.width) || !ReadPNMNumber(data, size, at, claim.height))
        return false;
    const bool bitmap = kind == 1 || kind == 4;
    if (!bitmap && (!ReadPNMNumber(data, size, at, maximum) || maximum == 0 || maximum > 65535))
        return false;
    const std::uint64_t channels = kind == 3 || kind == 6 ? 3 : 1;
    claim.bitsPerPixel = bitmap ? 1 : channels * (maximum > 255 ? 16 : 8);
    const std::uint64_t samples = Multiply(claim.width * claim.height, channels);
    if (kind >= 4) {
        // Raw samples after one blank: bitmap rows rounded up to a byte, wide samples in two.
        const std::uint64_t raster =
            bitmap ? Multiply((claim.width + 7) / 8, claim.height) : Multiply(samples, maximum > 255 ? 2 : 1);
        claim.fewestBytes = Add(at + 1, raster);
    } else {
        // Plain numbers: a digit at least for every sample, and a blank between two of them
        // (bitmaps may run their digits together).
        claim.fewestBytes = Add(at, bitmap ? samples : Add(samples, samples - 1));
    }
    return true;
}

// A Targa header is read here, before FreeImage's header reader, which sizes a buffer by the
// file's footer area even when the file is shorter than header and footer together.
bool ClaimOfTGA(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 18)
        return false;
    claim.width = Little16(data + 12);
    claim.height = Little16(data + 14);
    claim.bitsPerPixel = data[16];
    return true;
}

// FreeImage takes each icon's byte count from the directory and allocates it before reading,
// its header reader too: every icon listed must lie within the file.
bool IconDirectoryFits(const std::uint8_t* data, std::size_t size)
{
    if (size < 6)
        return false;
    const std::size_t count = Little16(data + 4);
    if (6 + 16 * count > size)
        return false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data + 6 + 16 * i;
        if (!Fits(size, Little32(entry + 12), Little32(entry + 8)))
            return false;
    }
    return true;
}

// ---- XPM ----------------------------------------------------------------------------------------
// C source text: quoted strings, the first the values (width, height, colour count, characters
// a pixel), then one string a colour, then one string a row of pixels. FreeImage copies a word
// of a colour string into a buffer of its own that a word of some 230 characters overruns (no
// colour name comes near that), and loses memory on files whose strings end early: the strings
// are walked here, and must all be there, without a zero byte.

constexpr std::size_t c_maxXpmColourWord = 128;

/// The next quoted string from `at`, which moves past its closing quote.
std::optional<std::string_view> NextQuoted(const std::uint8_t* data, std::size_t size, std::size_t& at)
{
    const auto* text = reinterpret_cast<const char*>(data);
    const std::string_view all(text, size);
    const std::size_t open = all.find('"', at);
    const std::size_t close = open == std::string_view::npos ? open : all.find('"', open + 1);
    if (close == std::string_view::npos)
        return std::nullopt;
    at = close + 1;
    const std::string_view quoted = all.substr(open + 1, close - open - 1);
    if (quoted.find('\0') != std::string_view::npos)
        return std::nullopt;
    return quoted;
}

bool ClaimOfXPM(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    std::size_t at = 0;
    const std::optional<std::string_view> values = NextQuoted(data, size, at);
    std::uint64_t numbers[4] = {};
    std::size_t read = 0;
    for (std::size_t i = 0; values && i < values->size() && read < 4;) {
        while (i < values->size() && std::isspace(std::uint8_t((*values)[i])))
            ++i;
        const std::size_t start = i;
        for (; i < values->size() && std::isdigit(std::uint8_t((*values)[i])) && numbers[read] <= INT_MAX; ++i)
            numbers[read] = numbers[read] * 10 + std::uint64_t((*values)[i] - '0');
        if (i == start || numbers[read] > INT_MAX)
            return false;
        ++read;
    }
    const auto [width, height, colours, characters] = numbers;
    if (read < 4 || colours == 0 || characters == 0)
        return false;
    for (std::uint64_t colour = 0; colour < colours; ++colour) {
        const std::optional<std::string_view> line = NextQuoted(data, size, at);
        if (!line || line->size() < characters)
            return false;
        std::size_t word = 0;
        for (const char c : line->substr(characters)) {
            word = std::isspace(std::uint8_t(c)) ? 0 : word + 1;
            if (word > c_maxXpmColourWord)
                return false;
        }
    }
    // Each row holds the characters of every pixel; their count bounds the rows walked.
    const std::uint64_t rowLength = Multiply(width, characters);
    if (Multiply(rowLength, height) > size - at)
        return false;
    for (std::uint64_t row = 0; row < height; ++row) {
        const std::optional<std::string_view> line = NextQuoted(data, size, at);
        if (!line || line->size() != rowLength)
            return false;
    }
    claim.width = width;
    claim.height = height;
    claim.bitsPerPixel = 24;
    return true;
}

// ---- OpenEXR ----------------------------------------------------------------------------------
// The magic, a version word with flags, attributes (name, type name, size, value) up to an
// empty name, then a table of one offset per chunk of pixels. FreeImage's reader hands the
// attribute list to a decoder that reads past the end of the bytes without noticing, and that
// allocates what an attribute's size claims: the list is walked here first.

constexpr std::uint32_t EXR_MAGIC = 20000630;
constexpr std::uint32_t EXR_TILED = 0x200, EXR_LONG_NAMES = 0x400, EXR_DEEP = 0x800, EXR_MULTIPART = 0x1000;
// Real files hold a few tens of attributes and a few channels.
constexpr std::size_t c_maxExrAttributes = 1024;
constexpr std::size_t c_maxExrChannels = 1024;

/// A null-terminated name of at most maxLength bytes from `at`, which moves past its end.
std::optional<std::string_view> ReadExrName(const std::uint8_t* data, std::size_t size, std::size_t& at,
                                            std::size_t maxLength)
{
    const std::size_t end = std::min(size, at + maxLength + 1);
    const auto* zero = static_cast<const std::uint8_t*>(std::memchr(data + at, 0, end - std::min(end, at)));
    if (!zero)
        return std::nullopt;
    const std::string_view name(reinterpret_cast<const char*>(data + at), std::size_t(zero - (data + at)));
    at += name.size() + 1;
    return name;
}

/// The channel list: names, each with its pixel type (0 to 2) and sampling, up to an empty
/// name. Its channel count, or nothing when it does not parse.
std::optional<std::size_t> ExrChannelCount(const std::uint8_t* value, std::size_t length, std::size_t maxName)
{
    std::size_t at = 0;
    for (std::size_t channels = 0; channels <= c_maxExrChannels; ++channels) {
        if (at >= length)
            return std::nullopt;
        if (value[at] == 0)
            return channels == 0 ? std::nullopt : std::optional<std::size_t>(channels);
        if (!ReadExrName(value, length, at, maxName) || !Fits(length, at, 16))
            return std::nullopt;
        const std::uint32_t type = Little32(value + at);
        const auto xSampling = std::int32_t(Little32(value + at + 8)),
                   ySampling = std::int32_t(Little32(value + at + 12));
        if (type > 2 || xSampling < 1 || ySampling < 1)
            return std::nullopt;
        at += 16;
    }
    return std::nullopt;
}

std::uint64_t CeilDivide(std::uint64_t a, std::uint64_t b)
{
    return a / b + (a % b != 0);
}

/// A level's size: the base halved `level` times, rounded down or up, at least 1.
std::uint64_t ExrLevelSize(std::uint64_t base, unsigned level, bool roundUp)
{
    const std::uint64_t size = roundUp ? CeilDivide(base, std::uint64_t(1) << level) : base >> level;
    return std::max<std::uint64_t>(size, 1);
}

/// The levels of an axis of `size` pixels: one per halving down to a single pixel.
unsigned ExrLevels(std::uint64_t size, bool roundUp)
{
    unsigned levels = 1;
    while (ExrLevelSize(size, levels - 1, roundUp) > 1)
        ++levels;
    return levels;
}

/// The tiles of a tiled picture, all levels; 0 for a tile description that does not hold.
/// Stops counting beyond `most`.
std::uint64_t ExrTileCount(std::uint64_t width, std::uint64_t height, const std::uint8_t* tiles, std::uint64_t most)
{
    const std::uint32_t xSize = Little32(tiles), ySize = Little32(tiles + 4);
    const unsigned mode = tiles[8] & 0x0F;
    const bool roundUp = (tiles[8] >> 4) & 1;
    if (xSize == 0 || ySize == 0 || mode > 2)
        return 0;
    // One level; or mipmaps, both axes halved together; or ripmaps, every pair of halvings.
    const unsigned xLevels = mode == 0 ? 1 : ExrLevels(mode == 1 ? std::max(width, height) : width, roundUp);
    const unsigned yLevels = mode == 2 ? ExrLevels(height, roundUp) : 1;
    std::uint64_t count = 0;
    for (unsigned x = 0; x < xLevels && count <= most; ++x)
        for (unsigned y = 0; y < yLevels && count <= most; ++y) {
            const unsigned levelY = mode == 1 ? x : y;
            count = Add(count,
                        Multiply(CeilDivide(ExrLevelSize(width, x, roundUp), xSize),
                                 CeilDivide(ExrLevelSize(height, levelY, roundUp), ySize)));
        }
    return count;
}

bool ClaimOfEXR(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 8 || Little32(data) != EXR_MAGIC)
        return false;
    const std::uint32_t version = Little32(data + 4);
    // Deep pictures and multi-part files are not pictures FreeImage reads.
    if ((version & 0xFF) != 2 || (version & (EXR_DEEP | EXR_MULTIPART)))
        return false;
    const std::size_t maxName = (version & EXR_LONG_NAMES) ? 255 : 31;
    std::size_t at = 8;
    std::optional<std::size_t> channels;
    std::int32_t window[4] = {};
    bool windowFound = false;
    std::uint8_t compression = 0;
    const std::uint8_t* tiles = nullptr;
    for (std::size_t count = 0;; ++count) {
        if (at >= size)
            return false;
        if (data[at] == 0) {
            ++at;
            break;
        }
        if (count == c_maxExrAttributes)
            return false;
        const std::optional<std::string_view> name = ReadExrName(data, size, at, maxName);
        const std::optional<std::string_view> type = name ? ReadExrName(data, size, at, maxName) : std::nullopt;
        if (!type || type->empty() || !Fits(size, at, 4))
            return false;
        const auto length = std::int32_t(Little32(data + at));
        at += 4;
        if (length < 0 || !Fits(size, at, std::uint64_t(length)))
            return false;
        const std::uint8_t* value = data + at;
        if (*name == "dataWindow" && *type == "box2i" && length == 16) {
            for (int i = 0; i < 4; ++i)
                window[i] = std::int32_t(Little32(value + 4 * i));
            windowFound = true;
        } else if (*name == "channels" && *type == "chlist") {
            channels = ExrChannelCount(value, std::size_t(length), maxName);
            if (!channels)
                return false;
        } else if (*name == "compression" && *type == "compression" && length == 1) {
            compression = value[0];
        } else if (*name == "tiles" && *type == "tiledesc" && length == 9) {
            tiles = value;
        }
        at += std::size_t(length);
    }
    const std::int64_t width = std::int64_t(window[2]) - window[0] + 1,
                       height = std::int64_t(window[3]) - window[1] + 1;
    // Scan lines come in chunks of a number of lines fixed by the compression.
    constexpr std::uint32_t c_linesPerChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};
    const bool tiled = version & EXR_TILED;
    if (!windowFound || !channels || width < 1 || height < 1 || compression >= std::size(c_linesPerChunk) ||
        (tiled && !tiles))
        return false;
    claim.width = std::uint64_t(width);
    claim.height = std::uint64_t(height);
    // FreeImage delivers floating-point RGB or RGBA.
    claim.bitsPerPixel = 128;
    // Every chunk the offset table lists starts with its coordinates and its byte count, and
    // lies in the file.
    const std::uint64_t most = (size - at) / 8;
    const std::uint64_t chunks = tiled ? ExrTileCount(claim.width, claim.height, tiles, most)
                                       : CeilDivide(claim.height, c_linesPerChunk[compression]);
    if (chunks == 0 || chunks > most)
        return false;
    const std::uint64_t chunkHeader = tiled ? 20 : 8;
    for (std::uint64_t i = 0; i < chunks; ++i) {
        const std::uint64_t offset = Little64(data + at + 8 * i);
        if (!Fits(size, offset, chunkHeader))
            return false;
        const auto bytes = std::int32_t(Little32(data + offset + chunkHeader - 4));
        if (bytes < 0 || !Fits(size, offset + chunkHeader, std::uint64_t(bytes)))
            return false;
    }
    return true;
}

// ---- Photoshop --------------------------------------------------------------------------------
// A 26-byte header, three sections each behind its length (colour-mode data, image resources,
// layers), then the merged picture: a compression word, then every channel's rows, raw or in
// PackBits behind a table of each row's packed length. FreeImage unpacks a row that unpacks
// longer than the picture's rows past its row buffer, and decodes the JPEG thumbnails among
// the resources while it reads the header.

constexpr std::uint16_t PSD_THUMBNAIL_OLD = 1033, PSD_THUMBNAIL = 1036;
constexpr std::uint64_t PSD_THUMBNAIL_HEADER = 28;

/// The bytes a PackBits run unpacks to, or more than `most` when it unpacks beyond it or is cut.
std::uint64_t UnpackedLength(const std::uint8_t* packed, std::uint64_t length, std::uint64_t most)
{
    std::uint64_t unpacked = 0;
    for (std::uint64_t at = 0; at < length && unpacked <= most;) {
        const auto header = std::int8_t(packed[at++]);
        if (header >= 0) {
            const std::uint64_t literal = std::uint64_t(header) + 1;
            if (length - at < literal)
                return most + 1;
            at += literal;
            unpacked += literal;
        } else if (header != -128) {
            if (at == length)
                return most + 1;
            ++at;
            unpacked += std::uint64_t(1 - header);
        }
    }
    return unpacked;
}

/// A thumbnail resource: a header of its kind (1 a JPEG picture, else raw RGB rows), its size
/// and its row bytes, then the picture. FreeImage decodes the JPEG one as a picture of its own
/// and makes a picture of the header's size for any other: its rows must be in the resource.
bool ReadPSDThumbnail(const std::uint8_t* data, std::uint64_t length, std::vector<CNestedPicture>& nested)
{
    if (length < PSD_THUMBNAIL_HEADER)
        return false;
    const std::uint64_t pictureBytes = length - PSD_THUMBNAIL_HEADER;
    if (Big32(data) == 1) {
        nested.push_back({FIF_JPEG, data + PSD_THUMBNAIL_HEADER, std::size_t(pictureBytes)});
        return true;
    }
    const std::uint64_t width = Big32(data + 4), height = Big32(data + 8), rowBytes = Big32(data + 12);
    return Multiply(width, 3) <= rowBytes && Multiply(rowBytes, height) <= pictureBytes;
}

/// The image resources: blocks of a signature, an id, a padded name and padded data. The JPEG
/// thumbnails among them go to `nested`. False when a block runs past the section.
bool ReadPSDResources(const std::uint8_t* data, std::uint64_t size, std::vector<CNestedPicture>& nested)
{
    for (std::uint64_t at = 0; at < size;) {
        if (!Fits(size, at, 7))
            return false;
        const std::uint32_t id = Big16(data + at + 4);
        // The name is a counted string, padded to an even length with its count byte.
        const std::uint64_t nameBytes = (std::uint64_t(data[at + 6]) + 2) & ~std::uint64_t(1);
        at += 6 + nameBytes;
        if (!Fits(size, at, 4))
            return false;
        const std::uint64_t length = Big32(data + at);
        at += 4;
        if (!Fits(size, at, length))
            return false;
        if ((id == PSD_THUMBNAIL || id == PSD_THUMBNAIL_OLD) && !ReadPSDThumbnail(data + at, length, nested))
            return false;
        at += (length + 1) & ~std::uint64_t(1);
    }
    return true;
}

bool ClaimOfPSD(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 26 || std::memcmp(data, "8BPS", 4) != 0)
        return false;
    const std::uint32_t version = Big16(data + 4);
    const std::uint64_t channels = Big16(data + 12), height = Big32(data + 14), width = Big32(data + 18);
    const std::uint64_t depth = Big16(data + 22);
    if ((version != 1 && version != 2) || channels == 0 || channels > 56 || width == 0 || height == 0 ||
        (depth != 1 && depth != 8 && depth != 16 && depth != 32))
        return false;
    const bool large = version == 2;
    std::uint64_t at = 26;
    const auto section = [&](std::uint64_t lengthBytes) -> std::optional<std::uint64_t> {
        if (!Fits(size, at, lengthBytes))
            return std::nullopt;
        const std::uint64_t length = lengthBytes == 8 ? Big64(data + at) : Big32(data + at);
        at += lengthBytes;
        if (!Fits(size, at, length))
            return std::nullopt;
        const std::uint64_t start = at;
        at += length;
        return start;
    };
    const std::optional<std::uint64_t> colourModes = section(4);
    const std::optional<std::uint64_t> resources = colourModes ? section(4) : std::nullopt;
    if (!resources || !ReadPSDResources(data + *resources, at - *resources, claim.nested) || !section(large ? 8 : 4) ||
        !Fits(size, at, 2))
        return false;
    const std::uint32_t compression = Big16(data + at);
    at += 2;
    claim.width = width;
    claim.height = height;
    claim.bitsPerPixel = std::min<std::uint64_t>(channels, 4) * std::max<std::uint64_t>(depth, 8);
    const std::uint64_t rows = channels * height, rowBytes = (width * depth + 7) / 8;
    if (compression == 0) {
        claim.fewestBytes = Add(at, Multiply(rows, rowBytes));
        return true;
    }
    if (compression != 1)
        return false;
    // Every row, as the table says, must lie in the file and unpack to exactly one row.
    const std::uint64_t countBytes = large ? 4 : 2;
    if (rows > (size - at) / countBytes)
        return false;
    std::uint64_t packed = at + rows * countBytes;
    for (std::uint64_t row = 0; row < rows; ++row) {
        const std::uint8_t* count = data + at + row * countBytes;
        const std::uint64_t length = large ? Big32(count) : Big16(count);
        if (!Fits(size, packed, length) || UnpackedLength(data + packed, length, rowBytes) != rowBytes)
            return false;
        packed += length;
    }
    claim.fewestBytes = packed;
    return true;
}

// ---- JPEG -------------------------------------------------------------------------------------
// Markers up to the first scan: the frame header has the size. The thumbnails of JFXX and
// Exif segments are JPEG pictures that FreeImage decodes while it reads the header.

bool IsFrameMarker(std::uint8_t marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

/// The thumbnail an Exif block's second directory points to, when it names one. False when
/// it names one outside the block.
bool ReadExifThumbnail(const std::uint8_t* tiff, std::uint64_t size, std::vector<CNestedPicture>& nested)
{
    const std::optional<CTiffIntegers> integers = CTiffIntegers::Of(tiff, size);
    if (size < 8 || !integers)
        return true;
    const auto read16 = [&](std::uint64_t at) { return integers->U16(at); };
    const auto read32 = [&](std::uint64_t at) { return integers->U32(at); };
    // The first directory, then the second one it links to.
    std::uint64_t directory = read32(4);
    for (int index = 0; index < 2; ++index) {
        if (!Fits(size, directory, 2))
            return true;
        const std::uint64_t entries = read16(directory);
        if (!Fits(size, directory + 2, entries * 12 + 4))
            return true;
        if (index == 1) {
            std::uint64_t offset = 0, length = 0;
            for (std::uint64_t i = 0; i < entries; ++i) {
                const std::uint64_t entry = directory + 2 + 12 * i;
                const std::uint32_t tag = read16(entry);
                if (tag == 0x0201)
                    offset = read32(entry + 8);
                else if (tag == 0x0202)
                    length = read32(entry + 8);
            }
            if (offset == 0 || length == 0)
                return true;
            if (!Fits(size, offset, length))
                return false;
            nested.push_back({FIF_JPEG, tiff + offset, std::size_t(length)});
            return true;
        }
        directory = read32(directory + 2 + entries * 12);
    }
    return true;
}

bool ClaimOfJPEG(const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (size < 4 || data[0] != 0xFF || data[1] != 0xD8)
        return false;
    bool frame = false;
    for (std::uint64_t at = 2;;) {
        if (!Fits(size, at, 2) || data[at] != 0xFF)
            return false;
        // Any number of fill bytes may come before a marker.
        while (at + 2 < size && data[at + 1] == 0xFF)
            ++at;
        const std::uint8_t marker = data[at + 1];
        at += 2;
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (marker == 0x00 || marker == 0xD8 || marker == 0xD9 || !Fits(size, at, 2))
            return false;
        const std::uint64_t length = Big16(data + at);
        if (length < 2 || !Fits(size, at, length))
            return false;
        const std::uint8_t* segment = data + at + 2;
        const std::uint64_t bytes = length - 2;
        if (marker == 0xDA)
            return frame;
        if (IsFrameMarker(marker)) {
            if (bytes < 6 || Big16(segment + 1) == 0)
                return false;
            claim.height = std::max<std::uint64_t>(claim.height, Big16(segment + 1));
            claim.width = std::max<std::uint64_t>(claim.width, Big16(segment + 3));
            claim.bitsPerPixel = std::max<std::uint64_t>(claim.bitsPerPixel, 8 * std::uint64_t(segment[5]));
            frame = true;
        } else if (marker == 0xE0 && bytes > 6 && std::memcmp(segment, "JFXX\0\x10", 6) == 0) {
            claim.nested.push_back({FIF_JPEG, segment + 6, std::size_t(bytes - 6)});
        } else if (marker == 0xE1 && bytes > 6 && std::memcmp(segment, "Exif\0\0", 6) == 0) {
            if (!ReadExifThumbnail(segment + 6, bytes - 6, claim.nested))
                return false;
        }
        at += length;
    }
}

// ---- The fewest bytes of formats whose header FreeImage reads --------------------------------

// Where the Targa run-length packets from `start` have covered all pixels. A packet that runs
// past the last pixel is refused (as an end beyond every file): FreeImage's reader would write
// it beyond the picture.
std::uint64_t RunLengthEnd(const std::uint8_t* data, std::size_t size, std::uint64_t start, std::uint64_t pixels,
                           std::uint64_t pixelBytes)
{
    std::uint64_t at = start, covered = 0;
    while (covered < pixels) {
        if (at >= size)
            return at + 1;
        const std::uint64_t count = (data[at] & 0x7Fu) + 1;
        at += 1 + (data[at] & 0x80 ? pixelBytes : count * pixelBytes);
        covered += count;
    }
    return covered == pixels ? at : c_unsatisfiable;
}

std::uint64_t FewestBytesOfTGA(const std::uint8_t* data, std::size_t size, const CClaim& claim)
{
    // The pixels start after the header, the picture's name and the colour map; the
    // run-length reader sizes its buffer by what follows them.
    const std::uint64_t start = 18 + std::uint64_t(data[0]) + Little16(data + 5) * ((std::uint64_t(data[7]) + 7) / 8);
    // A version 2 file ends in a footer of 26 bytes that the pixels must leave room for.
    constexpr std::size_t FOOTER = 26;
    const bool footer = std::memcmp(data + size - 18, "TRUEVISION-XFILE.", 18) == 0;
    const std::uint64_t pixels = claim.width * claim.height, pixelBytes = (std::uint64_t(data[16]) + 7) / 8;
    const std::uint8_t type = data[2];
    std::uint64_t end = c_unsatisfiable; // no image, or no known kind
    if (type == 1 || type == 2 || type == 3)
        end = start + pixels * pixelBytes;
    else if (type == 9 || type == 10 || type == 11)
        end = RunLengthEnd(data, size - (footer ? std::min(size, FOOTER) : 0), start, pixels, pixelBytes);
    return footer && end != c_unsatisfiable ? end + FOOTER : end;
}

std::uint64_t FewestBytesOfBMP(const std::uint8_t* data, std::size_t size, const CClaim& claim)
{
    // Only uncompressed rows (BI_RGB, BI_BITFIELDS) have a size: run lengths may skip and end
    // the picture early.
    if (size < 18)
        return 18;
    const bool infoHeader = Little16(data + 14) >= 40;
    if (infoHeader && size < 34)
        return 34;
    const std::uint32_t compression = infoHeader ? Little32(data + 30) : 0;
    if (compression != 0 && compression != 3)
        return 0;
    return (claim.width * claim.bitsPerPixel + 31) / 32 * 4 * claim.height;
}

/// Uncompressed pixels of the first directory of a TIFF or BigTIFF file (compression 1): rows
/// of the samples the directory names.
std::uint64_t FewestBytesOfTIFF(const std::uint8_t* data, std::size_t size, const CClaim& claim)
{
    const std::optional<CTiffIntegers> integers = CTiffIntegers::Of(data, size);
    if (size < 16 || !integers)
        return c_unsatisfiable;
    const auto read16 = [&](std::uint64_t at) { return integers->U16(at); };
    const auto read32 = [&](std::uint64_t at) { return integers->U32(at); };
    const auto read64 = [&](std::uint64_t at) { return integers->U64(at); };
    const bool big = read16(2) == 43;
    const std::uint64_t directory = big ? read64(8) : read32(4);
    const std::uint64_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, valueAt = big ? 12 : 8;
    if (!Fits(size, directory, countBytes))
        return c_unsatisfiable;
    const std::uint64_t entries = big ? read64(directory) : read16(directory);
    if (entries > (size - directory - countBytes) / entryBytes)
        return c_unsatisfiable;
    std::uint64_t compression = 1, bitsPerSample = 1, samplesPerPixel = 1;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const std::uint64_t entry = directory + countBytes + i * entryBytes;
        const std::uint32_t tag = read16(entry), type = read16(entry + 2);
        // Values lie at the start of the entry's value field: a short in two bytes, a long in
        // four; a list longer than the field lies where the field points.
        const std::uint64_t value = type == 3 ? read16(entry + valueAt) : read32(entry + valueAt);
        const std::uint64_t count = big ? read64(entry + 4) : read32(entry + 4);
        if (tag == 259) {
            compression = value;
        } else if (tag == 277) {
            samplesPerPixel = value;
        } else if (tag == 258 && type == 3) {
            const std::uint64_t list = big ? read64(entry + valueAt) : read32(entry + valueAt);
            if (count <= (valueAt == 12 ? 4u : 2u))
                bitsPerSample = value;
            else if (Fits(size, list, 2))
                bitsPerSample = read16(list);
        }
    }
    if (compression != 1)
        return 0;
    const std::uint64_t rowBits = Multiply(Multiply(claim.width, samplesPerPixel), bitsPerSample);
    return Multiply(claim.height, rowBits / 8 + (rowBits % 8 != 0));
}

/// PCX pixels without run lengths (encoding 0): every plane's row of the header's row bytes.
std::uint64_t FewestBytesOfPCX(const std::uint8_t* data, std::size_t size, const CClaim& claim)
{
    constexpr std::uint64_t HEADER = 128;
    if (size < HEADER)
        return HEADER;
    if (data[2] != 0)
        return 0;
    return Add(HEADER, Multiply(std::uint64_t(data[65]) * Little16(data + 66), claim.height));
}

/// Sun raster pixels (all but the run-length kind 2): rows padded to 16 bits, after the
/// header and the colour map.
std::uint64_t FewestBytesOfRAS(const std::uint8_t* data, std::size_t size, const CClaim& claim)
{
    constexpr std::uint64_t HEADER = 32;
    if (size < HEADER)
        return HEADER;
    if (Big32(data + 20) == 2)
        return 0;
    const std::uint64_t rowBits = Multiply(claim.width, Big32(data + 12));
    return Add(HEADER + Big32(data + 28), Multiply(claim.height, (rowBits + 15) / 16 * 2));
}

bool ClaimByFreeImage(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    if (!FreeImage_FIFSupportsNoPixels(format))
        return false;
    const MemoryPtr memory = freeimage::OpenMemory(data, size);
    if (!memory)
        return false;
    const BitmapPtr header(FreeImage_LoadFromMemory(format, memory.get(), FIF_LOAD_NOPIXELS));
    if (!header)
        return false;
    claim.width = FreeImage_GetWidth(header.get());
    claim.height = FreeImage_GetHeight(header.get());
    claim.bitsPerPixel = FreeImage_GetBPP(header.get());
    const std::uint64_t pixels = claim.width * claim.height;
    switch (format) {
    case FIF_PNG:
        // Deflate writes at most 258 bytes for two bits.
        claim.fewestBytes = pixels * claim.bitsPerPixel / 8 / 1032;
        break;
    case FIF_BMP:
        claim.fewestBytes = FewestBytesOfBMP(data, size, claim);
        break;
    case FIF_TIFF:
        claim.fewestBytes = FewestBytesOfTIFF(data, size, claim);
        break;
    case FIF_PCX:
        claim.fewestBytes = FewestBytesOfPCX(data, size, claim);
        break;
    case FIF_RAS:
        claim.fewestBytes = FewestBytesOfRAS(data, size, claim);
        break;
    case FIF_PFM:
        // Raw floating-point samples.
        claim.fewestBytes = Multiply(pixels, claim.bitsPerPixel / 8);
        break;
    default:
        break;
    }
    return true;
}

} // namespace

bool ReadClaim(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, CClaim& claim)
{
    switch (format) {
    case FIF_GIF:
        return ClaimOfGIF(data, size, claim);
    case FIF_SGI:
        return ClaimOfSGI(data, size, claim);
    case FIF_WBMP:
        return ClaimOfWBMP(data, size, claim);
    case FIF_KOALA:
        claim.width = 320;
        claim.height = 200;
        claim.bitsPerPixel = 8;
        return true;
    case FIF_TARGA:
        if (!ClaimOfTGA(data, size, claim))
            return false;
        claim.fewestBytes = FewestBytesOfTGA(data, size, claim);
        return true;
    case FIF_PBM:
    case FIF_PBMRAW:
    case FIF_PGM:
    case FIF_PGMRAW:
    case FIF_PPM:
    case FIF_PPMRAW:
        return ClaimOfPNM(data, size, claim);
    case FIF_ICO:
        return IconDirectoryFits(data, size) && ClaimByFreeImage(format, data, size, claim);
    case FIF_XPM:
        return ClaimOfXPM(data, size, claim);
    case FIF_EXR:
        return ClaimOfEXR(data, size, claim);
    case FIF_PSD:
        return ClaimOfPSD(data, size, claim);
    case FIF_JPEG:
        return ClaimOfJPEG(data, size, claim);
    case FIF_JNG:
        // Its pictures are JPEG and PNG streams whose sizes its header does not bound, and
        // FreeImage decodes them while it reads the header.
        return false;
    default:
        return ClaimByFreeImage(format, data, size, claim);
    }
}

} // namespace kbe::decoding
