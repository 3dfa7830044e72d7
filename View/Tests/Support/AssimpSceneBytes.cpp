/*
 * Turns arbitrary bytes into an Assimp scene, the same bytes into the same scene, and refuses no
 * input. SceneFromBytes reads the counts and then hands one CFields cursor by reference to a
 * builder for each part, which takes its fields from where the previous one stopped. The order of
 * the reads is therefore the format: adding, dropping or swapping one changes the meaning of the
 * bytes after it. The parts are made on the heap and passed on to the scene, while the tables at
 * the top supply names, keys and numbers.
 */
#include "Support/AssimpSceneBytes.h"

#include "Support/AssimpScenes.h"

#include <assimp/material.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace kbe::test {

// A byte picks an entry modulo the table's size, so adding an entry changes what existing inputs
// mean; with 8 names, byte 9 gives entry 1. The extern declaration in the header is what gives
// these constants external linkage.
const std::vector<std::string> c_names = {
    "Box",
    "Box_$AssimpFbx$_Translation",
    "Box_$AssimpFbx$_Rotation",
    "lamp",
    "",
    std::string(1000, 'n') + "_$AssimpFbx$_Pivot",
    std::string(1024, 'x'),
    "Bone",
};

// A scene gets at most 3 textures, so *0 and *1 may or may not exist while *99 never does.
const std::vector<std::string> c_textureNames = {
    "*0", "*1", "*-1", "*abc", "*99", "", "wood.png", "..\\maps\\wood.png", "C:\\m\\wood.png", "*",
};

const std::vector<std::string> c_keys = {"UpAxis", "UnitScaleFactor", "SourceAsset_Format", "Other"};

const std::vector<double> c_values = {
    0,
    1,
    2,
    0.5,
    2.54,
    -1,
    24,
    1000,
    std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    1e30,
    20,
};

namespace {

/// The bytes as fields; past the end, zeros.
class CFields
{
public:
    CFields(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) { }

