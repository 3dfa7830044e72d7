#pragma once

// Engine-only: what the header of a picture file claims, read before any decoder sees the
// bytes. Headers that FreeImage reads only together with the pixels, or reads unsafely, are
// read here; so are the parts of a file that tell how many bytes its pixels must take (raw
// rows, run-length tables walked to the picture's end) and the pictures a decoder decodes
// beside the main one (thumbnails). A format whose header cannot be read without decoding
// is refused.

#include <FreeImage.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kbe::decoding {

/// A picture inside another that the decoder decodes too (a thumbnail).
struct CNestedPicture
{
    FREE_IMAGE_FORMAT format = FIF_UNKNOWN;
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
};

/// What a header says of its picture, and of the bytes a file needs to hold it.
struct CClaim
{
    std::uint64_t width = 0;
    std::uint64_t height = 0;
    /// Of one pixel as the decoder delivers it.
    std::uint64_t bitsPerPixel = 0;
    /// The fewest bytes the file can hold the picture in, where its encoding tells (raw rows,
    /// run lengths walked, deflate's bound); 0 where it can describe a picture of any size in
    /// a few bytes.
    std::uint64_t fewestBytes = 0;
    /// Thumbnails and other pictures the decoder decodes with this one.
    std::vector<CNestedPicture> nested;
};

/// The claim of a picture of this format. False when the bytes hold no such header, when the
/// header or the tables it points to do not fit the bytes present, when they describe what the
/// decoder would write past its buffers, and for formats whose header cannot be read without
/// decoding.
bool ReadClaim(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size, CClaim& claim);

} // namespace kbe::decoding
