/*
 * Keeps a node's renderables without a heap allocation while there is at most one of them. The
 * single entry sits in m_one, and a second push_back moves it into a vector owned by m_many, which
 * holds the entries from then on. Erasing does not go back to the single form; clear, assignment
 * and swap can.
 */
#include <Brannick/GRenderableList.h>

#include <Brannick/GRenderable.h>

#include <utility>

namespace kbe {

CRenderableList::CRenderableList() noexcept = default;

CRenderableList::CRenderableList(const CRenderableList& other)
{
    *this = other;
}

CRenderableList::CRenderableList(CRenderableList&& other) noexcept
{
    swap(other);
}

CRenderableList& CRenderableList::operator=(const CRenderableList& other)
{
    if (this == &other)
        return *this;
    if (other.m_many) {
        m_many = std::make_unique<std::vector<value_type>>(*other.m_many);
        m_one = nullptr;
    } else {
        m_many.reset();
        m_one = other.m_one;
    }
    return *this;
}

CRenderableList& CRenderableList::operator=(CRenderableList&& other) noexcept
{
    // Goes through a temporary so that other is left empty and the old entries are released here;
    // a self-move gets its contents back.
    CRenderableList taken(std::move(other));
    swap(taken);
    return *this;
}

CRenderableList::~CRenderableList() = default;

void CRenderableList::push_back(CRenderable* renderable)
{
    if (!m_many && !m_one) {
        m_one = renderable;
        return;
    }
    if (!m_many) {
        auto many = std::make_unique<std::vector<value_type>>();
        many->reserve(2);
        many->push_back(std::move(m_one));
        m_many = std::move(many);
    }
    m_many->emplace_back(renderable);
}

void CRenderableList::erase(iterator at)
{
    // An iterator is a plain pointer, so its distance from data() gives the index.
    if (m_many)
        m_many->erase(m_many->begin() + (at - m_many->data()));
    else
        m_one = nullptr;
}

void CRenderableList::clear() noexcept
{
    m_many.reset();
    m_one = nullptr;
}

void CRenderableList::swap(CRenderableList& other) noexcept
{
    std::swap(m_one, other.m_one);
    std::swap(m_many, other.m_many);
}

std::size_t CRenderableList::HeapBytes() const noexcept
{
    // Counts reserved capacity, not used entries.
    return m_many ? sizeof(*m_many) + m_many->capacity() * sizeof(value_type) : 0;
}

} // namespace kbe
