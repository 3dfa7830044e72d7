#pragma once

// Engine-only: the one way every image reader (files by name, bytes in memory, textures,
// normal maps, picture comparison) gets from encoded bytes to pixels. Files are read whole
// as regular files; headers are checked against the decode limits and against the bytes
// present before any pixel memory is taken; DDS goes through the engine's own reader.

#include "Resources/GFreeImageSupport.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kbe {

class CImage;

namespace decoding {

/// Picture files larger than this are not read (the byte count of the memory path is 32-bit).
constexpr std::uint64_t c_maxPictureFileBytes = 0xFFFFFFFFu;

/// The whole file; nothing when it is missing, unreadable, larger than c_maxPictureFileBytes
/// or not a regular file (a FIFO or a device is refused at once, never waited on).
std::optional<std::vector<std::uint8_t>> ReadPictureFile(const std::wstring& path);

/// FreeImage's format of encoded bytes, found from their contents (FIF_DDS for any bytes
/// that start with the DDS magic); FIF_UNKNOWN when they say nothing.
FREE_IMAGE_FORMAT FormatOfBytes(const std::uint8_t* data, std::size_t size);

/// A DDS file in memory, magic first: the header tests of the DDS format, then
/// CImage::InitFromDDS on the pixels. Null when any test fails. The caller owns the image
/// (reference count 0).
CImage* ReadDDS(const std::uint8_t* data, std::size_t size);

/// The picture decoded into a FreeImage bitmap: DDS through ReadDDS, every other format by
/// FreeImage once its header passed CheckHeader. Null when it fails any check or decoding.
freeimage::BitmapPtr DecodeBitmap(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size);

/// Whether a picture of this format may be decoded: its header is read without the pixels,
/// and the picture it claims must lie within CImage's decode limits and, for formats whose
/// encoding cannot shrink pixels beyond a known ratio, fit the bytes present. Formats whose
/// header cannot be read without decoding are refused.
bool CheckHeader(FREE_IMAGE_FORMAT format, const std::uint8_t* data, std::size_t size);

} // namespace decoding
} // namespace kbe
