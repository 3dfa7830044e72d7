#include <Orvell/GSubject.h>

#include <algorithm>

namespace kbe {

void GSubject::Attach(IObserver* observer)
{
    if (observer && !Exist(observer))
        m_observers.push_back(observer);
}

void GSubject::Detach(IObserver* observer)
{
    auto it = std::find(m_observers.begin(), m_observers.end(), observer);
    if (it == m_observers.end() || !observer)
        return;
    if (m_notifyDepth > 0)
        *it = nullptr;
    else
        m_observers.erase(it);
}

void GSubject::DetachAll()
{
    if (m_notifyDepth > 0)
        std::fill(m_observers.begin(), m_observers.end(), nullptr);
    else
        m_observers.clear();
}

bool GSubject::Exist(const IObserver* observer) const
{
    return observer && std::find(m_observers.begin(), m_observers.end(), observer) != m_observers.end();
}

std::size_t GSubject::GetObserverCount() const
{
    return std::size_t(
        std::count_if(m_observers.begin(), m_observers.end(), [](IObserver* o) { return o != nullptr; }));
}

void GSubject::Notify(unsigned int event, void* data)
{
    // Observers attached during this notification are not called by it.
    const std::size_t count = m_observers.size();
    ++m_notifyDepth;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            if (IObserver* observer = m_observers[i])
                observer->Update(event, data);
        }
    } catch (...) {
        if (--m_notifyDepth == 0)
            Compact();
        throw;
    }
    if (--m_notifyDepth == 0)
        Compact();
}

void GSubject::Compact()
{
    std::erase(m_observers, nullptr);
}

} // namespace kbe
