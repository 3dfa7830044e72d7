/*
 * Collects vertices, indices, normals, tangents and texture coordinates and writes them, together
 * with the drawing settings, into a stream renderable, joining calls that share the same state
 * into one record. A setter that changes a value first flushes the pending geometry, so that
 * geometry is written with the settings it was added under. The AddPrimitiveData overloads check a
 * call through BeginCall, which also fixes the modes, and then append attributes before positions.
 * Pending data lies either in the attached CRenderableBuffer or in the builder's own vectors, and
 * FlushData empties both. Set the renderable before settings and geometry, because
 * SetCurStreamRenderable forgets both.
 */
#include <Brannick/GStreamRenderableBuilder.h>

#include <Brannick/GRenderableBuffer.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <tuple>
#include <utility>

namespace kbe {

namespace {

bool SameFloat(float a, float b)
{
    // The comparison is exact and has no tolerance, so the smallest change in a width or offset
    // starts a new record, while 0.0 and -0.0 count as the same.
    return !(a < b) && !(b < a);
}

// Strips and fans link each vertex to the ones before it, so two of them cannot share a record:
// two strips of 4 vertices joined into one of 8 would draw extra triangles between them. Separate
// triangles or lines can simply be appended.
bool IsSeparateEachTime(EnPrimitiveType type)
{
    return type == OT_LINE_STRIP || type == OT_TRIANGLE_STRIP || type == OT_TRIANGLE_FAN;
}

} // namespace

CStreamRenderableBuilder::CStreamRenderableBuilder(bool)
{
    Reset();
}

CStreamRenderableBuilder::~CStreamRenderableBuilder()
{
    // A destructor cannot pass the failure on: what could not be written is reported.
    try {
        // Switching to null runs the same steps as a change of renderable: flush, memory
        // optimisation, shader off and bounding box marked dirty. With no renderable set it
        // returns at once and pending geometry is dropped.
        SetCurStreamRenderable(nullptr);
    } catch (const std::exception&) {
        CSingleton<CLogManager>::GetInstance().Log(
            L"A stream renderable builder could not finish its stream renderable.", LL_FAILED_OPERATION);
    }
}

// ---- Life -----------------------------------------------------------------------------------------

void CStreamRenderableBuilder::Reset()
{
    // The primitive type is always known: readers take a stream without COMMAND_PRIMITIVE_TYPE
    // for triangles, while the builder (and the tagged builder's counts) go by its cached type.
    m_known = m_changed = SB_PRIMITIVE_TYPE;
    // Only pending geometry and the bit masks are cleared. The cached setting values, the texture
    // states and the index, normal, tangent and texture modes keep what they had.
    m_positions.clear();
    m_indices.clear();
    m_normals.clear();
    m_tangents.clear();
    m_texCoordSets.clear();
}

void CStreamRenderableBuilder::SetCurStreamRenderable(CStreamRenderable* renderable)
{
    // Setting the current renderable again changes nothing: pending geometry stays pending and the
    // known settings stay known.
    if (renderable == m_renderable.get())
        return;
    // All of this writes into the old renderable, so it must run before m_renderable is replaced.
    // Afterwards the flush would put the old geometry into the new renderable.
    if (m_renderable) {
        FinishBuild();
        if (m_textureMode)
            DisableTexture();
        if (m_shader)
            m_renderable->DisableShader();
        m_renderable->DirtyNodeBoundingBox();
    }
    m_renderable = renderable;
    // The new renderable has received no settings yet. Clearing the known bits makes the first
    // call of a setter count as a change even if its value equals the cached one; otherwise that
    // setting would never reach the new stream. Geometry gathered while no renderable was set is
    // dropped here too.
    Reset();
    if (m_buffer)
        m_buffer->Reset();
}

void CStreamRenderableBuilder::FinishBuild()
{
    // The flush comes first so that the last record is already in the renderable when its memory
    // is optimised, and is written before the texture is switched off.
    FlushData();
    if (m_textureMode)
        DisableTexture();
    if (m_renderable)
        m_renderable->OptimizeMemory();
}

void CStreamRenderableBuilder::SetCurrentBuffer(CRenderableBuffer* buffer)
{
    // A null buffer is ignored and the present one stays attached.
    if (!buffer)
        return;
    // FlushData reads m_buffer, so the old buffer has to be written out before the pointer
    // changes.
    if (buffer != m_buffer)
        FlushData();
    m_buffer = buffer;
    m_buffer->Reset();
}

void CStreamRenderableBuilder::DisableTexture()
{
    if (m_renderable)
        m_renderable->DisableTexture();
}

// ---- Settings -------------------------------------------------------------------------------

template <class T, class Equal>
void CStreamRenderableBuilder::Apply(T& stored, const T& value, std::uint32_t bit, Equal&& equal)
{
    // A bit missing from m_known means this setting has not been given for the current renderable.
    // The cached value then says nothing about the stream, so the new one is taken without
    // comparing.
    if (!(m_known & bit)) {
        // Geometry already pending was given before the setting: it keeps the state it had.
        FlushData();
        stored = value;
        m_known |= bit;
        m_changed |= bit;
        return;
    }
    if (equal())
        return;
    // WriteSettings reads the cached members, so the flush must precede the assignment. With red
    // set, 3 vertices added and then blue set, the flush writes red and the 3 vertices; blue is
    // only marked as changed and goes out with the next record.
    FlushData();
    stored = value;
    m_changed |= bit;
}

void CStreamRenderableBuilder::SetColor(const CColor& colour)
{
    Apply(m_colour, colour, SB_COLOR, [&] { return !(m_colour != colour); });
}

void CStreamRenderableBuilder::SetHighLightColor(const CColor& colour)
{
    Apply(m_highlightColour, colour, SB_HIGHLIGHT_COLOR, [&] { return !(m_highlightColour != colour); });
}

void CStreamRenderableBuilder::SetLineWidth(float width)
{
    Apply(m_lineWidth, width, SB_LINE_WIDTH, [&] { return SameFloat(m_lineWidth, width); });
}

void CStreamRenderableBuilder::SetPointSize(float size)
{
    Apply(m_pointSize, size, SB_POINT_SIZE, [&] { return SameFloat(m_pointSize, size); });
}

void CStreamRenderableBuilder::SetLineStipple(int factor, int pattern)
{
    // Two members share one bit, so they pass through Apply as a pair and cause at most one flush.
    // Apply works on this local copy; the members keep their old values during the flush, which
    // therefore writes the old stipple, and take the new ones only afterwards.
    std::pair<int, int> stored{m_lineStippleFactor, m_lineStipplePattern};
    Apply(stored, {factor, pattern}, SB_LINE_STIPPLE,
          [&] { return m_lineStippleFactor == factor && m_lineStipplePattern == pattern; });
    std::tie(m_lineStippleFactor, m_lineStipplePattern) = stored;
}

void CStreamRenderableBuilder::SetLineSmoothing(bool enabled)
{
    Apply(m_lineSmoothing, enabled, SB_LINE_SMOOTH, [&] { return m_lineSmoothing == enabled; });
}

void CStreamRenderableBuilder::SetFaceMode(EnFaceMode mode)
{
    Apply(m_faceMode, mode, SB_FACE_MODE, [&] { return m_faceMode == mode; });
}

void CStreamRenderableBuilder::SetPolygonMode(EnPolygonMode mode)
{
    Apply(m_polygonMode, mode, SB_POLYGON_MODE, [&] { return m_polygonMode == mode; });
}

void CStreamRenderableBuilder::SetPolygonOffset(float factor, float units)
{
    // Handled like the line stipple: a change in either number replaces both, and the members are
    // updated only after the flush has written the old offset.
    std::pair<float, float> stored{m_polygonOffsetFactor, m_polygonOffsetUnits};
    Apply(stored, {factor, units}, SB_POLYGON_OFFSET,
          [&] { return SameFloat(m_polygonOffsetFactor, factor) && SameFloat(m_polygonOffsetUnits, units); });
    std::tie(m_polygonOffsetFactor, m_polygonOffsetUnits) = stored;
}

void CStreamRenderableBuilder::SetLightingEnabled(bool enabled)
{
    Apply(m_lighting, enabled, SB_LIGHTING, [&] { return m_lighting == enabled; });
}

void CStreamRenderableBuilder::SetLightModelTwoSided(bool twoSided)
{
    Apply(m_twoSided, twoSided, SB_TWO_SIDED, [&] { return m_twoSided == twoSided; });
}

void CStreamRenderableBuilder::SetAlphaTestSetting(EnFragTestFunc function, float reference)
{
    std::pair<EnFragTestFunc, float> stored{m_alphaFunction, m_alphaReference};
    Apply(stored, {function, reference}, SB_ALPHA_TEST,
          [&] { return m_alphaFunction == function && SameFloat(m_alphaReference, reference); });
    std::tie(m_alphaFunction, m_alphaReference) = stored;
}

void CStreamRenderableBuilder::SetPrimitiveType(EnPrimitiveType type)
{
    // For strips and fans the test never reports equality, so each call closes the pending record
    // even if the type is unchanged. Callers start a new strip by setting the type again. Setting
    // OT_TRIANGLES-like separate types twice costs nothing.
    Apply(m_primitiveType, type, SB_PRIMITIVE_TYPE,
          [&] { return m_primitiveType == type && !IsSeparateEachTime(type); });
}

void CStreamRenderableBuilder::SetClipPlane(bool enabled)
{
    Apply(m_clipPlane, enabled, SB_CLIP_PLANE, [&] { return m_clipPlane == enabled; });
}

void CStreamRenderableBuilder::SetBlendingFunction(EnSceneBlendFactor source, EnSceneBlendFactor destination,
                                                   EnSceneBlendOperation operation)
{
    // Groups the three values so that one changed factor or operation leads to a single flush
    // under the one blending bit. The members are copied back after Apply, once the old blending
    // has been written.
    struct CBlend
    {
        EnSceneBlendFactor source, destination;
        EnSceneBlendOperation operation;
    } stored{m_blendSource, m_blendDestination, m_blendOperation};
    Apply(stored, {source, destination, operation}, SB_BLENDING, [&] {
        return m_blendSource == source && m_blendDestination == destination && m_blendOperation == operation;
    });
    m_blendSource = stored.source;
    m_blendDestination = stored.destination;
    m_blendOperation = stored.operation;
}

void CStreamRenderableBuilder::SetDepthTestFunction(EnFragTestFunc function)
{
    Apply(m_depthFunction, function, SB_DEPTH_FUNC, [&] { return m_depthFunction == function; });
}

void CStreamRenderableBuilder::SetPolygonStipple(EnPolygonFillPattern pattern)
{
    Apply(m_polygonStipple, pattern, SB_POLYGON_STIPPLE, [&] { return m_polygonStipple == pattern; });
}

void CStreamRenderableBuilder::SetCurShaderProgramAndUniform(ShaderProgramAndUniform* shader)
{
    if (shader) {
        // A pair is recognised by its identity, so passing the one already in use leaves the
        // pending record open.
        Apply(m_shader, CRefPtr<ShaderProgramAndUniform>(shader), SB_SHADER, [&] { return m_shader == shader; });
        return;
    }
    // The shader is already off for this renderable, so there is nothing to flush or disable. A
    // second null call in a row ends here.
    if (!(m_known & SB_SHADER) || !m_shader)
        return;
    // The pair stays held: a switch of stream renderable switches the shader off there too.
    FlushData();
    // This has to follow the flush, since the pending geometry was added while the shader was on
    // and must be written with it.
    if (m_renderable)
        m_renderable->DisableShader();
    // With the known bit gone, setting the very same pair again takes the first-time path in Apply
    // and is marked for writing. If the bit stayed, the pair would compare equal to the held one
    // and the shader would remain off.
    m_known &= ~std::uint32_t(SB_SHADER);
    // WriteSettings does not clear the shader bit itself, so it is removed here to keep a stale
    // change from being carried into later records.
    m_changed &= ~std::uint32_t(SB_SHADER);
}

// ---- Textures -------------------------------------------------------------------------------

void CStreamRenderableBuilder::SetTextureState(std::vector<CTextureState*> states)
{
    // The limit is checked before anything is touched, so a refused list leaves the pending
    // geometry and the current states as they were.
    if (states.size() > c_streamTextureUnits)
        KBE_THROW(L"A stream renderable takes at most eight texture states");
    // The position in the list matters: the same states in another order count as a change and
    // close the pending record.
    const bool same = states.size() == m_textureStates.size() &&
        std::equal(states.begin(), states.end(), m_textureStates.begin(),
                   [](CTextureState* a, const CRefPtr<CTextureState>& b) { return a == b.get(); });
    if (same)
        return;
    FlushData();
    m_textureStates.assign(states.begin(), states.end());
}

void CStreamRenderableBuilder::ClearTextureState()
{
    // Pending geometry was added under these states, so it is written before they are released.
    if (!m_textureStates.empty()) {
        FlushData();
        m_textureStates.clear();
    }
    m_textureMode = false;
}

// ---- Writing --------------------------------------------------------------------------------

void CStreamRenderableBuilder::WriteSettingWithTexState()
{
    WriteSettings(true);
}

void CStreamRenderableBuilder::WriteSetting()
{
    WriteSettings(false);
}

// With full set, point size, polygon stipple and texture states are written as well; FlushData
// uses this form. The short form leaves those settings marked as changed, so the next full write
// still picks them up.
void CStreamRenderableBuilder::WriteSettings(bool full)
{
    CStreamRenderable* r = m_renderable.get();
    // Without a renderable nothing is written and the change bits stay as they are.
    if (!r)
        return;
    if (Due(SB_HIGHLIGHT_COLOR))
        r->AddHighLightColor(m_highlightColour);
    if (Due(SB_COLOR))
        r->AddColor(m_colour);
    if (Due(SB_LINE_WIDTH))
        r->AddLineWidth(m_lineWidth);
    if (full && Due(SB_POINT_SIZE))
        r->AddPointSize(m_pointSize);
    if (Due(SB_LINE_STIPPLE))
        r->AddLineStipple(m_lineStippleFactor, m_lineStipplePattern);
    if (Due(SB_LINE_SMOOTH))
        r->SetLineSmoothing(m_lineSmoothing);
    if (Due(SB_FACE_MODE))
        r->AddFaceMode(m_faceMode);
    if (Due(SB_POLYGON_MODE))
        r->AddPolygonMode(m_polygonMode);
    if (Due(SB_POLYGON_OFFSET))
        r->AddPolygonOffset(m_polygonOffsetFactor, m_polygonOffsetUnits);
    if (Due(SB_LIGHTING))
        r->SetLightingEnabled(m_lighting);
    if (Due(SB_TWO_SIDED))
        r->SetLightModelTwoSided(m_twoSided);
    if (Due(SB_ALPHA_TEST))
        r->AddAlphaTestSetting(m_alphaFunction, m_alphaReference);
    if (Due(SB_PRIMITIVE_TYPE))
        r->AddPrimitiveType(m_primitiveType);
    if (Due(SB_CLIP_PLANE))
        r->SetClipPlane(m_clipPlane);
    if (Due(SB_BLENDING))
        r->SetBlendingFunction(m_blendSource, m_blendDestination, m_blendOperation);
    if (Due(SB_DEPTH_FUNC))
        r->SetDepthTestFunction(m_depthFunction);
    if (Due(SB_SHADER))
        r->SetShaderProgramAndUniform(m_shader.get());
    // Collects the bits this pass is done with. Clip plane, blending, depth function and shader
    // are not in the list, so their change bits stay set after the write.
    std::uint32_t written = SB_HIGHLIGHT_COLOR | SB_COLOR | SB_LINE_WIDTH | SB_LINE_STIPPLE | SB_LINE_SMOOTH |
        SB_FACE_MODE | SB_POLYGON_MODE | SB_POLYGON_OFFSET | SB_LIGHTING | SB_TWO_SIDED | SB_ALPHA_TEST |
        SB_PRIMITIVE_TYPE;
    if (full) {
        // Texture states have no change bit. They are added with each full write whose pending
        // geometry carries texture coordinates, whichever store those coordinates are in, and left
        // out for untextured geometry.
        const bool textured = !m_texCoordSets.empty() || (m_buffer && m_buffer->GetTexGroupCount() > 0);
        if (textured) {
            std::vector<CTextureState*> states;
            for (const CRefPtr<CTextureState>& state : m_textureStates)
                states.push_back(state.get());
            r->AddTextureState(std::move(states));
        }
        if (Due(SB_POLYGON_STIPPLE))
            r->AddPolygonStipple(m_polygonStipple);
        written |= SB_POINT_SIZE | SB_POLYGON_STIPPLE;
    }
    // Sticky bits are taken out of the mask, so a setting among them remains marked although it
    // has just been written.
    m_changed &= ~(written & ~c_stickyBits);
}

// Ends the current record: settings first, then the data they apply to, for each store that holds
// positions. Without positions a store is left alone, so calling this with nothing pending does no
// work. Without a renderable the geometry is discarded, not kept for later.
void CStreamRenderableBuilder::FlushData()
{
    if (m_buffer && m_buffer->GetTriVertexListSize() > 0) {
        if (m_renderable) {
            WriteSettingWithTexState();
            const unsigned int sets = m_buffer->GetTexGroupCount();
            // The buffer's list of set pointers is copied into an array of pointers to const; the
            // coordinates themselves are not copied here.
            std::vector<const CVec2<float>*> groups(m_buffer->GetTexList(), m_buffer->GetTexList() + sets);
            m_renderable->AddPrimitiveData(m_buffer->GetTriVertexList(), m_buffer->GetTriVertexListSize(),
                                           m_buffer->GetTriIndexList(), m_buffer->GetTriVertexIndexSize(),
                                           m_buffer->GetNormalList(), m_buffer->GetNormalListSize(),
                                           m_buffer->GetTangentList(), m_buffer->GetTangentListSize(), groups.data(),
                                           sets, m_buffer->GetTexGroupSizeList());
        }
        m_buffer->Reset();
    }
    if (!m_positions.empty()) {
        if (m_renderable) {
            WriteSettingWithTexState();
            m_renderable->AddPrimitiveData(m_positions, m_indices, m_normals, m_tangents, m_texCoordSets);
        }
        m_positions.clear();
        m_indices.clear();
        m_normals.clear();
        m_tangents.clear();
        m_texCoordSets.clear();
    }
}

// ---- Geometry -------------------------------------------------------------------------------

std::uint32_t CStreamRenderableBuilder::PendingElementCount() const
{
    // In index mode the elements are indices, not vertices: 4 vertices with 6 indices count as 6.
    // Both stores are added up, though BeginCall keeps only one of them filled.
    if (m_indexMode)
        return std::uint32_t(m_indices.size()) + (m_buffer ? m_buffer->GetTriVertexIndexSize() : 0);
    return std::uint32_t(m_positions.size()) + (m_buffer ? m_buffer->GetTriVertexListSize() : 0);
}

bool CStreamRenderableBuilder::HasPendingGeometry() const
{
    // Positions alone decide, by the same test FlushData uses. Normals or coordinates added
    // without positions do not count as pending.
    return !m_positions.empty() || (m_buffer && m_buffer->GetTriVertexListSize() > 0);
}

void CStreamRenderableBuilder::SetMode(bool& mode, bool on)
{
    if (mode == on)
        return;
    // A record either has an attribute for all its vertices or for none. If 3 plain vertices were
    // followed by an indexed call in the same record, no index would refer to those 3, so a change
    // of mode closes the record first.
    FlushData();
    mode = on;
}

void CStreamRenderableBuilder::SetIndexModel(const unsigned int* indices, unsigned int count)
{
    SetMode(m_indexMode, indices && count > 0);
}

void CStreamRenderableBuilder::SetNormalModel(const CVec3<float>* normals, unsigned int count)
{
    SetMode(m_normalMode, normals && count > 0);
}

void CStreamRenderableBuilder::SetTangentModel(const CVec3<float>* tangents, unsigned int count)
{
    SetMode(m_tangentMode, tangents && count > 0);
}

void CStreamRenderableBuilder::SetTextureMode(bool on)
{
    // The old mode is remembered because the texture is disabled only on the step from on to off,
    // and only after SetMode has flushed the textured geometry. Repeated untextured calls do not
    // disable it again.
    const bool wasOn = m_textureMode;
    SetMode(m_textureMode, on);
    if (wasOn && !on)
        DisableTexture();
}

void CStreamRenderableBuilder::ChooseDestination(bool toBuffer)
{
    // Keeps pending geometry in a single store. FlushData writes the buffer before the vectors, so
    // with both filled, records could come out in another order than they were added; data waiting
    // in the other store is therefore written first.
    const bool inBuffer = m_buffer && m_buffer->GetTriVertexListSize() > 0;
    if ((toBuffer && !m_positions.empty()) || (!toBuffer && inBuffer))
        FlushData();
}

void CStreamRenderableBuilder::AddNormalData(const std::vector<CVec3<float>>& normals)
{
    m_normals.insert(m_normals.end(), normals.begin(), normals.end());
}

void CStreamRenderableBuilder::AddNormalData(const CVec3<float>* normals, unsigned int count)
{
    // An attached buffer takes normals given by pointer, while the vector overload appends to the
    // builder's own list. Without a buffer a null pointer adds nothing.
    if (m_buffer)
        m_buffer->AddToNormalList(normals, count);
    else if (normals)
        m_normals.insert(m_normals.end(), normals, normals + count);
}

void CStreamRenderableBuilder::AddTangentData(const std::vector<CVec3<float>>& tangents)
{
    m_tangents.insert(m_tangents.end(), tangents.begin(), tangents.end());
}

void CStreamRenderableBuilder::AddTangentData(const CVec3<float>* tangents, unsigned int count)
{
    if (m_buffer)
        m_buffer->AddToTangentList(tangents, count);
    else if (tangents)
        m_tangents.insert(m_tangents.end(), tangents, tangents + count);
}

bool CStreamRenderableBuilder::IsTexValid(const CoordinateSets& sets, std::size_t vertexCount)
{
    // Each set needs exactly one coordinate per vertex: for 4 vertices, sets of 4 and 4 pass and
    // sets of 4 and 3 do not. An empty list of sets is refused.
    return !sets.empty() &&
        std::all_of(sets.begin(), sets.end(), [vertexCount](const auto& set) { return set.size() == vertexCount; });
}

bool CStreamRenderableBuilder::IsTexValid(CoordinateArrays sets, unsigned int setCount, unsigned int vertexCount)
{
    // The arrays carry no length of their own. Only calls with exactly six vertices are accepted,
    // which matches the fixed six coordinates AddCoordinateArrays takes from each set.
    return sets && setCount > 0 && vertexCount == 6;
}

void CStreamRenderableBuilder::AppendPositions(const CVec3<float>* vertices, unsigned int count, bool pointerForm)
{
    if (ToBuffer(pointerForm))
        m_buffer->AddToTriList(vertices, count);
    else
        m_positions.insert(m_positions.end(), vertices, vertices + count);
}

void CStreamRenderableBuilder::AppendIndexed(const CVec3<float>* vertices, unsigned int vertexCount,
                                             const unsigned int* indices, unsigned int indexCount, bool pointerForm)
{
    // Without indices the vertices are added plainly, so callers may pass null or a zero count.
    if (!indices || indexCount == 0) {
        AppendPositions(vertices, vertexCount, pointerForm);
        return;
    }
    if (ToBuffer(pointerForm)) {
        // Indices count from the first vertex of their own call, so they are shifted by the number
        // already stored. The base must be read before the vertices go in: with 4 vertices stored,
        // indices 0, 1, 2 become 4, 5, 6.
        const unsigned int base = m_buffer->GetTriVertexListSize();
        // If the buffer does not take the vertices, the indices are left out too, as they would
        // point at positions that are not there.
        if (!m_buffer->AddToTriList(vertices, vertexCount))
            return;
        for (unsigned int i = 0; i < indexCount; ++i)
            m_buffer->AddToIndexList(indices[i] + base);
        return;
    }
    const auto base = unsigned(m_positions.size());
    m_positions.insert(m_positions.end(), vertices, vertices + vertexCount);
    m_indices.reserve(m_indices.size() + indexCount);
    for (unsigned int i = 0; i < indexCount; ++i)
        m_indices.push_back(indices[i] + base);
}

void CStreamRenderableBuilder::AddVertexData(const CVec3<float>* vertices, unsigned int count)
{
    AppendPositions(vertices, count, true);
}

void CStreamRenderableBuilder::AddVertexData(const std::vector<CVec3<float>>& vertices)
{
    AppendPositions(vertices.data(), unsigned(vertices.size()), false);
}

void CStreamRenderableBuilder::AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                     const unsigned int* indices, unsigned int indexCount)
{
    AppendIndexed(vertices, vertexCount, indices, indexCount, true);
}

