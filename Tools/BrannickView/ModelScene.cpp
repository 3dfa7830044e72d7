/*
 * Loads a model, or a list of models as the poses of one morph animation, into a scene and keeps
 * figures about it for a report. The constructor does all the loading: it splits the list, reads
 * the files under a new group node, counts the contents, attaches the group and takes its bounds.
 * FitCamera and PrintReport then use those stored results without reading the model again. Step
 * moves the animation on by one frame and does nothing for a still model.
 */
#include "ModelScene.h"

#include <BrannickDemo/DemoScene.h>

#include <Brannick/GAnimation.h>
#include <Brannick/GCamera.h>
#include <Brannick/GCameraHelper.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GModelLoader.h>
#include <Brannick/GRenderable.h>
#include <Brannick/GRenderOperation.h>
#include <Brannick/GScene.h>
#include <Brannick/GVertexIndexData.h>
#include <Brannick/GVertexAnimationTrack.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CErrorException.h>
#include <Orvell/CRefPtr.h>
#include <Orvell/CStopwatch.h>

#include <System/Utf8.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <vector>

namespace kbe::view {

namespace {

/// What a subtree holds: visual nodes, triangles, and the distinct state sets of its renderables.
struct CContents
{
    std::size_t nodes = 0;
    std::uint64_t triangles = 0;
    // Kept by address, so a state set shared by many renderables counts once, while two equal ones
    // at different addresses count as two.
    std::set<const CStateSet*> stateSets;
};

// Adds the node and what is below it to the contents. Groups are walked recursively; a visual node
// is counted itself and not descended into.
void Count(CSceneNode* node, CContents& contents)
{
    if (const auto* visual = dynamic_cast<CVisualNode*>(node)) {
        ++contents.nodes;
        PrimitiveCounts counts;
        for (std::uint32_t r = 0; r < visual->GetRenderableCount(); ++r) {
            CRenderable* renderable = visual->GetRenderable(r);
            CRenderOperation operation;
            renderable->GetRenderOperation(operation);
            // Indexed geometry is counted by its indices, the rest by its vertices. A renderable
            // without vertex data adds no triangles, but its state set still counts.
            if (operation.vertexData)
                AddPrimitiveCounts(operation.primitiveType,
                                   operation.useIndexes && operation.indexData ? operation.indexData->GetIndexCount()
                                                                               : operation.vertexData->GetVertexCount(),
                                   counts);
            if (const CStateSet* stateSet = renderable->GetStateSet())
                contents.stateSets.insert(stateSet);
        }
        contents.triangles += counts.triangles;
    } else if (const auto* group = dynamic_cast<CGroupNode*>(node)) {
        for (std::uint32_t i = 0; i < group->NumChildren(); ++i)
            Count(group->GetChild(i), contents);
    }
}

} // namespace

CModelScene::CModelScene(CScene& scene, const std::filesystem::path& file, bool animate) : m_scene(scene), m_file(file)
{
    // "A.obj,B.obj,C.obj": the poses of one vertex-morph animation, a second apart.
    std::vector<std::wstring> poses;
    const std::wstring list = System::Utf8ToWide(file.string());
    // For "A.obj,B.obj" the first comma is at 5, so the next name starts at 6; no further comma is
    // found, min gives the length 11, and start becomes 12, which ends the loop. Because of <=,
    // even an empty list yields one name, so poses.front() is there to use.
    for (std::size_t start = 0; start <= list.size();) {
        const std::size_t comma = std::min(list.find(L',', start), list.size());
        poses.push_back(list.substr(start, comma - start));
        start = comma + 1;
    }
    CStopwatch watch;
    watch.Start();
    const CRefPtr<CGroupNode> model = new CGroupNode;
    CModelLoader loader;
    CRefPtr<CSceneNode> root;
    if (poses.size() > 1 && animate) {
        CModelLoader::KeyframeModelList keyModels;
        for (std::size_t i = 0; i < poses.size(); ++i) {
            keyModels.formats.push_back(CModelLoader::MFF_BY_EXTENSION);
            keyModels.times.push_back(float(i));
            keyModels.fileNames.push_back(poses[i]);
        }
        // The poses lie at 0, 1, 2 and so on, so the last one's time is the length: three poses
        // last 2 s.
        m_morph = new CAnimation(L"poses", float(poses.size() - 1));
        root = loader.LoadModelWithKeyframedAnimation(m_morph.get(), keyModels);
        if (!root)
            KBE_THROW(L"cannot make one animation of the models #" + list + L"#");
    } else {
        // OBJ groups become visual nodes of their own; the other options are the readers'
        // defaults.
        root = loader.LoadModel(CModelLoader::MFF_BY_EXTENSION, poses.front(), false, true, false, 1.0, nullptr,
                                nullptr, false, true);
        if (!root)
            KBE_THROW(L"cannot read the model #" + poses.front() + L"#");
    }
    model->AddChild(root.get());
    // Covers reading the files and building the nodes, not the counting or the attaching to the
    // scene.
    m_loadMilliseconds = double(watch.GetElapsedMicroseconds()) / 1000.0;

    CContents contents;
    Count(model.get(), contents);
    m_nodes = contents.nodes;
    m_triangles = contents.triangles;
    m_materials = contents.stateSets.size();
    {
        // The lock is held just to link the finished group in; the slow loading is done before it.
        const CScene::CLocker lock(&scene);
        scene.GetRootNode()->AddChild(model.get());
    }
    scene.SetDirty();
    m_bounds = model->GetBoundingBox();

    CDemoScene::AddSunlight(scene);
}

void CModelScene::Step()
{
    if (!m_morph)
        return;
    // There and back through the poses, 30 frames a pose.
    const double length = m_morph->GetLength();
    // Two passes of 30 frames for each second of length. An animation has at least two poses, so
    // the length is at least 1 and the divisor at least 60, never zero.
    m_frame = (m_frame + 1) % std::uint64_t(60 * length);
    const double t = double(m_frame) / 30.0;
    // Past the end the time runs backwards: with a length of 2, frame 90 is t = 3 and becomes 4 -
    // 3 = 1, the middle pose.
    const CTimeIndex time = m_morph->GetTimeIndex(t <= length ? t : 2 * length - t);
    {
        // The tracks are applied under the scene's lock, and the scene is marked dirty afterwards
        // so that the new pose is shown.
        const CScene::CLocker lock(&m_scene);
        for (const auto& [handle, track] : m_morph->GetVertexTrackMap())
            track->Animate(time, 1, 1, false);
    }
    m_scene.SetDirty();
}

void CModelScene::FitCamera(CCamera& camera, int width, int height) const
{
    const CVec3<float> centre = m_bounds.GetCenter();
    const CVec3<float> size = m_bounds.GetSize();
    // The floor keeps the eye apart from the centre when the model has no size, as the view would
    // then have no direction.
    const double reach = std::max({double(size.x), double(size.y), double(size.z), 1e-3});
    // For a model 2 across, the eye is 1.6 to the right of the centre, 3.2 in front and 2 above.
    // This sets the direction of view; the zoom below fits the picture.
    const CVec3<double> eye(centre.x + 0.8 * reach, centre.y - 1.6 * reach, centre.z + 1.0 * reach);
    CDemoScene::PlaceCamera(camera, eye, CVec3<double>(centre));
    CCameraHelper::ZoomToBox(&camera, m_bounds, width, height);
}

void CModelScene::PrintReport() const
{
    // The file is printed as it was given, so for an animation it is the whole list of poses. The
    // cast makes the 64-bit count match %llu on every platform.
    std::printf("Model %s: %zu nodes, %llu triangles, %zu materials, loaded in %.1f ms\n", m_file.string().c_str(),
                m_nodes, static_cast<unsigned long long>(m_triangles), m_materials, m_loadMilliseconds);
}

} // namespace kbe::view