    // The position stops at the end, so any number of further reads is allowed, and data is never
    // read when size is 0.
    std::uint8_t Byte() { return m_position < m_size ? m_data[m_position++] : 0; }
    // The count must not be 0, as the modulo would be undefined.
    unsigned int Below(unsigned int count) { return Byte() % count; }
    template <class T>
    const T& Choose(const std::vector<T>& table)
    {
        return table[Byte() % table.size()];
    }
    float Value() { return float(Choose(c_values)); }
    // Runs from -8 for byte 0 to 7.9375 for byte 255 in exact steps of 1/16, so input that has run
    // out gives -8, not 0.
    float Coordinate() { return (float(Byte()) - 128) / 16; }
    // Braces: the fields are read in the order written.
    aiVector3D Vector() { return aiVector3D{Coordinate(), Coordinate(), Coordinate()}; }
    /// The next bytes, as many as there are up to the count.
    std::vector<std::uint8_t> Bytes(std::size_t count)
    {
        std::vector<std::uint8_t> bytes;
        // Stops at the end instead of adding zeros as Byte does, so the result can be shorter than
        // asked.
        while (bytes.size() < count && m_position < m_size)
            bytes.push_back(m_data[m_position++]);
        return bytes;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_position = 0;
};

aiMatrix4x4 Transform(CFields& in)
{
    switch (in.Below(6)) {
    case 1:
        return MakeTransform(aiVector3D(1, 2, 3));
    case 2:
        return MakeTransform(aiVector3D(), aiVector3D(0, 0, 1), float(std::numbers::pi / 2));
    case 3:
        return MakeTransform(aiVector3D(), aiVector3D(0, 0, 1), 0, 2);
    case 4:
        return MakeTransform(aiVector3D(), aiVector3D(0, 0, 1), 0, 0);
    case 5:
        return MakeTransform(aiVector3D(), aiVector3D(0, 0, 1), 0, std::nanf(""));
    default:
        return aiMatrix4x4();
    }
}

void AddMetadata(CFields& in, aiMetadata& metadata)
{
    const std::string& key = in.Choose(c_keys);
    switch (in.Below(8)) {
    case AI_BOOL:
        metadata.Add(key, in.Byte() % 2 == 1);
        break;
    case AI_INT32:
        metadata.Add(key, std::int32_t(in.Below(4)));
        break;
    case AI_UINT64:
        metadata.Add(key, std::uint64_t(in.Byte()));
        break;
    case AI_FLOAT:
        // The C++ type of the argument decides the stored type: Value gives a float here, Choose a
        // double in the next case.
        metadata.Add(key, in.Value());
        break;
    case AI_DOUBLE:
        metadata.Add(key, in.Choose(c_values));
        break;
    case AI_AISTRING:
        metadata.Add(key, aiString(in.Choose(c_names)));
        break;
    case AI_AIVECTOR3D:
        metadata.Add(key, aiVector3D{in.Value(), in.Value(), in.Value()});
        break;
    default:
        metadata.Add(key, aiMetadata());
        break;
    }
}

aiMesh* Mesh(CFields& in)
{
    std::vector<aiVector3D> positions(in.Below(12));
    for (aiVector3D& position : positions)
        position = in.Vector();
    std::vector<std::vector<unsigned int>> faces(in.Below(12));
    for (std::vector<unsigned int>& face : faces) {
        face.resize(in.Below(5));
        for (unsigned int& index : face) {
            // Indices are not limited to the vertices: with at most 11 of them, byte 200 names
            // none.
            index = in.Byte();
            if (index == 255)
                index = 0xFFFFFFFF;
        }
    }
    const std::uint8_t flags = in.Byte();
    aiMesh* mesh = MakeMesh(positions, faces, in.Byte());
    // An empty mesh still gets arrays of one element; the copy of the positions then leaves that
    // element at its zero default.
    const std::size_t count = std::max<std::size_t>(positions.size(), 1);
    if (flags & 1) {
        mesh->mNormals = new aiVector3D[count];
        std::fill(mesh->mNormals, mesh->mNormals + count, aiVector3D(0, 0, 1));
    }
    if (flags & 2) {
        mesh->mTextureCoords[0] = new aiVector3D[count];
        std::copy(positions.begin(), positions.end(), mesh->mTextureCoords[0]);
        mesh->mNumUVComponents[0] = 2;
    }
    if (flags & 4)
        mesh->mPrimitiveTypes |= aiPrimitiveType_NGONEncodingFlag;
    return mesh;
}

aiMaterial* Material(CFields& in)
{
    auto* material = new aiMaterial;
    // A bit that is not set takes no bytes: flags 5 is followed by one byte for opacity and one
    // for specular, and nothing else.
    const std::uint8_t flags = in.Byte();
    if (flags & 1) {
        const float opacity = in.Value();
        material->AddProperty(&opacity, 1, AI_MATKEY_OPACITY);
    }
    if (flags & 2) {
        const aiColor4D diffuse{in.Value(), in.Value(), in.Value(), in.Value()};
        material->AddProperty(&diffuse, 1, AI_MATKEY_COLOR_DIFFUSE);
    }
    if (flags & 4) {
        const float specular = in.Value();
        const aiColor4D colour(specular, specular, specular, 1);
        material->AddProperty(&colour, 1, AI_MATKEY_COLOR_SPECULAR);
    }
    if (flags & 8) {
        const float shininess = in.Value();
        material->AddProperty(&shininess, 1, AI_MATKEY_SHININESS);
    }
    if (flags & 16) {
        const int twoSided = in.Byte();
        material->AddProperty(&twoSided, 1, AI_MATKEY_TWOSIDED);
    }
    if (flags & 32) {
        const aiString name(in.Choose(c_textureNames));
        material->AddProperty(&name, AI_MATKEY_TEXTURE_DIFFUSE(0));
    }
    return material;
}

/// A PNG file of one white pixel.
const std::vector<std::uint8_t> c_onePixelPng = {
    0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
    0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00, 0x00, 0x90, 0x77, 0x53, 0xDE, 0x00, 0x00, 0x00,
    0x0C, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xFF, 0xFF, 0x3F, 0x00, 0x05, 0xFE, 0x02, 0xFE, 0x0D,
    0xEF, 0x46, 0xB8, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

aiTexture* Texture(CFields& in)
{
    const std::string& name = in.Choose(c_textureNames);
    aiTexture* texture = nullptr;
    switch (in.Below(3)) {
    case 0:
        // The length byte is read before the data; exhausted input gives length 0 and an empty
        // file.
        texture = MakeCompressedTexture(in.Bytes(in.Byte()), name);
        break;
    case 1: {
        // Declarators are evaluated left to right, so width is read first. Adding 1 rules out an
        // empty picture, and the limit is 8 * 8 = 64 texels, 256 bytes of input.
        const unsigned int width = 1 + in.Below(8), height = 1 + in.Below(8);
        std::vector<aiTexel> texels(width * height);
        for (aiTexel& texel : texels)
            texel = aiTexel{in.Byte(), in.Byte(), in.Byte(), in.Byte()};
        texture = MakeTexelTexture(width, height, texels);
        texture->mFilename.Set(name);
        break;
    }
    default:
        texture = MakeCompressedTexture(c_onePixelPng, name);
        break;
    }
    return texture;
}

aiLight* Light(CFields& in)
{
    auto* light = new aiLight;
    light->mType = aiLightSourceType(in.Below(6));
    light->mName.Set(in.Choose(c_names));
    light->mColorDiffuse = aiColor3D{in.Value(), in.Value(), in.Value()};
    light->mPosition = in.Vector();
    light->mDirection = in.Vector();
    // The two cones are independent values, so the inner may exceed the outer or be NaN.
    light->mAngleInnerCone = in.Value();
    light->mAngleOuterCone = in.Value();
    return light;
}

template <class TKey, class TValue>
void Keys(CFields& in, TKey*& keys, unsigned int& count, const TValue& value)
{
    // Calls value once per key, right after the key's time is read, and value reads from the same
    // cursor. Times are not sorted and may repeat or be NaN.
    count = in.Below(6);
    keys = new TKey[std::max(count, 1u)];
    for (unsigned int i = 0; i < count; ++i) {
        keys[i].mTime = in.Choose(c_values);
        keys[i].mValue = value();
    }
}

aiAnimation* Animation(CFields& in)
{
    auto* animation = new aiAnimation;
    animation->mName.Set(in.Choose(c_names));
    animation->mDuration = in.Choose(c_values);
    animation->mTicksPerSecond = in.Choose(c_values);
    std::vector<aiNodeAnim*> channels(in.Below(4));
    for (aiNodeAnim*& channel : channels) {
        channel = new aiNodeAnim;
        channel->mNodeName.Set(in.Choose(c_names));
        Keys(in, channel->mPositionKeys, channel->mNumPositionKeys, [&] { return in.Vector(); });
        Keys(in, channel->mRotationKeys, channel->mNumRotationKeys, [&] {
            return aiQuaternion{in.Value(), in.Value(), in.Value(), in.Value()};
        });
        Keys(in, channel->mScalingKeys, channel->mNumScalingKeys, [&] { return in.Vector(); });
    }
    AddChannels(*animation, channels);
    return animation;
}

} // namespace

std::unique_ptr<aiScene> SceneFromBytes(const std::uint8_t* data, std::size_t size)
{
    CFields in(data, size);
    // Empty input leaves one node and nothing else: it is named Box, entry 0 of the names, and has
    // no mesh numbers and the identity as its transform.
    const unsigned int nodes = 1 + in.Below(16), meshes = in.Below(6), materials = in.Below(4), textures = in.Below(4),
                       lights = in.Below(6), animations = in.Below(3), metadata = in.Below(8);
    std::unique_ptr<aiScene> scene = MakeScene(nullptr);
    if (metadata > 0) {
        scene->mMetaData = new aiMetadata;
        for (unsigned int i = 0; i < metadata; ++i)
            AddMetadata(in, *scene->mMetaData);
    }
    // Plain pointers for picking parents; each node belongs to its parent, and the root to the
    // scene once it is assigned below.
    std::vector<aiNode*> made;
    for (unsigned int i = 0; i < nodes; ++i) {
        const std::string& name = in.Choose(c_names);
        // Choosing among the nodes already made rules out cycles and keeps Below from getting 0.
        // For node 3, byte 7 gives parent 7 % 3 = 1; the root takes no parent byte.
        aiNode* parent = i == 0 ? nullptr : made[in.Below(i)];
        std::vector<unsigned int> meshNumbers(in.Below(3));
        for (unsigned int& number : meshNumbers)
            number = in.Byte();
        // Name and mesh numbers are already read, so Transform is the only argument that moves the
        // cursor and the order in which arguments are evaluated does not matter.
        aiNode* node = MakeNode(name, Transform(in), meshNumbers);
        if (parent)
            parent->addChildren(1, &node);
        made.push_back(node);
    }
    scene->mRootNode = made[0];
    for (unsigned int i = 0; i < meshes; ++i)
        AddMeshes(*scene, {Mesh(in)});
    for (unsigned int i = 0; i < materials; ++i)
        AddMaterials(*scene, {Material(in)});
    for (unsigned int i = 0; i < textures; ++i)
        AddTextures(*scene, {Texture(in)});
    for (unsigned int i = 0; i < lights; ++i)
        AddLights(*scene, {Light(in)});
    for (unsigned int i = 0; i < animations; ++i)
        AddAnimations(*scene, {Animation(in)});
    return scene;
}

} // namespace kbe::test
