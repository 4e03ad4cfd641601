// The structured log facade: events with a level, a target, a message and key=value fields,
// delivered to one process-wide subscriber (or to a scoped override on the current thread).
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace kuvo::log {

enum class Level { Trace, Debug, Info, Warn, Error };

struct Field {
    std::string key;
    std::string value;
    bool operator==(const Field&) const = default;
};

struct Event {
    Level level = Level::Info;
    std::string target;
    std::string message;
    std::vector<Field> fields;
};

class Subscriber {
public:
    virtual ~Subscriber() = default;
    virtual void on_event(const Event& event) = 0;
};

// Installs the process-wide subscriber. Fails when one is installed already.
Result<void> set_global_subscriber(std::unique_ptr<Subscriber> subscriber);

// Routes this thread's events to `subscriber` for the guard's lifetime, ahead of the global one.
class ScopedSubscriber {
public:
    explicit ScopedSubscriber(Subscriber& subscriber);
    ~ScopedSubscriber();
    ScopedSubscriber(const ScopedSubscriber&) = delete;
    ScopedSubscriber& operator=(const ScopedSubscriber&) = delete;

private:
    Subscriber* previous_;
};

void emit(Event event);
void info(std::string_view target, std::string message, std::vector<Field> fields = {});
void warn(std::string_view target, std::string message, std::vector<Field> fields = {});

// Writes INFO and more severe events to file descriptor 1, one flushed line each: the bare
// message, then the fields as key=value separated by blanks. With colour the field names are
// italic and the "=" dimmed; without it the line is plain text.
class StdoutSubscriber : public Subscriber {
public:
    explicit StdoutSubscriber(bool colour) : colour_(colour) {}
    void on_event(const Event& event) override;
    // The line without its newline.
    std::string format(const Event& event) const;

private:
    bool colour_;
};

// Colour unless NO_COLOR holds a non-empty text.
bool colour_from_environment();

}  // namespace kuvo::log
