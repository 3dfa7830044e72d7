#pragma once

#include <Brannick/BrannickExport.h>
#include <Brannick/GClock.h>
#include <Brannick/GTimeSource.h>

#include <Orvell/CRefPtr.h>

#include <map>
#include <memory>
#include <string>

namespace kbe {

/// A registry of named time objects (time sources or clock timers) that holds one reference
/// on each. An entry keeps the key its object's name had when it was added. Frame thread
/// only: nothing is locked.
template <class T>
class CBaseTimeManager
{
public:
    virtual ~CBaseTimeManager() = default;

    /// Registers the object under its name now; a null pointer, or a name already taken,
    /// is dropped silently (the entry there stays).
    void Add(const CRefPtr<T>& object)
    {
        if (object)
            m_objects.emplace(object->GetName(), object);
    }
    /// The entry under the key, or null.
    CRefPtr<T> Find(const std::string& name) const
    {
        const auto found = m_objects.find(name);
        return found == m_objects.end() ? CRefPtr<T>() : found->second;
    }
    /// Removes the first entry, in key order, that holds this object; whether one did.
    bool Remove(const CRefPtr<T>& object)
    {
        if (!object)
            return false;
        return RemoveFirst([&object](const CRefPtr<T>& entry) { return entry == object; });
    }
    /// Removes the first entry, in key order, whose object's current name (not its key) is
    /// the name; false for an empty name.
    bool Remove(const std::string& name)
    {
        if (name.empty())
            return false;
        return RemoveFirst([&name](const CRefPtr<T>& entry) { return entry && entry->GetName() == name; });
    }
    void Clear() { m_objects.clear(); }
    /// Calls the function once per entry in key order, skipping entries that hold null.
    void AllDo(void (*function)(CRefPtr<T>))
    {
        for (const auto& [name, object] : m_objects)
            if (object)
                function(object);
    }
    int Size() const { return int(m_objects.size()); }

private:
    template <class Matches>
    bool RemoveFirst(Matches matches)
    {
        for (auto it = m_objects.begin(); it != m_objects.end(); ++it)
            if (matches(it->second)) {
                m_objects.erase(it);
                return true;
            }
        return false;
    }

    std::map<std::string, CRefPtr<T>> m_objects;
};

/// The process-wide registry of time sources, built on the first GetInstance. The sky
/// sphere finds the simulation source for its clouds here.
class BRANNICK_API CTimeSourceManager : public CBaseTimeManager<CBaseTimeSource>
{
public:
    static CTimeSourceManager* GetInstance();
    /// Releases the registry and everything it holds; the next GetInstance builds an empty
    /// one. For tests that need a fresh registry.
    static void DestroyInstance();

private:
    CTimeSourceManager() = default;

    static std::unique_ptr<CTimeSourceManager> ms_pInstance;
};

/// The process-wide registry of clock timers, built on the first GetInstance.
class BRANNICK_API CClockTimerManager : public CBaseTimeManager<CClockTimer>
{
public:
    static CClockTimerManager* GetInstance();
    /// Releases the registry and everything it holds; the next GetInstance builds an empty
    /// one. For tests that need a fresh registry.
    static void DestroyInstance();

private:
    CClockTimerManager() = default;

    static std::unique_ptr<CClockTimerManager> ms_pInstance;
};

} // namespace kbe
