#pragma once

#include <Orvell/OrvellExport.h>

namespace kbe {

/// Process-wide instance of T: a function-local object built on first use (thread-safe
/// initialisation) and destroyed when its module unloads. The template is exported so that
/// every module of the process shares one instance per T.
template <class T>
class ORVELL_API CSingleton
{
public:
    static T& GetInstance()
    {
        static T instance;
        return instance;
    }
    static T* GetInstancePtr() { return &GetInstance(); }

    CSingleton() = delete;
};

} // namespace kbe
