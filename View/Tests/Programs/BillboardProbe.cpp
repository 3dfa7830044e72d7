// Builds a billboard under the recording backend in the process it runs in, draws it once
// facing a camera on the -y side, and prints two lines: "turned" or "unturned" (whether the
// draw ran in the device's billboard frame), and the name of the texture its state set holds
// (empty when none was read). The host executable's own name and folder decide both.

#include "Support/TestBackend.h"
#include "Support/TestDraws.h"

#include <Brannick/GBillboard.h>
#include <Brannick/GCamera.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CRefPtr.h>

#include <Orvell/GStdStringTrans.h>

#include <cstdio>

int main()
{
    using namespace kbe;
    test::CTestBackend backend;
    const CRefPtr<CCamera> camera = new CCamera;
    camera->LookAt({0, -10, 0}, {0, 0, 0}, {0, 0, 1});
    const CRefPtr<CBillboardRenderable> billboard = new CBillboardRenderable(camera.get());
    test::CDrawRecordingDevice device(backend.Log());
    billboard->Render(&device);
    if (device.Draws().size() != 1)
        return 1;
    const bool turned = !(device.Draws()[0].world == CMatrix4f());
    const CTextureState* texture = billboard->GetStateSet()->GetTextureState(std::size_t(0));
    std::printf("%s\n%s\n", turned ? "turned" : "unturned",
                texture ? GStdStringTrans::UnicodeToUtf8(texture->GetTextureName()).c_str() : "");
    return 0;
}
