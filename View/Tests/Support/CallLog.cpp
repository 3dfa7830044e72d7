/*
 * Finds recorded call texts by prefix and turns single arguments into the text they are recorded
 * with. The overload is picked by the argument's static type.
 */
#include "Support/CallLog.h"

#include <Orvell/GStringUtil.h>

#include <cstdio>

namespace kbe::test {

std::vector<std::string> CCallLog::Matching(const std::string& prefix) const
{
    // The prefix "Clear" would also find "ClearFrameBuffer(7,1,0)"; ending it with the parenthesis
    // pins the name. An empty prefix finds every entry.
    std::vector<std::string> out;
    for (const auto& c : m_calls)
        if (c.compare(0, prefix.size(), prefix) == 0)
            out.push_back(c);
    return out;
}

std::string ArgText(bool v)
{
    return v ? "1" : "0";
}
std::string ArgText(int v)
{
    return std::to_string(v);
}
std::string ArgText(unsigned int v)
{
    return std::to_string(v);
}
std::string ArgText(long v)
{
    return std::to_string(v);
}
std::string ArgText(unsigned long v)
{
    return std::to_string(v);
}
std::string ArgText(long long v)
{
    return std::to_string(v);
}
std::string ArgText(unsigned long long v)
{
    return std::to_string(v);
}
std::string ArgText(float v)
{
    return FormatFloat(v);
}
std::string ArgText(double v)
{
    return FormatFloat(v);
}
std::string ArgText(const std::string& s)
{
    return s;
}
std::string ArgText(const char* s)
{
    return s ? s : "null";
}

std::string ArgText(const void* p)
{
    // Null is spelled out because %p prints it differently from one C library to another.
    if (!p)
        return "null";
    char text[32];
    std::snprintf(text, sizeof text, "%p", p);
    return text;
}

} // namespace kbe::test
