// The device's draws: render operations through the vertex array, with the fixed-function
// matrices, eye-space states and program brought up to date first.

#include "GLGraphicsDevice.h"

#include "GLShaderProgram.h"
#include "GLTranslate.h"

#include <Brannick/GRenderOperation.h>
#include <Brannick/GVertexIndexData.h>

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <GL/glext.h>

#include <algorithm>
#include <climits>

namespace kbe {
namespace {

// Returns nothing, so that a void caller can log and leave in a single return statement.
void LogRefusedDraw(const wchar_t* why)
{
    CSingleton<CLogManager>::GetInstance().Log(std::wstring(L"OpenGL: a draw is left out: ") + why,
                                               LL_INVALID_ARGUMENT);
}

} // namespace

// Expects the device's context to be current, which Draw sees to with Bind. Matrices are uploaded
// only when they differ from the last ones loaded; clearing m_matricesLoaded forces both uploads.
void CGLGraphicsDevice::PrepareDraw()
{
    const CMatrix4f& world = GetWorldMatrix();
    const CMatrix4f& view = GetViewMatrix();
    const CMatrix4f& projection = GetProjectionMatrix();
    // Runs before the comparison because a true answer means the model-view matrix must be loaded
    // again even if world and view are unchanged.
    const bool viewLoaded = m_worldSpace.Update(view);
    if (viewLoaded || !m_matricesLoaded || world != m_loadedWorld || view != m_loadedView) {
        const CMatrix4f modelView = world * view;
        glLoadMatrixf(modelView.m);
        m_loadedWorld = world;
        m_loadedView = view;
    }
    if (!m_matricesLoaded || projection != m_loadedProjection) {
        CMatrix4f converted;
        ConvertProjectionMatrix(projection, converted, false);
        glMatrixMode(GL_PROJECTION);
        glLoadMatrixf(converted.m);
        // Back to model-view mode, which the upload above relies on without setting it.
        glMatrixMode(GL_MODELVIEW);
        // Remembers the engine's matrix, not the converted one, since the next draw compares the
        // engine's.
        m_loadedProjection = projection;
    }
    m_matricesLoaded = true;
    // Done here because the drawing context is current at this point, which the waiting programs
    // need for their deletion.
    m_context->GLContext().DeleteWaitingPrograms();
    UseProgram();
}

void CGLGraphicsDevice::DrawRenderOperation(const CRenderOperation& operation)
{
    Draw(operation);
    // Runs after a refused draw as well: Draw reports a refusal only in the log.
    CGraphicsDevice::DrawRenderOperation(operation);
}

void CGLGraphicsDevice::Draw(const CRenderOperation& operation)
{
    const CVertexBufferData* vertices = operation.vertexData;
    const CVertexDeclaration* declaration = vertices ? vertices->GetVertexDeclaration() : nullptr;
    const CVertexBufferBinding* binding = vertices ? vertices->GetVertexBufferBinding() : nullptr;
    // Operations with nothing to draw, or with a part missing, end silently; those that ask for
    // more than their buffers hold are logged further down.
    if (!declaration || !binding || operation.instanceCount == 0 || (operation.useIndexes && !operation.indexData))
        return;
    // GL_POINTS is 0: a known type is told by the optional, not by the value.
    const std::optional<GLenum> known = ToGL(operation.primitiveType);
    if (!known)
        return LogRefusedDraw(
            (L"primitive type " + std::to_wstring(operation.primitiveType) + L" is unknown.").c_str());
    const GLenum mode = *known;
    Bind();
    PrepareDraw();
    CIndexBuffer* indexBuffer = operation.useIndexes ? operation.indexData->GetIndexBuffer().get() : nullptr;
    CGLVertexArray& arrays = Arrays(CGLVertexArray::ReadsMemory(*declaration, *binding, indexBuffer));
    // The name in use decides, not the pointer: with 0 the arrays are set up for fixed-function
    // drawing even if m_program is set.
    const CGLShaderProgram* program = m_usedProgram != 0 ? m_program : nullptr;
    // What Point returns bounds the checks below: how many vertices and instances the streams can
    // serve. At least one texture unit is passed, even when none is textured.
    const CGLVertexArray::CReach reach =
        arrays.Point(*declaration, *binding, program, m_coordSets.data(), std::max<std::size_t>(m_texturedUnits, 1));
    TakeColours(reach.colour);
    // Checked before the cast, as GLsizei cannot hold more than INT_MAX.
    if (operation.instanceCount > reach.instances || operation.instanceCount > std::uint64_t(INT_MAX))
        return LogRefusedDraw(L"it asks for more instances than its instance streams hold.");
    const GLsizei instances = GLsizei(operation.instanceCount);
    const std::uint64_t first = vertices->GetVertexStartIndex();

    if (!operation.useIndexes) {
        const std::uint64_t count = vertices->GetVertexCount();
        // The sum is formed in 64 bits, so it cannot wrap. With 100 vertices in the streams, a
        // start of 90 and a count of 20 give 110 and the draw is refused.
        if (first + count > reach.vertices || first + count > std::uint64_t(INT_MAX))
            return LogRefusedDraw(L"its vertex range reaches beyond its vertex streams.");
        if (instances == 1)
            glDrawArrays(mode, GLint(first), GLsizei(count));
        else
            glDrawArraysInstanced(mode, GLint(first), GLsizei(count), instances);
        return;
    }

    const CIndexBufferData& indexData = *operation.indexData;
    CIndexBuffer* buffer = indexBuffer;
    const GLenum type = buffer ? ToGL(buffer->GetIndexBit()) : 0;
    const std::uint64_t start = indexData.GetStartIndex(), count = indexData.GetIndexCount();
    if (!buffer || type == 0 || count == 0)
        return;
    // With 40 indices in the buffer, a start of 30 and a count of 12 reach 42 and are refused.
    // Requiring first to lie below reach.vertices also keeps the subtraction further down from
    // going below zero.
    if (start + count > buffer->GetElementNum() || count > std::uint64_t(INT_MAX) || first >= reach.vertices ||
        first > std::uint64_t(INT_MAX))
        return LogRefusedDraw(
            L"its index range reaches beyond its index buffer, or its vertex start beyond its vertex streams.");
    const void* indices = nullptr;
    // The start is passed in bytes: index 30 of two-byte indices lies at 60.
    if (!arrays.PointIndices(*buffer, start * buffer->GetElementSize(), indices))
        return LogRefusedDraw(L"its index buffer holds no indices OpenGL can read.");
    if (instances == 1) {
        // The range keeps the driver's reads of vertices from memory inside the streams.
        const std::uint64_t last = std::min<std::uint64_t>(reach.vertices - 1 - first, UINT_MAX);
        // The range applies to indices before the base vertex is added: with 100 vertices and a
        // start of 40, last is 59, and 59 + 40 reaches vertex 99, the final one.
        glDrawRangeElementsBaseVertex(mode, 0, GLuint(last), GLsizei(count), type, indices, GLint(first));
    } else {
        glDrawElementsInstancedBaseVertex(mode, GLsizei(count), type, indices, instances, GLint(first));
    }
}

} // namespace kbe
