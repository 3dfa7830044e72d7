#pragma once

// The host's side of a frame for the view-aid picture tests: a pass chain over a 64 × 64
// test window with the main scene pass as its output, a camera the tests place, and the
// presented picture; with helpers that find where a colour shows.

#include "Support/GL/GLTestBackend.h"
#include "Support/GL/GLTestScenePass.h"
#include "Support/GL/PictureCheck.h"
#include "Support/TestCameras.h"

#include <Brannick/GCamera.h>
#include <Brannick/GGroupNode.h>
#include <Brannick/GRenderPassChain.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GScene.h>
#include <Brannick/GVisualNode.h>

#include <Orvell/CRefPtr.h>

#include <cstdlib>
#include <vector>

namespace kbe::test {

const CColor c_viewAidBackground(20, 30, 40);

class GLViewAidScene : public GLBackendTest
{
protected:
    GLViewAidScene()
    {
        m_pass = AddOutputScenePass(m_chain);
        m_pass->SetClearColor(c_viewAidBackground);
        SetCamera(FrontCamera());
    }

    /// The pass draws with the camera as it is placed (its near and far planes kept).
    void SetCamera(const CRefPtr<CCamera>& camera)
    {
        m_camera = camera;
        m_pass->SetCamera(m_camera.get(), true);
    }
    void Add(CVisualNode* node) { m_chain.GetDefaultScene()->AttachObject(node); }
    void AddGroup(CSceneNode* node) { m_chain.GetDefaultScene()->GetRootNode()->AddChild(node); }

    const CFrame& DrawFrame()
    {
        DrawHostFrame(m_window, m_chain, *m_pass);
        return m_window.Window().LastFrame();
    }

    CGLTestDevice m_window;
    CRenderPassChain m_chain{&m_window.Device()};
    CRenderScenePass* m_pass = nullptr;
    CRefPtr<CCamera> m_camera;
};

inline bool IsNear(const CColor& a, const CColor& b, int tolerance)
{
    return std::abs(int(a.r) - int(b.r)) <= tolerance && std::abs(int(a.g) - int(b.g)) <= tolerance &&
        std::abs(int(a.b) - int(b.b)) <= tolerance;
}

/// The columns, left to right, at which runs of the colour begin in row y (from the top).
inline std::vector<unsigned int> RunsInRow(const CFrame& frame, unsigned int y, const CColor& colour, int tolerance = 2)
{
    std::vector<unsigned int> runs;
    bool inside = false;
    for (unsigned int x = 0; x < frame.width; ++x) {
        const bool hit = IsNear(frame.Pixel(x, y), colour, tolerance);
        if (hit && !inside)
            runs.push_back(x);
        inside = hit;
    }
    return runs;
}

/// The rows, top to bottom, at which runs of the colour begin in column x.
inline std::vector<unsigned int> RunsInColumn(const CFrame& frame, unsigned int x, const CColor& colour,
                                              int tolerance = 2)
{
    std::vector<unsigned int> runs;
    bool inside = false;
    for (unsigned int y = 0; y < frame.height; ++y) {
        const bool hit = IsNear(frame.Pixel(x, y), colour, tolerance);
        if (hit && !inside)
            runs.push_back(y);
        inside = hit;
    }
    return runs;
}

} // namespace kbe::test
