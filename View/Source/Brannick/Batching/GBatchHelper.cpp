#include <Brannick/GBatchHelper.h>

#include <Brannick/GBatchPackage.h>
#include <Brannick/GStringAlign.h>
#include <Brannick/GVertexBufferBinding.h>
#include <Brannick/GVertexDeclaration.h>

#include <algorithm>
#include <cstring>
#include <iomanip>
#include <locale>
#include <sstream>
#include <ostream>
#include <utility>
#include <vector>

namespace kbe {

std::uint32_t ComputeBatchLayoutKey(const CVertexDeclaration* declaration, bool indexed, EnPrimitiveType type)
{
    // Every field that decides where an element's bytes lie goes in, each mixed so that no
    // sum of one field's steps equals another's: layouts that differ in a stream, offset,
    // type or semantic must not share a package, whose buffers have the first member's layout.
    const auto mix = [](std::uint32_t key, std::uint32_t value) {
        return key ^ (value + 0x9E3779B9u + (key << 6) + (key >> 2));
    };
    auto key = std::uint32_t(type);
    if (declaration)
        for (const CVertexElement& element : declaration->GetElements()) {
            key = mix(key, element.GetSource());
            key = mix(key, std::uint32_t(element.GetOffset()));
            key = mix(key, std::uint32_t(element.GetType()));
            key = mix(key, element.GetSemanticValue());
        }
    // Indexed and unindexed keys differ in their lowest bit.
    return 2u * key + (indexed ? 1u : 0u);
}

CVec3<float> TransformBatchNormal(const CMatrix4<float>& matrix, const CVec3<float>& normal)
{
    const CVec3<float> moved = matrix.TransformVector(normal);
    const float length = moved.Length();
    return length < c_normalEpsilon ? CVec3<float>() : moved / length;
}

CBatchBufferLock::CBatchBufferLock(CHardwareBuffer* buffer, std::uint64_t offset, std::uint64_t length,
                                   EnLockOptions options)
{
    if (!buffer || buffer->IsLocked())
        return;
    m_data = static_cast<unsigned char*>(buffer->Lock(offset, length, options, true));
    // A storage may answer null and still hold the lock.
    if (buffer->IsLocked())
        m_buffer = buffer;
    if (!m_data && m_buffer) {
        m_buffer->Unlock();
        m_buffer = nullptr;
    }
}

CBatchBufferLock::CBatchBufferLock(CBatchBufferLock&& other) noexcept
    : m_buffer(std::exchange(other.m_buffer, nullptr)), m_data(std::exchange(other.m_data, nullptr))
{ }

CBatchBufferLock::~CBatchBufferLock()
{
    if (m_buffer)
        m_buffer->Unlock();
}

CMatrix4<float> InvertedBatchMatrix(const CMatrix4<float>& matrix)
{
    CMatrix4<float> inverse = matrix;
    inverse.Invert();
    return inverse;
}

void TransformBatchVertices(const CVertexDeclaration& declaration, unsigned char* const* streams,
                            const std::uint64_t* strides, std::size_t streamCount, std::uint64_t count,
                            const CMatrix4<float>& matrix)
{
    // Normals stay perpendicular to the surface only under the inverse transpose: with a
    // non-uniform scale the matrix itself would tilt them against what the device's own
    // transform of an unbaked draw shows.
    const CMatrix4<float> normalMatrix = InvertedBatchMatrix(matrix).Transposed();
    for (const CVertexElement& element : declaration.GetElements()) {
        const EnVertexElementSemantic semantic = element.GetSemantic();
        if (!CBatchPackage::IsNeedTransform(semantic) || element.GetType() != VET_FLOAT3 ||
            element.GetSource() >= streamCount || !streams[element.GetSource()])
            continue;
        unsigned char* at = streams[element.GetSource()] + element.GetOffset();
        const std::uint64_t stride = strides[element.GetSource()];
        for (std::uint64_t i = 0; i < count; ++i, at += stride) {
            CVec3<float> value;
            std::memcpy(&value, at, sizeof value);
            if (!CBatchPackage::IsNeedNormalize(semantic))
                value = matrix.TransformPoint(value);
            else
                value = TransformBatchNormal(semantic == VES_NORMAL ? normalMatrix : matrix, value);
            std::memcpy(at, &value, sizeof value);
        }
    }
}

void TransformBatchVertexRange(const CVertexDeclaration* declaration, const CVertexBufferBinding* binding,
                               std::uint64_t first, std::uint64_t count, const CMatrix4<float>& matrix)
{
    if (!declaration || !binding || count == 0 || matrix.IsIdentity())
        return;
    const auto streamCount = std::size_t(binding->GetBufferCount());
    std::vector<CRefPtr<CVertexBuffer>> buffers(streamCount);
    std::vector<CBatchBufferLock> locks;
    locks.reserve(streamCount);
    std::vector<unsigned char*> streams(streamCount, nullptr);
    std::vector<std::uint64_t> strides(streamCount, 0);
    for (std::size_t s = 0; s < streamCount; ++s) {
        buffers[s] = binding->GetBuffer(std::uint16_t(s));
        if (!buffers[s])
            continue;
        strides[s] = buffers[s]->GetElementSize();
        locks.emplace_back(buffers[s].get(), first * strides[s], count * strides[s], LO_READ_WRITE);
        streams[s] = locks.back().Data();
    }
    TransformBatchVertices(*declaration, streams.data(), strides.data(), streamCount, count, matrix);
}

void WriteMemoryReportLine(std::wostream& out, const std::wstring& line)
{
    out << line << std::endl;
}

std::wstring MemoryReportKilobytes(std::uint64_t bytes)
{
    return DoubleToWString(double(bytes) / 1024.0, 2);
}

std::wstring MemoryReportFixedKilobytes(std::uint64_t bytes)
{
    std::wostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(6) << double(bytes) / 1024.0;
    std::wstring text = stream.str();
    text.erase(text.size() - 4);
    return text;
}

std::wstring MemoryReportRow(const std::wstring& label, const std::wstring& value)
{
    return label + L"|" + CenterAlignString(value, 20, L' ') + L"|";
}

std::uint64_t WriteCollectionMemoryReport(std::wostream& out, const std::wstring& title, const std::wstring& column,
                                          const std::vector<CMemoryReportEntry>& entries,
                                          std::wstring (*kilobytes)(std::uint64_t))
{
    WriteMemoryReportLine(out, CenterAlignString(title, 100, L'-'));
    WriteMemoryReportLine(out, MemoryReportRow(CenterAlignString(column, 50, L' '), L"KB"));
    WriteMemoryReportLine(out, std::wstring(100, L'-'));
    std::uint64_t total = 0, packages = 0;
    for (const CMemoryReportEntry& entry : entries) {
        total += entry.bytes;
        packages += entry.packages;
        WriteMemoryReportLine(out, MemoryReportRow(LeftAlignString(entry.name, 50, L' '), kilobytes(entry.bytes)));
    }
    WriteMemoryReportLine(out, std::wstring(75, L'-'));
    WriteMemoryReportLine(
        out, MemoryReportRow(RightAlignString(L"Total Package Number", 50, L' '), ToWString<std::uint64_t>(packages)));
    WriteMemoryReportLine(out, MemoryReportRow(RightAlignString(L"Total Memory Size", 50, L' '), kilobytes(total)));
    WriteMemoryReportLine(out, std::wstring(100, L'-'));
    WriteMemoryReportLine(out, L"");
    return total;
}

} // namespace kbe
