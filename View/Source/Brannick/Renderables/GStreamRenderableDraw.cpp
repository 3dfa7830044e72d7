// Drawing a stream renderable: its command stream replayed into the device.

#include <Brannick/GStreamRenderable.h>

#include "Renderables/GStreamRecords.h"

#include <Brannick/GGraphicsDevice.h>
#include <Brannick/GRenderConfigManager.h>
#include <Brannick/GSceneNode.h>
#include <Brannick/GShaderProgram.h>
#include <Brannick/GShaderProgramManager.h>
#include <Brannick/GShaderUniform.h>
#include <Brannick/GShaderUniformAutoLinker.h>
#include <Brannick/GStateSet.h>
#include <Brannick/GTextureState.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

namespace kbe {

namespace {

/// A node drawn highlighted is also one that render combining leaves alone: one flag bit
/// means both.
constexpr int c_highlightFlag = SNF_NO_RENDER_COMBINE;

// Uses one colour for all four colour slots of the surface parameters, so the result doesn't
// depend on which of them lighting picks. The uniform carries the same colour to the default
// program and is null when Replay made none.
void SetSurfaceColour(CGraphicsDevice* device, const CColor& colour, CShaderUniform* colourUniform)
{
    device->SetSurfaceParams(colour, colour, colour, colour, 1.0f, 0);
    if (colourUniform)
        colourUniform->SetData(colour);
}

/// The program of a shader pair with its uniforms, made current for the auto-linker.
void ApplyShaderPair(CGraphicsDevice* device, CShaderUniformAutoLinker* linker, const ShaderProgramAndUniform& pair)
{
    // A pair without a program still reaches the device, as null, so the program of an earlier
    // draw does not stay bound; there is then nothing to give uniforms to.
    CShaderProgram* program = pair.program.get();
    device->SetShaderProgram(program);
    if (!program)
        return;
    // The linker must know the current program before it updates. The pair's own uniforms follow,
    // so they are applied after the automatic ones.
    if (linker) {
        linker->SetCurrentShaderProgram(program);
        linker->UpdateAndSetUniforms();
    }
    for (const CRefPtr<CShaderUniform>& uniform : pair.vertexUniforms)
        program->ApplyUniformData(uniform.get(), CShader::ST_VERTEX);
    for (const CRefPtr<CShaderUniform>& uniform : pair.fragmentUniforms)
        program->ApplyUniformData(uniform.get(), CShader::ST_FRAGMENT);
}

} // namespace

// Takes bare flags rather than a node, so that RefRender can test the flags its caller passes in.
bool CStreamRenderable::IsHightLightFlag(int nodeFlags)
{
    return (nodeFlags & c_highlightFlag) != 0;
}

// A renderable without a scene node counts as not highlighted.
bool CStreamRenderable::IsHightLight() const
{
    const CSceneNode* node = GetSceneNode();
    return node && IsHightLightFlag(node->Flags());
}

void CStreamRenderable::Render(CGraphicsDevice* device, CShaderUniformAutoLinker* linker)
{
    if (!device)
        return;
    // Without a node the stream draws where its vertices are, whatever the device holds.
    const bool withNode = GetSceneNode() != nullptr;
    // Three cases follow: a node with a transform multiplies it onto the current world matrix, a
    // node whose transform comes back null draws under the matrix already set, and no node means
    // identity. Only the first and last change the matrix, so only they push, and the same flag
    // guards the pop.
    const CMatrix4<float>* world = withNode ? GetWorldTransform(device) : nullptr;
    const bool push = world || !withNode;
    if (push) {
        device->PushWorldMatrix();
        if (world)
            device->MultWorldMatrix(*world);
        else
            device->SetWorldMatrix(CMatrix4<float>());
    }
    RenderStreamData(device, linker, IsHightLight());
    if (push)
        device->PopWorldMatrix();
}

// Draws the stream at a place and with flags given by the caller, not those of its own node. The
// matrix replaces the current world matrix instead of being multiplied onto it, and null stands
// for identity.
void CStreamRenderable::RefRender(CGraphicsDevice* device, const CMatrix4<float>* matrix, int flags,
                                  CShaderUniformAutoLinker* linker)
{
    if (!device)
        return;
    device->SetLastStateSet(nullptr);
    device->PushWorldMatrix();
    device->SetWorldMatrix(matrix ? *matrix : CMatrix4<float>());
    RenderStreamData(device, linker, IsHightLightFlag(flags));
    device->PopWorldMatrix();
}

// Puts the device into the state every replay starts from, so a stream need only record what
// differs. The depth values here must agree with the starting depthTest and depthWrite in Replay,
// which are sent back to the device by later depth commands.
void CStreamRenderable::ResetDeviceSetting(CGraphicsDevice* device)
{
    device->SetDepthBuffer(true, true, FTF_LESS_EQUAL);
    device->SetStencilTestEnabled(false);
    device->SetStencilWriteMask(0xFF);
    device->SetStencilFunction(FTF_ALWAYS_PASS, 0, 0xFF);
    device->SetStencilOperation(STO_KEEP, STO_KEEP, STO_KEEP);
    device->SetColourBufferWriteEnabled(true);
    device->SetAlphaTestSettings(FTF_ALWAYS_PASS, 0.0f);
    device->SetBlendColor(CColor::Zero);
    // Source times one plus destination times zero: the new colour simply replaces the old.
    // COMMAND_BLEND_OFF sets the same three values.
    device->SetSceneBlending(SBF_ONE, SBF_ZERO, SBO_ADD);
    device->SetFaceMode(FM_FRONT);
    device->SetPolygonMode(PM_FILL);
    device->SetPointSize(1.0f);
    device->SetLineWidth(1.0f);
    device->SetLineMode(-1, 1);
    device->SetPolygonOffset(0.0f, 0.0f);
    device->SetLightingEnabled(false);
    device->SetSurfaceParams(CColor::White, CColor::White, CColor::Black, CColor::Black, 16.0f, 0);
    device->SetGlobalFogEnable();
    device->SetPolygonStipple(PFP_SOLID, nullptr);
    device->SetLogicOperation(LOM_OFF, LOC_COPY);
}

// Replays with the default style, naming this renderable as the source of each operation. The cast
// is needed because drawnAs holds a non-const pointer while this method is const.
bool CStreamRenderable::RenderStreamData(CGraphicsDevice* device, CShaderUniformAutoLinker* linker,
                                         bool highlight) const
{
    CReplayStyle style;
    style.drawnAs = const_cast<CStreamRenderable*>(this);
    return Replay(device, linker, highlight, style);
}

// Resets the device, then reads the stream record by record: state commands go through onState,
// and each record that yields vertex data is drawn with the state gathered so far. Returns false
// only when a highlight was asked for and the stream held no highlight colour.
bool CStreamRenderable::Replay(CGraphicsDevice* device, CShaderUniformAutoLinker* linker, bool highlight,
                               const CReplayStyle& style) const
{
    ResetDeviceSetting(device);
    float factor = style.factor;
    bool depthTest = true;
    bool depthWrite = true;
    std::uint32_t textureCount = 0;
    const ShaderProgramAndUniform* shader = nullptr;
    bool highlightSeen = false;

    // Render system 4 draws what has no program of its own with its default lit program.
    CRefPtr<CShaderUniform> colourUniform;
    // Both uniforms are shared with the default pair by reference, so a value set by a state
    // command is picked up when the pair is next applied. If the program is absent or not
    // completed, defaultPair stays null and the draw falls back to no program.
    CRefPtr<CShaderUniform> textureCountUniform;
    CRefPtr<ShaderProgramAndUniform> defaultPair;
    if (CRenderConfigManager::GetInstance()->GetRenderSystem() == CRenderConfigManager::RS_ANGLE) {
        colourUniform = new CShaderUniform("vColor", CColor::White);
        textureCountUniform = new CShaderUniform("TexCount", 0);
        CShaderProgramManager* programs = CShaderProgramManager::GetInstance();
        CShaderProgram* program = programs ? programs->GetOrCreate(L"DefaultLight", SL_AUTO) : nullptr;
        if (program && program->IsCompleted()) {
            program->Touch();
            defaultPair = new ShaderProgramAndUniform;
            defaultPair->program = program;
            defaultPair->vertexUniforms.push_back(colourUniform);
            defaultPair->fragmentUniforms.push_back(textureCountUniform);
        }
    }

    const auto onState = [&](const CStreamCommand& command) {
        const std::int32_t code = command.Code();
        switch (code) {
        case COMMAND_COLOR:
            // In a highlighted replay the ordinary colours are skipped, otherwise they would
            // overwrite the highlight colour.
            if (highlight)
                break;
            {
                // A colour from the style replaces the one in the stream, but the factor still
                // scales it.
                CColor colour = style.colour ? *style.colour : command.Read<CColor>();
                colour = ScaleColourByFactor(colour, factor);
                SetSurfaceColour(device, colour, colourUniform.get());
                // Alpha runs to 255 here, and the scaled colour is tested: 254 turns blending on,
                // while 255 leaves it as it stands.
                if (style.blendTranslucent && colour.a < 255)
                    device->SetSceneBlending(SBF_SOURCE_ALPHA, SBF_ONE_MINUS_SOURCE_ALPHA, SBO_ADD);
            }
            break;
        case COMMAND_COLOR_FACTOR:
            // Each factor replaces the last one and is scaled by the style's; they do not pile up.
            // With a style factor of 0.5, commands of 0.8 and then 0.5 give 0.4 and then 0.25.
            // Only colours read afterwards are affected.
            factor = command.Read<float>() * style.factor;
            break;
        case COMMAND_LINE_WIDTH:
            device->SetLineWidth(command.Read<float>());
            break;
        case COMMAND_LINE_STIPPLE:
            // The stream holds the factor first, the device takes the pattern first.
            device->SetLineMode(command.Read<std::int32_t>(4), command.Read<std::int32_t>(0));
            break;
        case COMMAND_LINE_SMOOTH_ON:
        case COMMAND_LINE_SMOOTH_OFF:
            device->SetLineSmoothing(code == COMMAND_LINE_SMOOTH_ON);
            break;
        case COMMAND_FACE_MODE:
            device->SetFaceMode(command.Read<EnFaceMode>());
            break;
        case COMMAND_POLYGON_MODE:
            device->SetPolygonMode(command.Read<EnPolygonMode>());
            break;
        case COMMAND_POLYGON_OFFSET:
            // The argument to Read is a byte offset, so the second float starts at 4.
            device->SetPolygonOffset(command.Read<float>(0), command.Read<float>(4));
            break;
        case COMMAND_ALPHA_TEST:
            device->SetAlphaTestSettings(command.Read<EnFragTestFunc>(0), command.Read<float>(4));
            break;
        case COMMAND_POINT_SIZE:
            device->SetPointSize(command.Read<float>());
            break;
        case COMMAND_COLOR_HIGHLIGHT:
            highlightSeen = true;
            if (highlight)
                SetSurfaceColour(device, command.Read<CColor>(), colourUniform.get());
            break;
        case COMMAND_DEPTH_TEST_OFF:
        case COMMAND_DEPTH_TEST_ON:
            depthTest = code == COMMAND_DEPTH_TEST_ON;
            break;
        case COMMAND_DEPTH_FUNC:
            device->SetDepthBuffer(depthTest, depthWrite, command.Read<EnFragTestFunc>());
            break;
        case COMMAND_DEPTH_WRITE_ON:
        case COMMAND_DEPTH_WRITE_OFF:
            depthWrite = code == COMMAND_DEPTH_WRITE_ON;
            // This also sets the depth function to less-or-equal, so a stream wanting another
            // function has to give it after the write switch.
            device->SetDepthBuffer(depthTest, depthWrite, FTF_LESS_EQUAL);
            break;
        case COMMAND_CLIP_PLANE:
            device->SetClipPlaneEnable(command.Read<std::uint8_t>() != 0);
            break;
        case COMMAND_BLEND_ON:
            device->SetSceneBlending(command.Read<EnSceneBlendFactor>(0), command.Read<EnSceneBlendFactor>(4),
                                     command.Read<EnSceneBlendOperation>(8));
            break;
        case COMMAND_BLEND_OFF:
            device->SetSceneBlending(SBF_ONE, SBF_ZERO, SBO_ADD);
            break;
        case COMMAND_LIGHTING_ON:
        case COMMAND_LIGHTING_OFF:
            device->SetLightingEnabled(code == COMMAND_LIGHTING_ON);
            break;
        case COMMAND_TWO_SIDED_ON:
        case COMMAND_TWO_SIDED_OFF:
            device->SetLightModel(code == COMMAND_TWO_SIDED_ON);
            break;
        case COMMAND_SHADER:
            // Only the pointer is kept, so the pair must outlive the replay.
            shader = command.Pointer<const ShaderProgramAndUniform>();
            break;
        case COMMAND_SHADER_OFF:
            // Later draws go back to the default pair if there is one, otherwise to no program.
            shader = nullptr;
            break;
        case COMMAND_TEXTURE_OFF:
            device->DisableTextureFrom(0);
            if (textureCountUniform)
                textureCountUniform->SetData(0);
            break;
        case COMMAND_POLYGON_STIPPLE: {
            const auto pattern = command.Read<EnPolygonFillPattern>();
            device->SetPolygonStipple(pattern, CStateSet::GetBuiltInPolygonStipple(pattern));
            break;
        }
        default:
            // Relies on the eight texture codes being consecutive. COMMAND_TEXTURE_2 gives unit 2
            // and a count of 3, so the next draw disables units from 3 up. The latest command sets
            // the count, not the highest unit, so units should come in rising order. Any other
            // unknown code is ignored.
            if (code >= COMMAND_TEXTURE_0 && code <= COMMAND_TEXTURE_7) {
                const auto unit = std::uint32_t(code - COMMAND_TEXTURE_0);
                device->ApplyTextureState(unit, command.Pointer<const CTextureState>());
                textureCount = unit + 1;
                if (textureCountUniform)
                    textureCountUniform->SetData(int(textureCount));
            }
            break;
        }
    };

    CVertexBufferData local(nullptr, nullptr, true);
    CRenderOperation operation;
    operation.vertexData = &local;
    operation.useIndexes = false;
    // With ownData set, only this renderable's own stream is read; otherwise combined data may
    // serve as the source too.
    const EnRecordSource source = style.ownData ? RS_STREAM_ONLY : RS_STREAM_OR_COMBINED;
    const unsigned char* cursor = nullptr;
    while (ReadRecord(operation, cursor, source, nullptr, nullptr, onState)) {
        // A record without vertex data draws nothing, yet its state commands have already taken
        // effect.
        if (operation.vertexData) {
            device->DisableTextureFrom(textureCount);
            device->SetFaceMode(FM_FRONT_AND_BACK);
            // The stream's own shader wins over the default pair. The pair is applied again for
            // every draw because its uniform values may have changed since the last one.
            if (const ShaderProgramAndUniform* pair = shader ? shader : defaultPair.get())
                ApplyShaderPair(device, linker, *pair);
            else
                device->SetShaderProgram(nullptr);
            operation.srcRenderable = style.drawnAs;
            device->DrawRenderOperation(operation);
        }
        // The primitive type, factor, depth flags, textures and shader carry over; the data
        // of the record does not.
        operation.indexData = nullptr;
        operation.useIndexes = false;
        // Clearing the binding and declaration keeps the next record from drawing with buffers
        // left by this one. Pointing vertexData back at local matters as well, since reading a
        // record may have changed it.
        local.SetVertexBufferBinding(nullptr, true);
        local.SetVertexDeclaration(nullptr);
        operation.vertexData = &local;
    }

    // Checked only after the whole stream has been read, so the geometry is already drawn by then;
    // the result reports the gap and undoes nothing.
    if (highlight && !highlightSeen) {
        CSingleton<CLogManager>::GetInstance().Log(L"Missing COMMAND_COLOR_HIGHLIGHT command", LL_FAILED_OPERATION);
        return false;
    }
    return true;
}

} // namespace kbe