void CStreamRenderableBuilder::AddVertexAndIndexData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                     const std::vector<unsigned int>& indices)
{
    // The vertices come as a pointer, and that alone makes this the pointer form, although the
    // indices are in a vector.
    AppendIndexed(vertices, vertexCount, indices.data(), unsigned(indices.size()), true);
}

void CStreamRenderableBuilder::AddVertexAndIndexData(const std::vector<CVec3<float>>& vertices,
                                                     const std::vector<unsigned int>& indices)
{
    AppendIndexed(vertices.data(), unsigned(vertices.size()), indices.data(), unsigned(indices.size()), false);
}

// Checks a call and prepares the builder for it. A refused call returns false before any flush or
// mode change, so the pending record stays open. On success the store and modes fit the call, and
// whatever could not share a record with it has been written.
bool CStreamRenderableBuilder::BeginCall(bool pointerForm, std::size_t vertexCount, std::size_t indexCount,
                                         const CVec3<float>* normals, std::size_t normalCount,
                                         const CVec3<float>* tangents, std::size_t tangentCount, bool textured)
{
    // Normals and tangents go one per position: any other count would shift the attributes
    // of every later call of the record.
    const auto fits = [vertexCount](const CVec3<float>* values, std::size_t count) {
        // For 4 vertices, 0 or 4 normals are accepted and 3 are not; a null pointer passes only
        // with a count of 0.
        return count == 0 || (values && count == vertexCount);
    };
    if (vertexCount == 0 || !fits(normals, normalCount) || !fits(tangents, tangentCount))
        return false;
    ChooseDestination(ToBuffer(pointerForm));
    SetMode(m_indexMode, indexCount > 0);
    SetMode(m_normalMode, normalCount > 0);
    SetMode(m_tangentMode, tangentCount > 0);
    SetTextureMode(textured);
    return true;
}

