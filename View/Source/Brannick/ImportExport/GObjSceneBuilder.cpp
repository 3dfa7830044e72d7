/*
 * Turns the elements that were read into renderables for a scene. BuildGroupNode and
 * BuildVisualNode share BuildNodes, which makes a state set for each material and then has
 * BuildRenderable make up to three renderables per group: points, lines and faces. Vertices are
 * written out corner by corner, so positions, normals and texture coordinates have to be expanded
 * in the same order. Faces without normals get them on the way, which changes the elements and
 * adds to m_normals, so building also alters the reader.
 */
#include <Brannick/GObjReader.h>

#include <Brannick/GGroupNode.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureState.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CColor.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>
#include <Orvell/GStdStringTrans.h>

#include <unordered_map>

namespace kbe::obj {

namespace {

constexpr float c_alphaReference = 0.5f;

void Log(const std::wstring& message, EnLogLevel level)
{
    CSingleton<CLogManager>::GetInstance().Log(message, level);
}

/// The corner numbers an element of the kind emits, in order: every corner of a point, the
/// two ends of each segment between consecutive corners of a line, three corners of each
/// triangle of a face (a triangle's own, or those of the cut of a larger face, taken from
/// `triangles`, which moves past them).
template <class TVisit>
void EmitCorners(const CElement& element, const std::uint32_t*& triangles, const TVisit& visit)
{
    const std::uint32_t n = std::uint32_t(element.positionIndices.size());
    switch (element.type) {
    case ET_POINT:
        for (std::uint32_t i = 0; i < n; ++i)
            visit(i);
        break;
    case ET_LINE:
        for (std::uint32_t i = 0; i + 1 < n; ++i) {
            visit(i);
            visit(i + 1);
        }
        break;
    case ET_FACE:
        if (n == 3) {
            visit(0);
            visit(1);
            visit(2);
        }
        // A face of n corners takes 3 * (n - 2) numbers, nine for a pentagon, so
        // TriangulateInRange has to append exactly n - 2 triangles for it; one more or less would
        // shift the cuts of the faces after it.
        for (std::uint32_t i = 0; n > 3 && i < 3 * (n - 2); ++i)
            visit(*triangles++);
        break;
    }
}

} // namespace

template <class TTake>
void CObjReader::BuildNodes(const TTake& take)
{
    std::map<std::string, CRefPtr<CStateSet>> stateSets;
    CStateSetManager& sharing = CSingleton<CStateSetManager>::GetInstance();
    for (const auto& [name, material] : m_materials) {
        const CRefPtr<CStateSet> made = MakeStateSet(name);
        // The map keeps what the manager returns, while `made` lets go of the new set at the end
        // of the round.
        stateSets[name] = sharing.GetSharedStateSet(made.get());
    }
    for (const auto& [key, elements] : m_groups) {
        const std::size_t outside =
            std::size_t(std::count_if(elements.begin(), elements.end(),
                                      [this](const CRefPtr<CElement>& element) { return !IsInRange(*element); }));
        if (outside > 0)
            Log(L"Obj group #" + GStdStringTrans::StringToWString(key.groupName) + L"# drops " +
                    std::to_wstring(outside) + L" elements whose indices lie outside the model's arrays",
                LL_REPORT);
        std::vector<CRefPtr<CPrimitiveRenderable>> renderables;
        // A renderable has a single primitive type, so the kinds are built apart; null means the
        // group has none of the kind to draw.
        for (const EnElementType kind : {ET_POINT, ET_LINE, ET_FACE}) {
            CRefPtr<CPrimitiveRenderable> renderable = BuildRenderable(elements, key, kind);
            if (!renderable)
                continue;
            // A material that is not among m_materials leaves the renderable without a state set
            // from here.
            const auto stateSet = stateSets.find(key.materialName);
            if (stateSet != stateSets.end())
                renderable->SetStateSet(stateSet->second.get());
            renderables.push_back(std::move(renderable));
        }
        if (!renderables.empty())
            take(renderables);
    }
}

void CObjReader::BuildGroupNode(CGroupNode* group)
{
    BuildNodes([group](const std::vector<CRefPtr<CPrimitiveRenderable>>& renderables) {
        const CRefPtr<CVisualNode> node = new CVisualNode;
        for (const CRefPtr<CPrimitiveRenderable>& renderable : renderables)
            node->AddRenderable(renderable.get());
        group->AddChild(node.get());
    });
}

void CObjReader::BuildVisualNode(CVisualNode* node)
{
    BuildNodes([node](const std::vector<CRefPtr<CPrimitiveRenderable>>& renderables) {
        for (const CRefPtr<CPrimitiveRenderable>& renderable : renderables)
            node->AddRenderable(renderable.get());
    });
}

// The caller takes over the returned pointer. A diffuse map that cannot be found or loaded is
// skipped, and the material keeps its colours.
CStateSet* CObjReader::MakeStateSet(const std::string& materialName)
{
    const Material& material = GetMaterial(materialName);
    CRefPtr<CStateSet> stateSet = new CStateSet;
    stateSet->SetAmbient(CColor::MakeFromFloatArray(material.ambient));
    stateSet->SetDiffuse(CColor::MakeFromFloatArray(material.diffuse));
    stateSet->SetSpecular(CColor::MakeFromFloatArray(material.specular));
    // Maps 0 to 100 onto 0 to 128: an exponent of 50 gives 64. The conversion comes first so that
    // the division keeps its fraction.
    stateSet->SetShininess(float(material.specularExponent) / 100 * 128);
    CTextureManager* textures = CTextureManager::GetInstance();
    for (const TextureMap& map : material.textures) {
        if (map.fileName.empty() || map.type != TT_DIFFUSE)
            continue;
        const std::wstring path = m_files.FindLogged(CModelPath::Join(m_folder, CModelPath::DecodeName(map.fileName)));
        if (path.empty() || !textures)
            continue;
        CTexture* texture = textures->GetOrCreateByFile(path, TU_MIPMAP);
        if (!texture) {
            Log(L"Cannot read the texture #" + path + L"#", LL_REPORT);
            continue;
        }
        CTextureState* state = stateSet->CreateTextureState(texture, 0);
        if (map.clamp) {
            for (const auto parameter : {CTextureState::WP_FIRST, CTextureState::WP_SECOND, CTextureState::WP_THIRD})
                state->SetWrap(parameter, CTextureState::WM_CLAMP_TO_EDGE);
        }
    }
    // Translucent materials are blended; the alpha test then cuts at the same fraction of
    // their own opacity, so that the material itself never fails it.
    const float opacity = material.diffuse[3];
    stateSet->SetAlphaTestFunction(FTF_GREATER_EQUAL);
    if (opacity < 1) {
        stateSet->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
        // An opacity of 0.4 gives a reference of 0.2; a negative opacity counts as 0.
        stateSet->SetAlphaTestReferenceValue(c_alphaReference * std::max(opacity, 0.0f));
    } else {
        stateSet->SetAlphaTestReferenceValue(c_alphaReference);
    }
    return stateSet.release();
}

// The faces have to be in range and without normals, as positions are indexed unchecked and normal
// indices are appended. Smoothing group 0 gives each face one flat normal; other groups average
// over the faces passed in, so smoothing ends at the border of the element group. A second build
// finds these normals in place and makes no new ones.
void CObjReader::GenerateNormals(const std::vector<CElement*>& faces, std::int32_t smoothingGroup)
{
    const auto faceNormal = [this](const CElement& face) {
        if (face.positionIndices.size() < 3)
            return CVec3<float>();
        const CVec3<float>& p0 = m_positions[face.positionIndices[0]];
        // The length is twice the area of the triangle of the first three corners: (0, 0, 0), (2,
        // 0, 0) and (0, 3, 0) give (0, 0, 6).
        return (m_positions[face.positionIndices[1]] - p0).Cross(m_positions[face.positionIndices[2]] - p0);
    };
    if (smoothingGroup == 0) {
        for (CElement* face : faces) {
            const std::uint32_t index = std::uint32_t(m_normals.size());
            m_normals.push_back(faceNormal(*face).Normalized());
            for (std::size_t i = 0; i < face->positionIndices.size(); ++i)
                face->normalIndices.push_back(index);
        }
        return;
    }
    // Larger faces weigh more: the face normals are summed before they are normalised.
    std::unordered_map<std::uint32_t, CVec3<float>> sums;
    for (const CElement* face : faces) {
        const CVec3<float> normal = faceNormal(*face);
        // Sums are kept by position index, so corners at the same place with different indices are
        // not smoothed together.
        for (const std::uint32_t position : face->positionIndices)
            sums[position] += normal;
    }
    for (auto& [position, sum] : sums)
        sum.Normalize();
    for (CElement* face : faces) {
        for (const std::uint32_t position : face->positionIndices) {
            // The size before the push is the index of the new entry. Each corner gets its own
            // entry, whether or not it shares its position.
            face->normalIndices.push_back(std::uint32_t(m_normals.size()));
            m_normals.push_back(sums[position]);
        }
    }
}

CPrimitiveRenderable* CObjReader::BuildRenderable(const ElementArray& elements, const GroupKey& key, EnElementType kind)
{
    std::vector<CElement*> chosen;
    std::vector<CElement*> withoutNormals;
    for (const CRefPtr<CElement>& element : elements) {
        // GenerateNormals, TriangulateInRange and the expansion below index the arrays unchecked,
        // so this test has to stand before them.
        if (element->type != kind || !IsInRange(*element))
            continue;
        chosen.push_back(element.get());
        if (kind == ET_FACE && element->normalIndices.empty())
            withoutNormals.push_back(element.get());
    }
    GenerateNormals(withoutNormals, key.smoothingGroup);
    std::size_t corners = 0, normals = 0, texCoords = 0;
    for (const CElement* element : chosen) {
        corners += element->positionIndices.size();
        normals += element->normalIndices.size();
        texCoords += element->texCoordIndices.size();
    }
    if (corners == 0)
        return nullptr;
    // Equal totals mean that every chosen element has the attribute, given lists that are either
    // empty or complete, as ReadElement leaves them.
    const bool hasNormals = normals == corners;
    const bool hasTexCoords = texCoords == corners;

    // The cuts of the faces larger than triangles, made once for the three attributes.
    std::vector<std::uint32_t> triangles;
    std::size_t emitted = 0;
    for (const CElement* element : chosen) {
        const std::size_t n = element->positionIndices.size();
        if (kind == ET_FACE && n > 3)
            TriangulateInRange(*element, triangles);
        // Counts the corners EmitCorners will visit, to reserve room: 6 for a line of four
        // corners, 3 for a triangle. Larger faces count 0 here and are added through
        // triangles.size().
        emitted += kind == ET_FACE ? (n == 3 ? 3 : 0) : kind == ET_LINE ? 2 * (n > 0 ? n - 1 : 0) : n;
    }
    emitted += triangles.size();
    // One attribute at a time, so that only one expanded array lives beside the buffer.
    const auto expand = [&](auto attribute) {
        std::vector<decltype(attribute(*chosen.front(), 0))> values;
        values.reserve(emitted);
        // EmitCorners moves this pointer, so it starts anew for each attribute, and the elements
        // have to come in the order in which they were cut.
        const std::uint32_t* cut = triangles.data();
        for (const CElement* element : chosen)
            EmitCorners(*element, cut, [&](std::uint32_t corner) { values.push_back(attribute(*element, corner)); });
        return values;
    };
    CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
    // The declaration and the arrays set below follow the same two flags and have to stay in step.
    renderable->ModifyVertexDeclaration(
        CPrimitiveRenderable::PRA_POSITION | (hasNormals ? CPrimitiveRenderable::PRA_NORMAL : 0), hasTexCoords ? 1 : 0);
    renderable->SetPrimitiveType(kind == ET_POINT ? OT_POINT_LIST : kind == ET_LINE ? OT_LINE_LIST : OT_TRIANGLE_LIST);
    renderable->SetVertexArray(
        expand([this](const CElement& e, std::uint32_t c) { return m_positions[e.positionIndices[c]]; }), true);
    if (hasNormals)
        renderable->SetNormalArray(
            expand([this](const CElement& e, std::uint32_t c) { return m_normals[e.normalIndices[c]]; }));
    if (hasTexCoords)
        renderable->SetTextureArray(
            0, expand([this](const CElement& e, std::uint32_t c) { return m_texCoords[e.texCoordIndices[c]]; }));
    return renderable.release();
}

} // namespace kbe::obj
