/*
 * Helpers that set up visual nodes and their primitives. The priority functions each take one
 * measure of a box and reduce it to its order of magnitude, so larger boxes get higher numbers.
 * The others fill vertex data, give a node a material through a shared state set, or paint a
 * primitive in one colour.
 */
#include <Brannick/GVisualNodeHelper.h>

#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GStateSetManager.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>
#include <Orvell/CSingleton.h>

#include <algorithm>
#include <functional>

namespace kbe {

namespace {

// The extents in double precision: products of float extents never overflow there, so the
// division below always ends. An empty box has no measure and gives 0 at once.
template <class Measure>
int OrderOfMagnitude(const CBox3<float>& box, Measure measure)
{
    if (!box.IsValid())
        return 0;
    const CVec3<float> size = box.Max - box.Min;
    double m = measure(double(size.x), double(size.y), double(size.z));
    int n = 0;
    // Counts the divisions by ten until the measure is 10 or less. So 10 gives 0, 100 gives 1, and
    // 250 goes to 25 and 2.5 and gives 2.
    while (m > 10.0) {
        m /= 10.0;
        ++n;
    }
    return n;
}

} // namespace

int CVisualNodeHelper::ComputePiroirtyByMaxLength(const CBox3<float>& box)
{
    return OrderOfMagnitude(box, [](double x, double y, double z) { return std::max({x, y, z}); });
}

int CVisualNodeHelper::ComputePriorityByArea(const CBox3<float>& box)
{
    // Half the surface of the box: extents 2, 5 and 30 give 10 + 150 + 60 = 220, so 2.
    return OrderOfMagnitude(box, [](double x, double y, double z) { return x * y + y * z + z * x; });
}

int CVisualNodeHelper::ComputePriorityByMaxArea(const CBox3<float>& box)
{
    return OrderOfMagnitude(box, [](double x, double y, double z) {
        double e[3] = {x, y, z};
        // With the largest extents first, the product is the area of the largest face.
        std::sort(e, e + 3, std::greater<double>());
        return e[0] * e[1];
    });
}

int CVisualNodeHelper::ComputePriorityByVolume(const CBox3<float>& box)
{
    // A flat box has no volume and gives 0 however wide it is: 100 by 100 by 0 gives 0 here but 3
    // by its largest face.
    return OrderOfMagnitude(box, [](double x, double y, double z) { return x * y * z; });
}

void CVisualNodeHelper::SetIndexedData(CPrimitiveRenderable* renderable, std::vector<CVec3<float>>& positions,
                                       std::vector<unsigned>& indices, std::vector<CVec3<float>>& normals,
                                       std::vector<CColor>& colours, std::vector<CVec2<float>>& textureCoordinates)
{
    renderable->SetVertexArray(positions, true);
    renderable->SetIndexArray(indices, true);
    renderable->SetNormalArray(normals);
    renderable->SetColorArray(colours);
    renderable->SetTextureArray(0, textureCoordinates);
}

void CVisualNodeHelper::SetMaterial(CScene*, CVisualNode* node, const CColor& colour)
{
    if (!node)
        return;
    const CStateSet* current = node->GetNodeStateSet();
    // Works on a clone, since the current set may be shared with other nodes that must keep their
    // look.
    const CRefPtr<CStateSet> set = current ? current->Clone() : new CStateSet;
    set->SetMaterial(colour);
    // Only alpha 255 counts as opaque; 254 is already blended. Blended surfaces write no depth, so
    // they do not hide what is drawn behind them later.
    if (colour.a < 255) {
        set->SetSceneBlending(SBT_TRANSPARENT_ALPHA);
        set->SetDepthWriteEnabled(false);
        set->SetDepthTestEnabled(true);
    } else {
        set->SetSceneBlending(SBT_REPLACE);
    }
    const CRefPtr<CStateSet> shared = CSingleton<CStateSetManager>::GetInstance().GetSharedStateSet(set.get());
    node->SetNodeStateSet(shared.get());
}

void CVisualNodeHelper::SetSingleColor(CPrimitiveRenderable* renderable, const CColor& colour, unsigned count)
{
    // A count of 0 means one colour per vertex, so the positions must be set before this call.
    if (count == 0)
        count = renderable->GetVertexCount();
    renderable->SetColorArray(std::vector<CColor>(count, colour));
}

} // namespace kbe
