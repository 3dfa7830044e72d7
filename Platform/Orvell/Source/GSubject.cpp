/*
 * Keeps a list of observers that may change while it is being walked. During a Notify, detaching
 * only nulls an entry, and the outermost Notify removes the nulls when it ends, by return or by
 * exception; at other times entries are erased at once. The list holds plain pointers and owns
 * nothing, so an observer must be detached before it is destroyed.
 */
#include <Orvell/GSubject.h>

#include <algorithm>

namespace kbe {

GSubject::GSubject() = default;

GSubject::GSubject(const GSubject&)
{ }

GSubject::~GSubject() = default;

void GSubject::Attach(IObserver* observer)
{
    if (!observer || Exist(observer))
        return;
    if (!m_observers)
        m_observers = std::make_unique<CObservers>();
    // An observer detached and attached again during a Notify lands beyond the count that Notify
    // took, so that Notify does not call it at its new place.
    m_observers->list.push_back(observer);
}

void GSubject::Detach(IObserver* observer)
{
    if (!m_observers || !observer)
        return;
    std::vector<IObserver*>& list = m_observers->list;
    auto it = std::find(list.begin(), list.end(), observer);
    if (it == list.end())
        return;
    // Erasing now would move later entries down under the running loop, which would then skip one.
    if (m_observers->notifyDepth > 0)
        *it = nullptr;
    else
        list.erase(it);
}

void GSubject::DetachAll()
{
    if (!m_observers)
        return;
    if (m_observers->notifyDepth > 0)
        std::fill(m_observers->list.begin(), m_observers->list.end(), nullptr);
    else
        m_observers->list.clear();
}

bool GSubject::Exist(const IObserver* observer) const
{
    return observer && m_observers &&
        std::find(m_observers->list.begin(), m_observers->list.end(), observer) != m_observers->list.end();
}

std::size_t GSubject::GetObserverCount() const
{
    if (!m_observers)
        return 0;
    return std::size_t(
        std::count_if(m_observers->list.begin(), m_observers->list.end(), [](IObserver* o) { return o != nullptr; }));
}

void GSubject::Notify(unsigned int event, void* data)
{
    if (!m_observers)
        return;
    // Observers attached during this notification are not called by it.
    CObservers& observers = *m_observers;
    // The loop uses indexes because an Attach inside Update may reallocate the list. They stay in
    // range, as nothing is erased while notifyDepth is above 0.
    const std::size_t count = observers.list.size();
    ++observers.notifyDepth;
    try {
        for (std::size_t i = 0; i < count; ++i) {
            if (IObserver* observer = observers.list[i])
                observer->Update(event, data);
        }
    } catch (...) {
        // A nested Notify only drops the depth from 2 to 1 and leaves the nulls, since the outer
        // loop still relies on its indexes.
        if (--observers.notifyDepth == 0)
            Compact();
        throw;
    }
    if (--observers.notifyDepth == 0)
        Compact();
}

void GSubject::Compact()
{
    std::erase(m_observers->list, nullptr);
}

} // namespace kbe
