/*
 * Supplies a table of named factories, each building a fresh renderable of one kind with small
 * fixed geometry. A test walks the table, calls a case's factory and works on the result, using
 * the name to tell which case it is on. Most cases share one unit square, copied into the factory
 * so that it stays valid after the table function returns. Between them the cases cover indexed
 * and unindexed data, materials, borrowed arrays, packed indices and a stream with changing state.
 */
#pragma once

// One renderable of each kind that has a text form, built as a host would build it: what the
// text-format tests write, read back and draw. Needs a registered backend.

#include "Support/TestStreams.h"

#include <Brannick/GMultiIndexRenderable.h>
#include <Brannick/GPrimitiveRenderable.h>
#include <Brannick/GStateSet.h>

#include <Orvell/CRefPtr.h>

#include <functional>
#include <vector>

namespace kbe::test {

/// Each kind of renderable the format covers, as a host would build it.
struct CRenderableKindCase
{
    const char* name;
    // Each call builds a new object, so changes made to one result do not reach the next, except
    // through the static arrays of the borrowed-array case.
    std::function<CRefPtr<CRenderable>()> make;
};

inline std::vector<CRenderableKindCase> RenderableKindCases()
{
    const std::vector<CVec3f> square = {{-0.5f, -0.5f, 0}, {0.5f, -0.5f, 0}, {0.5f, 0.5f, 0}, {-0.5f, 0.5f, 0}};
    // One normal for each corner of the square; the two must stay equal in length.
    const std::vector<CVec3f> up(4, CVec3f(0, 0, 1));
    return {
        {"primitive, indexed and coloured",
         [=] {
             CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
             r->SetPrimitiveType(OT_TRIANGLE_LIST);
             // The two triangles 0-1-2 and 0-2-3 share the diagonal from corner 0 to corner 2, so
             // four vertices cover the square.
             r->SetData({0, 1, 2, 0, 2, 3}, square, up,
                        {CColor::Red, CColor::Green, CColor::Blue, CColor(255, 255, 0, 255)}, {}, {});
             return CRefPtr<CRenderable>(r.get());
         }},
        {"primitive with a material, unindexed",
         [=] {
             CRefPtr<CPrimitiveRenderable> r = new CPrimitiveRenderable(false);
             // A fan over the four corners yields the same two triangles without indices.
             r->SetPrimitiveType(OT_TRIANGLE_FAN);
             r->SetVertexArray(square, true);
             // This call has to come first: it creates the state set that the plain getter on the
             // next line then finds.
             r->GetOrCreateStateSet()->SetDiffuse(CColor(0, 128, 255, 255));
             r->GetStateSet()->SetFaceMode(FM_FRONT_AND_BACK);
             return CRefPtr<CRenderable>(r.get());
         }},
        {"primitive over the caller's arrays",
         [] {
             // Static: the renderable draws from these arrays for as long as it lives.
             static float positions[] = {-0.8f, -0.8f, 0, 0, -0.8f, 0, -0.8f, 0, 0};
             // All bits of each value are set, so every channel of the packed colour is at its
             // maximum whatever the channel order.
             static int colours[] = {-1, -1, -1};
             CRefPtr<CPrimitiveRefRenderable> r = new CPrimitiveRefRenderable;
             r->SetPrimitiveType(OT_TRIANGLE_LIST);
             r->SetPositions(positions, 3);
             r->SetColors(colours);
             return CRefPtr<CRenderable>(r.get());
         }},
        {"multi-index renderable with plain data",
         [=] {
             CRefPtr<CMultiIndexRenderable> r = new CMultiIndexRenderable(false);
             r->SetPrimitiveType(OT_LINE_STRIP);
             r->SetVertexArray(square, true);
             // Returning to index 0 closes the outline: five indices give four line segments.
             r->SetIndexArray({0, 1, 2, 3, 0}, true);
             return CRefPtr<CRenderable>(r.get());
         }},
        {"multi-index",
         [=] {
             CRefPtr<CMultiIndexRenderable> r = new CMultiIndexRenderable(false);
             r->SetPrimitiveType(OT_TRIANGLE_LIST);
             r->SetGeometryDataType(GDT_MULTI_INDEX);
             r->SetVertexArray(square, true);
             r->SetNormalArray({{0, 0, 1}, {0, 0, -1}});
             // Each index packs two numbers: 1 | (1u << 16) is 65537, with 1 in the low sixteen
             // bits and 1 above them. The low parts run from 0 to 3 like the four positions, and
             // the high parts are 0 or 1 like the two normals, so both arrays limit which values
             // may be used here.
             r->SetIndexArray({0, 1 | (1u << 16), 2, 0, 2 | (1u << 16), 3}, true);
             r->GetOrCreateStateSet()->SetDiffuse(CColor(255, 128, 0, 255));
             r->GetStateSet()->SetFaceMode(FM_FRONT_AND_BACK);
             return CRefPtr<CRenderable>(r.get());
         }},
        {"stream with state, indexed records and blending",
         [=] {
             CRefPtr<CTestStream> r = new CTestStream;
             // The order of the calls matters from here on, as the stream interleaves state
             // changes with three batches of primitives: indexed triangles, lines with normals but
             // no indices, and a single indexed point.
             r->SetDepthTestEnabled(false);
             r->AddPrimitiveType(OT_TRIANGLE_LIST);
             r->AddColor(CColor(0, 255, 0, 255));
             r->AddPrimitiveData(square, {0, 1, 2, 0, 2, 3}, {}, {});
             r->SetBlendingFunction(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA, SBO_ADD);
             r->AddPrimitiveType(OT_LINE_LIST);
             r->AddLineWidth(2.0f);
             r->AddLineStipple(1, 0x00FF);
             r->AddColor(CColor(255, 0, 0, 128));
             r->AddPrimitiveData({{-0.9f, 0.8f, 0}, {0.9f, 0.8f, 0}}, {}, {{0, 0, 1}, {0, 0, 1}}, {});
             // Blending is switched off between the lines and the point, so the stream carries a
             // state change in both directions.
             r->SetBlendingEnabled(false);
             r->SetLightingEnabled(false);
             r->AddPrimitiveType(OT_POINT_LIST);
             r->AddPointSize(3.0f);
             r->AddPrimitiveData({{0.7f, -0.7f, 0}}, {0}, {}, {});
             return CRefPtr<CRenderable>(r.get());
         }},
    };
}

} // namespace kbe::test