void CStreamRenderableBuilder::AddCoordinateSets(const CoordinateSets& sets)
{
    // A record has one fixed number of sets, so a call with another number starts a new one. After
    // a flush of the vectors the number is 0, so the first textured call also comes this way and
    // simply copies its sets.
    if (sets.size() != m_texCoordSets.size()) {
        FlushData();
        m_texCoordSets = sets;
        return;
    }
    for (std::size_t set = 0; set < sets.size(); ++set)
        m_texCoordSets[set].insert(m_texCoordSets[set].end(), sets[set].begin(), sets[set].end());
}

void CStreamRenderableBuilder::AddCoordinateArrays(CoordinateArrays sets, unsigned int setCount)
{
    // Needs an attached buffer, which the calling AddPrimitiveData checks. FlushData leaves a
    // buffer without vertices untouched, so the texture data is reset separately before a
    // different number of sets is added.
    if (setCount != m_buffer->GetTexGroupCount()) {
        FlushData();
        m_buffer->ResetTexData();
    }
    for (unsigned int set = 0; set < setCount; ++set)
        m_buffer->AddDataToTexList(sets[set], 6, set);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices)
{
    AddPrimitiveData(vertices, std::vector<unsigned int>{});
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<CVec3<float>>& normals)
{
    AddPrimitiveData(vertices, std::vector<unsigned int>{}, normals);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const CoordinateSets& texCoords)
{
    AddPrimitiveData(vertices, std::vector<unsigned int>{}, std::vector<CVec3<float>>{}, texCoords);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<CVec3<float>>& normals,
                                                const CoordinateSets& texCoords)
{
    AddPrimitiveData(vertices, std::vector<unsigned int>{}, normals, texCoords);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<CVec3<float>>& normals,
                                                const std::vector<CVec3<float>>& tangents,
                                                const CoordinateSets& texCoords)
{
    // The coordinates are tested first, so a call with unfit sets is dropped before BeginCall can
    // flush or switch modes.
    if (!IsTexValid(texCoords, vertices.size()) ||
        !BeginCall(false, vertices.size(), 0, normals.data(), normals.size(), tangents.data(), tangents.size(), true))
        return;
    // Coordinates go in before normals, tangents and positions because this step may flush. Were
    // the positions already stored, that flush would write them without their own coordinates.
    AddCoordinateSets(texCoords);
    AddNormalData(normals);
    AddTangentData(tangents);
    AddVertexData(vertices);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<unsigned int>& indices)
{
    AddPrimitiveData(vertices, indices, std::vector<CVec3<float>>{});
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<unsigned int>& indices,
                                                const std::vector<CVec3<float>>& normals)
{
    if (!BeginCall(false, vertices.size(), indices.size(), normals.data(), normals.size(), nullptr, 0, false))
        return;
    AddNormalData(normals);
    if (indices.empty())
        AddVertexData(vertices);
    else
        AddVertexAndIndexData(vertices, indices);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<unsigned int>& indices,
                                                const CoordinateSets& texCoords)
{
    AddPrimitiveData(vertices, indices, std::vector<CVec3<float>>{}, texCoords);
}

