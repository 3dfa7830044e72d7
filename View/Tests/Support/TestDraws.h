#pragma once

// What a draw hands the GPU: the recording device keeps, for every render operation it is
// given, the matrices in force and the vertices as the GPU would fetch them (every attribute
// of every drawn vertex, in drawing order), so that tests compare what is drawn rather than
// how the buffers are laid out.

#include "Support/TestBackend.h"

#include <Brannick/GRenderOperation.h>

#include <Quillon/CMatrix4.h>

#include <cstdint>
#include <map>
#include <vector>

namespace kbe::test {

/// One drawn vertex: the bytes of each attribute by semantic value.
using DrawnVertex = std::map<std::uint16_t, std::vector<unsigned char>>;

/// The vertices a render operation draws, through its index data when it uses indices, each
/// with every per-vertex attribute of the declaration read from the buffer bound at its
/// stream.
std::vector<DrawnVertex> FetchDrawnVertices(const CRenderOperation& operation);
/// The per-instance attributes of each instance the operation draws (for a step rate of 1).
std::vector<DrawnVertex> FetchDrawnInstances(const CRenderOperation& operation);
/// The step rate of the first per-instance stream the declaration reads; 0 without one.
std::uint32_t InstanceStepRate(const CRenderOperation& operation);
/// The indices of the data's range, read back in the width their buffer holds (16 or 32 bits).
std::vector<std::uint32_t> ReadIndices(const CIndexBufferData& data);

struct CRecordedDraw
{
    EnPrimitiveType primitiveType;
    std::uint64_t instanceCount;
    CMatrix4f world;
    CMatrix4f view;
    CMatrix4f projection;
    std::vector<DrawnVertex> vertices;
    std::uint32_t instanceStepRate = 0;
    std::vector<DrawnVertex> instances;
};

/// The recording device that also keeps each draw.
class CDrawRecordingDevice : public CTestGraphicsDevice
{
public:
    explicit CDrawRecordingDevice(CCallLog& log) : CTestGraphicsDevice(nullptr, log) { }

    void DrawRenderOperation(const CRenderOperation& operation) override;

    const std::vector<CRecordedDraw>& Draws() const { return m_draws; }
    void Clear() { m_draws.clear(); }

private:
    std::vector<CRecordedDraw> m_draws;
};

} // namespace kbe::test
