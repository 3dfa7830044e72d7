#pragma once

// Checking pictures that the OpenGL backend presented: a frame as the window's receiver got
// it, a per-pixel comparison with a stated tolerance, and the actual image written into the
// build folder when a comparison fails.

#include <Orvell/CColor.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kbe::test {

/// One presented frame: RGBA8 pixels, top row first.
struct CFrame
{
    unsigned int width = 0;
    unsigned int height = 0;
    std::vector<unsigned char> rgba;

    /// The pixel in column x of row y, counted from the top.
    CColor Pixel(unsigned int x, unsigned int y) const;
};

/// Compares every pixel with expected(x, y), y counted from the top, allowing each channel
/// to differ by up to tolerance. On failure the frame is written as a PPM file (alpha
/// dropped) named after the running test and the label into the build folder's
/// "TestImages", and the message names the first wrong pixel, the count and the file.
::testing::AssertionResult MatchesPicture(const CFrame& frame,
                                          const std::function<CColor(unsigned int x, unsigned int y)>& expected,
                                          int tolerance, const std::string& label = "");

/// The same for a scene whose edges run through pixel centres: expected answers nothing for
/// a pixel whose colour the scene leaves open (its centre lies on or next to an edge).
::testing::AssertionResult
MatchesScene(const CFrame& frame, const std::function<std::optional<CColor>(unsigned int x, unsigned int y)>& expected,
             int tolerance, const std::string& label = "");

/// The number of pixels of the frame whose colour lies within tolerance of the colour.
std::size_t CountPixels(const CFrame& frame, const CColor& colour, int tolerance);

/// The same for a picture of one colour.
::testing::AssertionResult IsFilledWith(const CFrame& frame, const CColor& colour, int tolerance,
                                        const std::string& label = "");

/// Writes the frame where a failed comparison writes it, for picture checks of a test's own;
/// answers the file.
std::filesystem::path WriteFailureImage(const CFrame& frame, const std::string& label = "");

/// Writes the frame as a binary PPM (P6); alpha is dropped.
void WritePpm(const std::filesystem::path& path, const CFrame& frame);

} // namespace kbe::test
