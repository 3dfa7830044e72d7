#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GCloth.h>
#include <Brannick/GRenderScenePass.h>
#include <Brannick/GSimpleVisualNode.h>

#include <Quillon/CVec3.h>

namespace kbe {

/// A waving flag: a simple visual node whose renderable (positions and one texture-coordinate
/// set, both faces drawn) is rebuilt from a 50 × 50 cloth of nx × ny particles. A listener on
/// a scene pass steps the cloth in the wind by a fixed 0.25 before each new frame the pass
/// draws, so the flag moves without any call from the host; Stop holds its shape, Start lets
/// it wave again. The cloth's top row lies on the line through the node's origin along the
/// width direction, the flag hangs down to -height along the up direction, and its first
/// column is the pole edge.
///
/// Either the flag or the pass may go first: the pass's listener tells the flag when the pass
/// lets it go. The flag steps on new frames only, before the pass prepares them, while no
/// prepare worker reads the scene. Not copied. Frame thread only.
class BRANNICK_API CFlag : public CSimpleVisualNode
{
public:
    /// Runs one frame of its flag before each new frame the pass draws; nothing after it.
    class BRANNICK_API CDrawFlagListener : public CRenderScenePass::CRenderPassListener
    {
    public:
        explicit CDrawFlagListener(CFlag* flag) : m_flag(flag) { }
        /// The pass lets it go: its flag no longer has the pass.
        ~CDrawFlagListener() override;

        void PreRender(CRenderScenePass* pass) override;
        void PostRender(CRenderScenePass*) override { }

    private:
        friend class CFlag;

        CFlag* m_flag;
    };

    /// Throws CErrorException, having written nothing, for nx or ny below 3. A direction
    /// without length counts as zero; a null pass leaves the flag still.
    CFlag(float width, float height, const CVec3<float>& widthDirection, CVec3<float> upDirection, int nx, int ny,
          CRenderScenePass* pass);
    CFlag(const CFlag&) = delete;
    CFlag& operator=(const CFlag&) = delete;

    /// The flag waves again from the pass's next new frame.
    void Start();
    /// The flag keeps its last shape.
    void Stop();
    bool IsStopped() const { return m_stopped; }
    float GetWidth() const { return m_width; }
    float GetHeight() const { return m_height; }
    /// The pass that steps the flag; null once the pass has gone.
    CRenderScenePass* GetPass() const { return m_pass; }
    const CCloth& GetCloth() const { return m_cloth; }

    /// The step handed to the cloth, and the factor on the wind.
    static float ms_TimeStepSize2;

protected:
    /// Leaves the pass when it is still there.
    ~CFlag() override;

    void SetWindForce(const CVec3<float>& wind) { m_wind = wind; }
    void ApplyWindForce();
    void TimeStep();
    /// The renderable's triangles from the cloth's surface placed along the two directions.
    void BuildRenderable();

private:
    CVec3<float> m_widthDirection;
    CVec3<float> m_upDirection;
    CCloth m_cloth;
    float m_width;
    float m_height;
    float m_scaleAcross;
    float m_scaleDown;
    bool m_stopped = false;
    /// Held by the pass, which lets it go when it goes; null from then on.
    CDrawFlagListener* m_listener = nullptr;
    CRenderScenePass* m_pass;
    CVec3<float> m_wind;
    /// Reused by every rebuild.
    std::vector<CVec3<float>> m_positions;
    std::vector<CVec3<float>> m_normals;
    std::vector<CVec2<float>> m_texCoords;
};

} // namespace kbe
