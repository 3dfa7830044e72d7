#pragma once

#include <Orvell/OrvellExport.h>

#include <memory>
#include <vector>

namespace kbe {

/// Receives a subject's notifications.
class ORVELL_API IObserver
{
public:
    virtual ~IObserver() = default;
    virtual void Update(unsigned int event, void* data) = 0;
};

/// Observer list. Notify reaches every observer attached when it starts and still attached
/// when its turn comes: observers may attach or detach (themselves or others) while being
/// notified. A subject belongs to one thread at a time.
class ORVELL_API GSubject
{
public:
    GSubject();
    /// A copy has no observers: observers watch one object, not its value.
    GSubject(const GSubject&);
    GSubject& operator=(const GSubject&) { return *this; }
    virtual ~GSubject();

    /// Attaches an observer once; attaching it again changes nothing.
    void Attach(IObserver* observer);
    void Detach(IObserver* observer);
    void DetachAll();
    bool Exist(const IObserver* observer) const;
    std::size_t GetObserverCount() const;

    void Notify(unsigned int event, void* data = nullptr);

private:
    struct CObservers
    {
        std::vector<IObserver*> list; // null entries are detached during a Notify
        int notifyDepth = 0;
    };

    void Compact();

    // Made by the first Attach and kept until the subject goes: most subjects (scene nodes by
    // the million) are never observed, and a Notify in progress may still walk the list.
    std::unique_ptr<CObservers> m_observers;
};

} // namespace kbe
