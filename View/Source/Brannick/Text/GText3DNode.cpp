/*
 * Keeps a text placed in space as a scene node and turns it into renderables on demand. Setters
 * such as SetContent store a value and mark the node for rebuild; the next visit, render or
 * bounding box request goes through GenerateRenderables, which drops the old renderables and
 * builds either a single outline mesh or a textured renderable per font page. Render state comes
 * from a shared cache through StateSetFor and is cloned when this node needs other blending or
 * logic settings. Building needs the fonts, so an unbuilt node met while culling off the frame
 * thread is handed back instead.
 */
#include <Brannick/GText3DNode.h>

#include <Brannick/GAutoTransformNode.h>
#include <Brannick/GCullVisitor.h>
#include <Brannick/GFontEngine.h>
#include <Brannick/GNodeVisitor.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GTextStateSetManager.h>
#include <Brannick/GTexture.h>
#include <Brannick/GTextureTextRenderable.h>

#include <Orvell/CRefPtr.h>

#include <algorithm>
#include <vector>

namespace kbe {

namespace {

constexpr float c_shortest = 1.1920929e-7f;

// The walk starts at the parent, so the node itself is not tested, and a node without a parent
// gives false.
bool UnderAutoTransform(const CSceneNode* node)
{
    for (const CSceneNode* parent = node->GetParent(); parent; parent = parent->GetParent())
        if (dynamic_cast<const CAutoTransformNode*>(parent))
            return true;
    return false;
}

} // namespace

CText3DNode::CText3DNode(EnTextType type) : m_textType(type)
{ }

CText3DNode::CText3DNode(const wchar_t* fontPath, const CVec3<float>& position, const CVec3<float>& direction,
                         const CVec3<float>& normal, float charSize, const wchar_t* content, EnTextType type,
                         EnAnchorAlignment alignment, bool depthTest, bool twoSided)
    : m_position(position), m_direction(direction), m_normal(normal), m_charSize(charSize),
      m_content(content ? content : L""), m_colour(), m_alignment(alignment), m_textType(type),
      m_fontPath(fontPath ? fontPath : L""), m_depthTest(depthTest), m_twoSided(twoSided)
{
    // Builds at once instead of waiting for the first visit, so the font work happens on the
    // constructing thread. A null font path or content has already become an empty string by now.
    GenerateRenderables();
}

// m_generated is not in the list: the copy starts from that member's default and not from the
// build state of the source.
CText3DNode::CText3DNode(const CText3DNode& other)
    : CVisualNode(other), m_position(other.m_position), m_direction(other.m_direction), m_normal(other.m_normal),
      m_charSize(other.m_charSize), m_content(other.m_content), m_colour(other.m_colour),
      m_alignment(other.m_alignment), m_textType(other.m_textType), m_primitiveType(other.m_primitiveType),
      m_fontPath(other.m_fontPath), m_depthTest(other.m_depthTest), m_twoSided(other.m_twoSided),
      m_logicMode(other.m_logicMode), m_logicCode(other.m_logicCode), m_sourceBlend(other.m_sourceBlend),
      m_destinationBlend(other.m_destinationBlend)
{ }

CText3DNode& CText3DNode::operator=(const CText3DNode& other)
{
    // Besides saving the copies, this keeps a self-assignment from clearing m_generated and
    // forcing a rebuild of unchanged text.
    if (this == &other)
        return *this;
    CVisualNode::operator=(other);
    m_position = other.m_position;
    m_direction = other.m_direction;
    m_normal = other.m_normal;
    m_charSize = other.m_charSize;
    m_content = other.m_content;
    m_colour = other.m_colour;
    m_alignment = other.m_alignment;
    m_textType = other.m_textType;
    m_primitiveType = other.m_primitiveType;
    m_fontPath = other.m_fontPath;
    // Renderables built from the old values are stale from here on; clearing the flag lets the
    // next GenerateRenderables replace them.
    m_generated = false;
    m_depthTest = other.m_depthTest;
    m_twoSided = other.m_twoSided;
    m_logicMode = other.m_logicMode;
    m_logicCode = other.m_logicCode;
    m_sourceBlend = other.m_sourceBlend;
    m_destinationBlend = other.m_destinationBlend;
    DirtyBoundingBox();
    return *this;
}

// The argument is dropped. State is chosen per renderable by StateSetFor from the text's own
// settings, so a set given for the whole node has no effect here.
void CText3DNode::SetNodeStateSet(CStateSet*)
{ }

// For changes of position, direction, normal or size, which shift the text's extent in space and
// so make the old box wrong as well as the old renderables.
void CText3DNode::MarkForRebuildAndMove()
{
    MarkForRebuild();
    DirtyBoundingBox();
}

void CText3DNode::SetPosition(const CVec3<float>& position)
{
    m_position = position;
    MarkForRebuildAndMove();
}

void CText3DNode::SetContent(const wchar_t* content)
{
    // Null leaves the current text in place. An empty string passes and clears the display at the
    // next build.
    if (!content)
        return;
    m_content = content;
    MarkForRebuild();
}

void CText3DNode::SetFontPath(const std::wstring& fontPath)
{
    m_fontPath = fontPath;
    MarkForRebuild();
}

void CText3DNode::SetDirection(const CVec3<float>& direction)
{
    m_direction = direction.Normalized(c_shortest);
    MarkForRebuildAndMove();
}

void CText3DNode::SetNormal(const CVec3<float>& normal)
{
    m_normal = normal.Normalized(c_shortest);
    MarkForRebuildAndMove();
}

void CText3DNode::SetCharSize(float size)
{
    m_charSize = size;
    MarkForRebuildAndMove();
}

void CText3DNode::SetColor(const CColor& colour)
{
    m_colour = colour;
    // The caller's alpha is overwritten. The colour is part of the state set cache key, so colours
    // that differ in alpha alone end up sharing one set.
    m_colour.a = 255;
    // The colour lives in the state set attached during the build, so even a pure colour change
    // needs one.
    MarkForRebuild();
}

void CText3DNode::SetAnchorAlignment(EnAnchorAlignment alignment)
{
    m_alignment = alignment;
    MarkForRebuild();
}

void CText3DNode::SetTextType(EnTextType type)
{
    // Setting the same value again must not cost a new tessellation.
    if (type == m_textType)
        return;
    m_textType = type;
    MarkForRebuild();
}

void CText3DNode::SetPrimitiveType(EnTextPrimitiveType type)
{
    if (type == m_primitiveType)
        return;
    m_primitiveType = type;
    MarkForRebuild();
}

void CText3DNode::SetDepthTest(bool depthTest)
{
    if (depthTest == m_depthTest)
        return;
    m_depthTest = depthTest;
    MarkForRebuild();
}

void CText3DNode::SetTowSideShow(bool twoSided)
{
    if (twoSided == m_twoSided)
        return;
    m_twoSided = twoSided;
    MarkForRebuild();
}

void CText3DNode::SetSceneBlending(EnSceneBlendFactor source, EnSceneBlendFactor destination)
{
    m_sourceBlend = source;
    m_destinationBlend = destination;
}

// Picks the state for one renderable; a null page stands for outline text. The cache key covers
// page, depth test, colour and sides but neither blending nor the logic operation, so the cached
// set is used directly only if those four values already match this node's.
CStateSet* CText3DNode::StateSetFor(CTexture* page)
{
    CStateSet* cached = CTextStateSetManager::GetInstance().GetOrCreateTextStateSet(page, m_depthTest,
                                                                                    m_colour.ToInteger(), m_twoSided);
    if (!cached)
        return nullptr;
    if (cached->GetLogicOperationMode() == m_logicMode && cached->GetLogicOperationCode() == m_logicCode &&
        cached->GetSourceBlendFactor() == m_sourceBlend && cached->GetDestBlendFactor() == m_destinationBlend)
        return cached;
    // The cached set is shared with other texts of the same key, so the differing values go into a
    // clone. The clone is not put in the cache: a text with three pages gets three clones per
    // build.
    CStateSet* own = cached->Clone();
    own->SetLogicOperationMode(m_logicMode);
    own->SetLogicOperationCode(m_logicCode);
    own->SetSceneBlending(m_sourceBlend, m_destinationBlend);
    return own;
}

void CText3DNode::GenerateRenderables()
{
    if (m_generated)
        return;
    // Set before the work so that the early return for empty text also counts as built and is not
    // repeated on each visit.
    m_generated = true;
    RemoveAll();
    // An empty text shows nothing: the previous content must not stay on screen.
    if (m_content.empty())
        return;

    GText text(m_fontPath.c_str(), m_position, m_direction, m_normal, m_charSize, m_content.c_str());
    text.SetTextPrimitiveType(m_primitiveType);
    text.SetAnchorAlignment(m_alignment);

    // Outline text needs no font page, so the whole content becomes one mesh whose state is made
    // for a null texture. Without any vertices the renderable is still added, just with no arrays.
    if (m_textType == TT_GEOMETRY) {
        std::vector<CVec3<float>> vertices;
        std::vector<unsigned int> indices;
        EnPrimitiveType kind = OT_TRIANGLE_LIST;
        text.TessellateText(vertices, indices, kind);
        const CRefPtr<CPrimitiveRenderable> renderable = new CPrimitiveRenderable(false);
        if (!vertices.empty())
            renderable->SetVertexArray(vertices, false);
        if (!indices.empty())
            renderable->SetIndexArray(indices, false);
        renderable->SetPrimitiveType(kind);
        renderable->SetStateSet(StateSetFor(nullptr));
        AddRenderable(renderable.get());
        return;
    }

    CVec2<float> size;
    CalcWidthAndHeight(size);
    std::vector<std::vector<CVec3<float>>> positions;
    std::vector<std::vector<CVec2<float>>> coordinates;
    std::vector<CRefPtr<CTexture>> pages;
    text.TessellateTexText(positions, coordinates, pages);
    // Every renderable receives the whole text but draws just the characters stored on its own
    // page, so together they make up the content. Of the tessellation results only the page list
    // is used; the renderable lays out its own quads.
    for (const CRefPtr<CTexture>& page : pages) {
        const CRefPtr<CTextureTextRenderable> renderable = new CTextureTextRenderable(
            m_fontPath, m_content, m_charSize, page.get(), m_position, size, m_alignment, m_direction, m_normal);
        renderable->SetStateSet(StateSetFor(page.get()));
        AddRenderable(renderable.get());
    }
}

// Measures in units of the character size: x is the widest run, y the number of lines. CR resets
// the run and LF adds a line, so with ratios of 0.5 "ab", CR, LF, "c" gives (1, 2), while "ab",
// LF, "c" gives (1.5, 2) because the run goes on. This matches the pen in
// CTextureTextRenderable::LayOut. Empty content gives (0, 1).
void CText3DNode::CalcWidthAndHeight(CVec2<float>& size) const
{
    float width = 0.0f, height = 1.0f, running = 0.0f;
    for (const wchar_t c : m_content) {
        if (c == 13) {
            running = 0.0f;
        } else if (c == 10) {
            height += 1.0f;
        } else {
            running += CTextureTextRenderable::CharacterRatio(c, m_fontPath);
            width = std::max(width, running);
        }
    }
    size = CVec2<float>(width, height);
}

void CText3DNode::AcceptVisitor(CNodeVisitor* visitor)
{
    if (visitor->GetVisitorType() != CNodeVisitor::VT_CULL) {
        GenerateRenderables();
        visitor->Visit(this);
        return;
    }
    // The cast is unchecked and rests on the type test above: a visitor reporting VT_CULL has to
    // be a CCullVisitor.
    auto* cull = static_cast<CCullVisitor*>(visitor);
    CVisibleObjectCollection& collection = cull->GetVisibleObjectCollection();
    // A node that is already built may go on even off the frame thread, because
    // GenerateRenderables then returns at once without touching a font.
    if (!m_generated && collection.IsOffFrameThread()) {
        // Fonts and the text caches belong to the walking thread, which builds the text
        // when it takes the node back.
        collection.HandBack(this);
        return;
    }
    GenerateRenderables();
    if (!UnderAutoTransform(this)) {
        visitor->Visit(this);
        return;
    }
    // The same visitor goes on to other nodes, so the earlier setting is remembered and put back,
    // whichever it was.
    const bool lod = cull->IsLODEnable();
    cull->SetLODEnable(false);
    visitor->Visit(this);
    cull->SetLODEnable(lod);
}

void CText3DNode::AddToRender(CVisibleObjectCollection* collection)
{
    // A second way into the render path besides AcceptVisitor, so the same choice is made again:
    // hand an unbuilt node back off the frame thread, build it otherwise.
    if (!m_generated) {
        if (collection->IsOffFrameThread()) {
            collection->HandBack(this);
            return;
        }
        GenerateRenderables();
    }
    CVisualNode::AddToRender(collection);
}

void CText3DNode::ComputeBoundingBox()
{
    // The base computation has to meet current renderables. There is no thread test here, so an
    // unbuilt node does its font work on the calling thread.
    GenerateRenderables();
    CVisualNode::ComputeBoundingBox();
}

} // namespace kbe
