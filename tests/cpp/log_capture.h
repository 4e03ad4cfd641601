// A log subscriber that keeps every event, for tests that check what was logged.
#pragma once

#include <string>
#include <vector>

#include "platform/log.h"

namespace kuvo::log {

class CapturingSubscriber : public Subscriber {
public:
    void on_event(const Event& event) override { events.push_back(event); }
    std::vector<std::string> messages() const {
        std::vector<std::string> out;
        out.reserve(events.size());
        for (const Event& e : events) out.push_back(e.message);
        return out;
    }
    std::vector<Event> events;
};

}  // namespace kuvo::log
