// Writes the seed corpus of the binary OBJ fuzz target (fuzz/corpus/BinaryObjFuzz) with the
// tests' binary OBJ writer: a model using every field, an empty one, a face of ten thousand
// corners, indices outside the arrays, and the damaged forms the reader refuses. Argument:
// the folder to write into.

#include "Support/BinaryObjWriter.h"

#include <cmath>
#include <filesystem>
#include <fstream>

namespace {

using kbe::test::CBinaryObjBytes;
using kbe::test::CBinaryObjModel;
namespace obj = kbe::obj;

// Binary mode keeps newline bytes inside the data from being translated on platforms that do so.
// The stream is a temporary, so the file is flushed and closed when the statement ends.
void Write(const std::filesystem::path& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// The valid model that the damaged variants start from; each caller gets its own copy to alter.
CBinaryObjModel Everything()
{
    CBinaryObjModel model;
    obj::Material red;
    red.name = "red";
    red.diffuse[3] = 0.5f;
    red.specularExponent = 50;
    obj::TextureMap map;
    map.type = obj::TT_DIFFUSE;
    map.fileName = "wood.png";
    map.clamp = true;
    red.textures = {map};
    // The list above holds a copy of map, so changing the type here leaves the first texture
    // alone, while the second keeps the same file name and clamp setting.
    map.type = obj::TT_BUMP;
    red.textures.push_back(map);
    model.materials = {{"red", red}, {"key", obj::Material()}};
    model.positions = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0.5f, 0}};
    model.normals = {{0, 0, 1}, {0, 0, -1}};
    model.texCoords = {{0, 0}, {1, 1}};
    // The first group's faces carry all three index lists, the second group's elements only
    // positions. Every index is in range here: positions run from 0 to 4, normals and texture
    // coordinates from 0 to 1.
    model.groups = {
        {obj::GroupKey{"o", "g", "red", 1, 3},
         {{obj::ET_FACE, {0, 1, 4, 2, 3}, {0, 0, 1, 0, 0}, {0, 1, 1, 0, 1}},
          {obj::ET_FACE, {0, 1, 2}, {0, 0, 0}, {0, 1, 0}}}},
        {obj::GroupKey{"o", "", "key", 0, 0},
         {{obj::ET_POINT, {0, 1}, {}, {}}, {obj::ET_LINE, {0, 1, 2, 3}, {}, {}}, {obj::ET_FACE, {0, 1, 2, 3}, {}, {}}}},
    };
    return model;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    const std::string everything = WriteBinaryObj(Everything());
    Write(folder / "everything.bin", everything);
    Write(folder / "truncated.bin", everything.substr(0, everything.size() / 2));
    Write(folder / "empty.bin", WriteBinaryObj(CBinaryObjModel()));

    CBinaryObjModel gear;
    CBinaryObjModel::Element face;
    for (std::uint32_t i = 0; i < 10000; ++i) {
        const float angle = float(i) * 6.2831853f / 10000;
        // Alternating radii of 1.0 and 0.9 make the outline concave at every odd corner, so the
        // face is not a plain convex polygon.
        const float radius = i % 2 ? 0.9f : 1.0f;
        gear.positions.emplace_back(radius * std::cos(angle), radius * std::sin(angle), 0);
        face.positions.push_back(i);
    }
    gear.groups = {{obj::GroupKey{}, {face}}};
    Write(folder / "gear.bin", WriteBinaryObj(gear));

    CBinaryObjModel outside = Everything();
    // Only the first group is replaced; the second stays valid. With five positions, 7 and
    // 0xFFFFFFFF both lie outside, the line's 5 exceeds its two-entry array, and the point has no
    // indices at all.
    outside.groups[0].elements = {{obj::ET_FACE, {0, 0xFFFFFFFF, 2}, {}, {}},
                                  {obj::ET_FACE, {0, 1, 7}, {}, {}},
                                  {obj::ET_LINE, {0, 1}, {5, 0}, {}},
                                  {obj::ET_POINT, {}, {}, {}}};
    Write(folder / "outside.bin", WriteBinaryObj(outside));

    CBinaryObjModel mismatched = Everything();
    // Three corners but a single entry in the second index list, so the list lengths disagree
    // although each index is in range.
    mismatched.groups[0].elements = {{obj::ET_FACE, {0, 1, 2}, {0}, {}}};
    Write(folder / "mismatched.bin", WriteBinaryObj(mismatched));
    CBinaryObjModel kind = Everything();
    // Uses 7 as the element kind, in place of the face, line and point kinds used elsewhere.
    kind.groups[0].elements = {{7, {0, 1, 2}, {}, {}}};
    Write(folder / "kind.bin", WriteBinaryObj(kind));
    // Put together from raw integers instead of a model, so a value as large as 0x7FFFFFFF can be
    // followed by just 64 zero bytes.
    Write(folder / "huge_count.bin",
          CBinaryObjBytes().Int(0x000FFFFF).Int(0).Int(0x7FFFFFFF).Bytes() + std::string(64, '\0'));
    return 0;
}
