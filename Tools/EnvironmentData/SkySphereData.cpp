// The sky sphere's data, read from one folder (ours is Sky/):
// - "skysphere.dat": a UV sphere of radius 4096 around the eye, as a triangle list in the
//   engine's mesh layout (little-endian int32 vertex count n and index count m, n positions of
//   three floats, n texture coordinates of two floats, m 16-bit indices). u is the azimuth
//   over 2π, so the clouds scroll round the horizon as u grows; v is 1 at the zenith and 0 at
//   the nadir. The seam column is doubled so that u runs from 0 to 1 without wrapping back.
// - "Sky_Blue.png" and "Sky_Clouds.png": 24-bit pictures of tileable cloud noise; the sky
//   program reads their red channel as cloud density (the blue picture's near the horizon,
//   the clouds picture's overhead). The blue picture is coarser and tinted blue.

#include "DataWriter.h"
#include "Noise.h"

#include <cmath>
#include <numbers>

namespace kbe::data {
namespace {

constexpr double c_radius = 4096.0;
constexpr int c_segments = 64; // around the vertical axis
constexpr int c_rings = 32; // from the zenith down to the nadir

std::string SphereMesh()
{
    constexpr int columns = c_segments + 1, rows = c_rings + 1;
    CByteWriter positions, coordinates, indices;
    for (int ring = 0; ring < rows; ++ring) {
        const double polar = std::numbers::pi * ring / c_rings;
        for (int segment = 0; segment < columns; ++segment) {
            const double azimuth = 2.0 * std::numbers::pi * segment / c_segments;
            positions.Float(float(c_radius * std::sin(polar) * std::cos(azimuth)));
            positions.Float(float(c_radius * std::sin(polar) * std::sin(azimuth)));
            positions.Float(float(c_radius * std::cos(polar)));
            coordinates.Float(float(double(segment) / c_segments));
            coordinates.Float(float(1.0 - double(ring) / c_rings));
        }
    }
    int indexCount = 0;
    const auto triangle = [&](int a, int b, int c) {
        indices.UInt16(std::uint16_t(a));
        indices.UInt16(std::uint16_t(b));
        indices.UInt16(std::uint16_t(c));
        indexCount += 3;
    };
    for (int ring = 0; ring < c_rings; ++ring)
        for (int segment = 0; segment < c_segments; ++segment) {
            const int upperLeft = ring * columns + segment, lowerLeft = upperLeft + columns;
            // The rings at the poles shrink to a point: one triangle per segment there.
            if (ring != 0)
                triangle(upperLeft, lowerLeft, upperLeft + 1);
            if (ring != c_rings - 1)
                triangle(upperLeft + 1, lowerLeft, lowerLeft + 1);
        }
    CByteWriter file;
    file.Int32(rows * columns);
    file.Int32(indexCount);
    return file.Bytes() + positions.Bytes() + coordinates.Bytes() + indices.Bytes();
}

/// Cloud density over the picture, tiling left to right (round the sphere) and top to bottom.
CPicture CloudPicture(std::uint32_t seed, int width, int height, int cellsX, int cellsY, double clear, double dense,
                      bool tinted)
{
    CRandom random(seed);
    const CTileableNoise noise(random);
    CPicture picture(width, height, 3);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const double n = noise.Fractal((x + 0.5) / width, (y + 0.5) / height, cellsX, cellsY, 5, 0.5);
            const std::uint8_t density = ToByte(SmoothStep(clear, dense, n));
            picture.Set(x, y, density, tinted ? std::uint8_t(80 + density * 175 / 255) : density,
                        tinted ? std::uint8_t(255) : density);
        }
    return picture;
}

} // namespace

bool WriteSkySphere(const CDataWriter& writer)
{
    bool written = writer.WriteBytes("Sky/skysphere.dat", SphereMesh());
    written = writer.WritePng("Sky/Sky_Blue.png", CloudPicture(0x5B1Eu, 256, 128, 4, 2, -0.2, 0.6, true)) && written;
    written = writer.WritePng("Sky/Sky_Clouds.png", CloudPicture(0xC10Du, 512, 256, 8, 4, -0.1, 0.5, false)) && written;
    return written;
}

} // namespace kbe::data
