#pragma once

// What readers and writers of model files notify of their progress.

#include <Brannick/GModelProgress.h>

#include <Orvell/GSubject.h>

#include <vector>

namespace kbe::test {

/// Records each notification's event code and the percentage it carries.
class CProgressRecorder : public IObserver
{
public:
    void Update(unsigned int event, void* data) override
    {
        events.push_back(event);
        percents.push_back(CModelProgress::FromData(data));
    }

    std::vector<unsigned int> events;
    std::vector<int> percents;
};

} // namespace kbe::test
