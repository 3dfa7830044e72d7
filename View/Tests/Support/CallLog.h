#pragma once

#include <string>
#include <vector>

namespace kbe::test {

/// What reached the recording backend, one entry per call: the operation's name followed by
/// its arguments in parentheses, as in "ClearFrameBuffer(7,1,0)".
class CCallLog
{
public:
    void Add(std::string call) { m_calls.push_back(std::move(call)); }
    const std::vector<std::string>& Calls() const { return m_calls; }
    /// Entries whose text starts with the prefix (a bare name matches every call of it).
    std::vector<std::string> Matching(const std::string& prefix) const;
    int Count(const std::string& prefix) const { return int(Matching(prefix).size()); }
    void Clear() { m_calls.clear(); }

private:
    std::vector<std::string> m_calls;
};

/// "Name(a,b,c)" from the arguments' text forms.
template <class... Args>
std::string Call(const std::string& name, const Args&... args);

std::string ArgText(bool v);
std::string ArgText(int v);
std::string ArgText(unsigned int v);
std::string ArgText(long v);
std::string ArgText(unsigned long v);
std::string ArgText(long long v);
std::string ArgText(unsigned long long v);
std::string ArgText(float v);
std::string ArgText(double v);
std::string ArgText(const void* p);
std::string ArgText(const std::string& s);
std::string ArgText(const char* s);

template <class... Args>
std::string Call(const std::string& name, const Args&... args)
{
    std::string text = name + "(";
    bool first = true;
    ((text += (first ? "" : ","), text += ArgText(args), first = false), ...);
    return text + ")";
}

} // namespace kbe::test
