// Draws the engine's built-in marker atlas: a 256 × 256 RGBA picture of 16 × 16 cells,
// counted from the bottom-left, white on a fully transparent background with the
// anti-aliasing in alpha (the draw colour tints it). Every picture keeps a 1-pixel
// transparent margin so that mipmapped, fractionally placed quads do not bleed into the
// neighbouring cell.
//
//   row 0, columns 0-3: filled square, filled disc, filled triangle (apex up), filled
//                       five-pointed star
//   row 13, columns 1-5: capital letters A to E
//
// Usage: MarkerAtlas OUTPUT.png [FONT.ttf]

#include <FreeImage.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int c_atlasSize = 256;
constexpr int c_cellSize = 16;
constexpr int c_margin = 1;
constexpr int c_supersamples = 8;
constexpr double c_pi = 3.14159265358979323846;
constexpr const char* c_defaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

/// Alpha of the atlas, row 0 at the bottom (as the texture reads it: v = 0 is the bottom).
using Alpha = std::vector<std::uint8_t>;

struct Point
{
    double x, y;
};

/// Whether the point lies inside the polygon (even-odd rule).
bool InsidePolygon(const std::vector<Point>& polygon, Point p)
{
    bool inside = false;
    for (std::size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x)
            inside = !inside;
    }
    return inside;
}

/// Fills a cell with the coverage of a shape given in cell coordinates (0 to 16, y up).
void FillCell(Alpha& alpha, int column, int row, const std::function<bool(Point)>& inside)
{
    for (int py = 0; py < c_cellSize; ++py)
        for (int px = 0; px < c_cellSize; ++px) {
            int hits = 0;
            for (int sy = 0; sy < c_supersamples; ++sy)
                for (int sx = 0; sx < c_supersamples; ++sx)
                    hits += inside({px + (sx + 0.5) / c_supersamples, py + (sy + 0.5) / c_supersamples});
            const int value = (hits * 255 + c_supersamples * c_supersamples / 2) / (c_supersamples * c_supersamples);
            alpha[std::size_t((row * c_cellSize + py) * c_atlasSize + column * c_cellSize + px)] = std::uint8_t(value);
        }
}

std::vector<Point> Star()
{
    constexpr double c_outer = 7.0;
    const double inner = c_outer * std::sin(c_pi / 10) / std::sin(7 * c_pi / 10);
    std::vector<Point> points;
    for (int i = 0; i < 10; ++i) {
        const double angle = c_pi / 2 + i * c_pi / 5;
        const double radius = i % 2 ? inner : c_outer;
        points.push_back({8.0 + radius * std::cos(angle), 7.6 + radius * std::sin(angle)});
    }
    return points;
}

void DrawShapes(Alpha& alpha)
{
    const double lo = c_margin;
    const double hi = c_cellSize - c_margin;
    FillCell(alpha, 0, 0, [&](Point p) { return p.x >= lo && p.x <= hi && p.y >= lo && p.y <= hi; });
    FillCell(alpha, 1, 0, [](Point p) { return (p.x - 8) * (p.x - 8) + (p.y - 8) * (p.y - 8) <= 7.0 * 7.0; });
    const std::vector<Point> triangle{{lo, lo}, {hi, lo}, {8.0, hi}};
    FillCell(alpha, 2, 0, [&](Point p) { return InsidePolygon(triangle, p); });
    const std::vector<Point> star = Star();
    FillCell(alpha, 3, 0, [&](Point p) { return InsidePolygon(star, p); });
}

/// The letters A to E, centred in their cells, from the font's anti-aliased rendering.
bool DrawLetters(Alpha& alpha, const char* fontPath)
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library))
        return false;
    FT_Face face = nullptr;
    bool ok = FT_New_Face(library, fontPath, 0, &face) == 0 && FT_Set_Pixel_Sizes(face, 0, 15) == 0;
    constexpr int c_letterRow = 13;
    for (int i = 0; ok && i < 5; ++i) {
        if (FT_Load_Char(face, FT_ULong('A' + i), FT_LOAD_RENDER)) {
            ok = false;
            break;
        }
        const FT_Bitmap& bitmap = face->glyph->bitmap;
        const int width = int(bitmap.width);
        const int height = int(bitmap.rows);
        const int inner = c_cellSize - 2 * c_margin;
        if (width > inner || height > inner) {
            std::fprintf(stderr, "letter %c does not fit its cell\n", 'A' + i);
            ok = false;
            break;
        }
        const int left = (c_cellSize - width) / 2;
        const int bottom = (c_cellSize - height) / 2;
        const int column = 1 + i;
        for (int by = 0; by < height; ++by)
            for (int bx = 0; bx < width; ++bx) {
                // FreeType's rows run top-down; the atlas's run bottom-up.
                const int y = c_letterRow * c_cellSize + bottom + (height - 1 - by);
                const int x = column * c_cellSize + left + bx;
                alpha[std::size_t(y * c_atlasSize + x)] = bitmap.buffer[by * bitmap.pitch + bx];
            }
    }
    if (face)
        FT_Done_Face(face);
    FT_Done_FreeType(library);
    return ok;
}

bool Save(const Alpha& alpha, const char* path)
{
    FIBITMAP* bitmap = FreeImage_Allocate(c_atlasSize, c_atlasSize, 32);
    if (!bitmap)
        return false;
    // FreeImage's scanline 0 is the picture's bottom row, as in the atlas.
    for (int y = 0; y < c_atlasSize; ++y) {
        BYTE* line = FreeImage_GetScanLine(bitmap, y);
        for (int x = 0; x < c_atlasSize; ++x) {
            BYTE* pixel = line + 4 * x;
            pixel[FI_RGBA_RED] = pixel[FI_RGBA_GREEN] = pixel[FI_RGBA_BLUE] = 255;
            pixel[FI_RGBA_ALPHA] = alpha[std::size_t(y * c_atlasSize + x)];
        }
    }
    const bool saved = FreeImage_Save(FIF_PNG, bitmap, path, PNG_Z_BEST_COMPRESSION) != 0;
    FreeImage_Unload(bitmap);
    return saved;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: %s OUTPUT.png [FONT.ttf]\n", argv[0]);
        return 2;
    }
    Alpha alpha(std::size_t(c_atlasSize * c_atlasSize), 0);
    DrawShapes(alpha);
    if (!DrawLetters(alpha, argc == 3 ? argv[2] : c_defaultFont)) {
        std::fprintf(stderr, "cannot draw the letters\n");
        return 1;
    }
    if (!Save(alpha, argv[1])) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
