#pragma once

// The binary variant of OBJ models, written for tests and for the seeds of its fuzz target
// (the engine only reads it).

#include <Brannick/GObjReader.h>

#include <cstdint>
#include <string>
#include <vector>

namespace kbe::test {

/// Little-endian fields, appended one by one, for files made by hand (damaged ones included).
class CBinaryObjBytes
{
public:
    CBinaryObjBytes& Int(std::int32_t value);
    CBinaryObjBytes& Float(float value);
    CBinaryObjBytes& Byte(std::uint8_t value);
    /// A count and the bytes.
    CBinaryObjBytes& String(const std::string& text);
    const std::string& Bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

/// What a binary model holds, as plain records.
struct CBinaryObjModel
{
    struct Element
    {
        std::int32_t type = obj::ET_FACE;
        std::vector<std::uint32_t> positions, normals, texCoords;
    };
    struct Group
    {
        obj::GroupKey key;
        std::vector<Element> elements;
    };
    /// Key in the materials map, and the material (whose name may differ).
    std::vector<std::pair<std::string, obj::Material>> materials;
    std::vector<CVec3<float>> positions, normals;
    std::vector<CVec2<float>> texCoords;
    std::vector<Group> groups;
};

/// The file of the model: the magic number, then every entry as the reader takes it.
std::string WriteBinaryObj(const CBinaryObjModel& model);

} // namespace kbe::test
