// The device's occlusion queries: whether any sample of the draws under a query passed.

#include "GLGraphicsDevice.h"

#include "GLError.h"

#include <Orvell/CLogManager.h>
#include <Orvell/CSingleton.h>

#include <GL/glext.h>

#include <climits>

namespace kbe {
namespace {

constexpr GLenum c_queryTarget = GL_ANY_SAMPLES_PASSED;

void LogQueryRunning(unsigned int running)
{
    CSingleton<CLogManager>::GetInstance().Log(L"OpenGL: occlusion query " + std::to_wstring(running) +
                                                   L" still runs; another one cannot begin.",
                                               LL_INVALID_ARGUMENT);
}

} // namespace

unsigned int CGLGraphicsDevice::GenQueryID()
{
    Bind();
    GLuint id = 0;
    glGenQueries(1, &id);
    return id;
}

void CGLGraphicsDevice::BeginQuery(unsigned int queryId)
{
    if (queryId == 0)
        return;
    if (m_activeQuery != 0)
        return LogQueryRunning(m_activeQuery);
    Bind();
    TakeGLError();
    glBeginQuery(c_queryTarget, queryId);
    // An id this context did not make is refused.
    if (TakeGLError() == GL_NO_ERROR)
        m_activeQuery = queryId;
}

void CGLGraphicsDevice::EndQuery(unsigned int queryId)
{
    if (queryId == 0 || queryId != m_activeQuery)
        return;
    Bind();
    glEndQuery(c_queryTarget);
    m_activeQuery = 0;
}

void CGLGraphicsDevice::DeleteQueryID(unsigned int queryId)
{
    if (queryId == 0)
        return;
    EndQuery(queryId);
    Bind();
    glDeleteQueries(1, &queryId);
}

bool CGLGraphicsDevice::isQueryDone(unsigned int queryId)
{
    if (queryId == 0 || queryId == m_activeQuery)
        return false;
    Bind();
    if (!glIsQuery(queryId))
        return false;
    GLuint available = GL_FALSE;
    glGetQueryObjectuiv(queryId, GL_QUERY_RESULT_AVAILABLE, &available);
    if (available == GL_FALSE) {
        // An answer becomes available only once the draws it counts reach the driver.
        glFlush();
        glGetQueryObjectuiv(queryId, GL_QUERY_RESULT_AVAILABLE, &available);
    }
    return available != GL_FALSE;
}

bool CGLGraphicsDevice::isQueryOcclued(unsigned int queryId)
{
    if (queryId == 0 || queryId == m_activeQuery)
        return false;
    Bind();
    if (!glIsQuery(queryId))
        return false;
    GLuint passed = GL_TRUE;
    glGetQueryObjectuiv(queryId, GL_QUERY_RESULT, &passed);
    return passed == GL_FALSE;
}

void CGLGraphicsDevice::DrawOccluedItem(float* vertices, unsigned int* queryIds, int verticesPerItem, int itemCount)
{
    if (!vertices || !queryIds || verticesPerItem <= 0 || itemCount <= 0 || itemCount > INT_MAX / verticesPerItem)
        return;
    if (m_activeQuery != 0)
        return LogQueryRunning(m_activeQuery);
    Bind();
    // Mesa's software rasterizer can answer that samples passed for a query of hidden boxes
    // when the draws before it still wait in its batch of work: the queries start on an
    // empty one.
    glFlush();
    PrepareDraw();
    Arrays(true).PointPositions(vertices);
    TakeColours(false);
    TakeGLError();
    // A run of items under one id is one query, drawn in one call: beginning and ending a
    // query costs the driver more than the few triangles of a box.
    for (int item = 0; item < itemCount;) {
        const unsigned int id = queryIds[item];
        int end = item + 1;
        while (end < itemCount && queryIds[end] == id)
            ++end;
        if (id != 0) {
            glBeginQuery(c_queryTarget, id);
            if (TakeGLError() == GL_NO_ERROR) {
                glDrawArrays(GL_TRIANGLES, item * verticesPerItem, (end - item) * verticesPerItem);
                glEndQuery(c_queryTarget);
            }
        }
        item = end;
    }
}

} // namespace kbe
