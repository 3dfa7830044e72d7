/*
 * Serialises an OBJ model into one byte string through a small chained appender. Floats, counts
 * and string lengths all go through the integer writer, lowest byte first, and a list of varying
 * length is preceded by its count. No tags or offsets are written, so the order of the calls is
 * the layout, and a field moved or dropped shifts all that follows.
 */
#include "Support/BinaryObjWriter.h"

#include <bit>

namespace kbe::test {

CBinaryObjBytes& CBinaryObjBytes::Int(std::int32_t value)
{
    // Shifting makes the layout independent of the host's byte order: 0x000FFFFF is written FF FF
    // 0F 00, and -1 as FF four times.
    const auto bits = std::uint32_t(value);
    for (int shift = 0; shift < 32; shift += 8)
        m_bytes += char((bits >> shift) & 0xFF);
    return *this;
}

CBinaryObjBytes& CBinaryObjBytes::Float(float value)
{
    // The bit pattern is written, not a rounded number: 1.0f is 0x3F800000 and becomes 00 00 80
    // 3F.
    return Int(std::bit_cast<std::int32_t>(value));
}

CBinaryObjBytes& CBinaryObjBytes::Byte(std::uint8_t value)
{
    m_bytes += char(value);
    return *this;
}

CBinaryObjBytes& CBinaryObjBytes::String(const std::string& text)
{
    Int(std::int32_t(text.size()));
    m_bytes += text;
    return *this;
}

std::string WriteBinaryObj(const CBinaryObjModel& model)
{
    CBinaryObjBytes out;
    out.Int(0x000FFFFF).Int(std::int32_t(model.materials.size()));
    // A colour has a fixed four floats, so no count goes before them.
    const auto colour = [&](const float(&c)[4]) {
        for (const float v : c)
            out.Float(v);
    };
    for (const auto& [key, material] : model.materials) {
        out.String(key).String(material.name);
        colour(material.ambient);
        colour(material.diffuse);
        colour(material.specular);
        colour(material.emission);
        out.Float(material.sharpness).Int(material.illuminationModel);
        colour(material.transmissionFilter);
        out.Int(material.opticalDensity).Int(material.specularExponent).Int(std::int32_t(material.textures.size()));
        for (const obj::TextureMap& map : material.textures) {
            out.Int(std::int32_t(map.type)).String(map.fileName).Float(map.scaleU).Float(map.scaleV);
            out.Float(map.offsetU).Float(map.offsetV).Byte(map.clamp ? 1 : 0);
        }
    }
    out.Int(std::int32_t(model.positions.size()));
    for (const CVec3<float>& p : model.positions)
        out.Float(p.x).Float(p.y).Float(p.z);
    out.Int(std::int32_t(model.normals.size()));
    for (const CVec3<float>& n : model.normals)
        out.Float(n.x).Float(n.y).Float(n.z);
    out.Int(std::int32_t(model.texCoords.size()));
    for (const CVec2<float>& t : model.texCoords)
        out.Float(t.x).Float(t.y);
    out.Int(std::int32_t(model.groups.size()));
    // An empty list still writes its count of 0, so a triangle with positions alone takes 4 bytes
    // for the type, 16 for the positions and 4 for each empty list, 28 in all.
    const auto indices = [&](const std::vector<std::uint32_t>& list) {
        out.Int(std::int32_t(list.size()));
        for (const std::uint32_t index : list)
            out.Int(std::int32_t(index));
    };
    for (const CBinaryObjModel::Group& group : model.groups) {
        out.String(group.key.objectName).String(group.key.groupName).String(group.key.materialName);
        out.Int(group.key.smoothingGroup).Int(group.key.attributeFlags).Int(std::int32_t(group.elements.size()));
        for (const CBinaryObjModel::Element& element : group.elements) {
            out.Int(element.type);
            indices(element.positions);
            indices(element.normals);
            indices(element.texCoords);
        }
    }
    return out.Bytes();
}

} // namespace kbe::test