void CStreamRenderableBuilder::AddPrimitiveData(const std::vector<CVec3<float>>& vertices,
                                                const std::vector<unsigned int>& indices,
                                                const std::vector<CVec3<float>>& normals,
                                                const CoordinateSets& texCoords)
{
    if (!IsTexValid(texCoords, vertices.size()) ||
        !BeginCall(false, vertices.size(), indices.size(), normals.data(), normals.size(), nullptr, 0, true))
        return;
    AddCoordinateSets(texCoords);
    AddNormalData(normals);
    if (indices.empty())
        AddVertexData(vertices);
    else
        AddVertexAndIndexData(vertices, indices);
}

void CStreamRenderableBuilder::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                const unsigned int* indices, unsigned int indexCount)
{
    // A null index pointer counts as no indices whatever indexCount says, so index mode agrees
    // with the branch taken below.
    if (!vertices || !BeginCall(true, vertexCount, indices ? indexCount : 0, nullptr, 0, nullptr, 0, false))
        return;
    if (indices && indexCount > 0)
        AddVertexAndIndexData(vertices, vertexCount, indices, indexCount);
    else
        AddVertexData(vertices, vertexCount);
}

void CStreamRenderableBuilder::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                const std::vector<unsigned int>& indices)
{
    if (!vertices || !BeginCall(true, vertexCount, indices.size(), nullptr, 0, nullptr, 0, false))
        return;
    if (!indices.empty())
        AddVertexAndIndexData(vertices, vertexCount, indices);
    else
        AddVertexData(vertices, vertexCount);
}

void CStreamRenderableBuilder::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                const CVec3<float>* normals, unsigned int normalCount,
                                                const CVec3<float>* tangents, unsigned int tangentCount,
                                                CoordinateArrays texCoords, unsigned int setCount)
{
    // This form works only with an attached buffer; without one the call adds nothing.
    if (!m_buffer || !vertices || !IsTexValid(texCoords, setCount, vertexCount) ||
        !BeginCall(true, vertexCount, 0, normals, normalCount, tangents, tangentCount, true))
        return;
    // As in the vector form, this may flush and so has to come before the call's normals, tangents
    // and positions.
    AddCoordinateArrays(texCoords, setCount);
    if (normalCount)
        AddNormalData(normals, normalCount);
    if (tangentCount)
        AddTangentData(tangents, tangentCount);
    AddVertexData(vertices, vertexCount);
}

void CStreamRenderableBuilder::AddPrimitiveData(const CVec3<float>* vertices, unsigned int vertexCount,
                                                const CVec3<float>* normals, unsigned int normalCount,
                                                CoordinateArrays texCoords, unsigned int setCount)
{
    AddPrimitiveData(vertices, vertexCount, normals, normalCount, nullptr, 0, texCoords, setCount);
}

} // namespace kbe
