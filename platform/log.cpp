/*
 * Routes log events to a subscriber. emit uses the current thread's scoped subscriber if one is
 * set, else the process-wide one installed once through set_global_subscriber, and drops the event
 * when neither exists. ScopedSubscriber guards nest, each restoring on destruction the one it
 * replaced. StdoutSubscriber turns an event into a message followed by key=value fields and passes
 * it to print_line.
 */
#include "platform/log.h"

#include <atomic>
#include <cstdlib>

#include "platform/io.h"
#include "platform/text.h"

namespace kuvo::log {
namespace {

std::atomic<Subscriber*> global_subscriber{nullptr};
thread_local Subscriber* scoped_subscriber = nullptr;

}  // namespace

Result<void> set_global_subscriber(std::unique_ptr<Subscriber> subscriber) {
    Subscriber* expected = nullptr;
    // Ownership passes to the process: the subscriber is never destroyed, so late events during
    // shutdown still find it.
    if (!global_subscriber.compare_exchange_strong(expected, subscriber.get()))
        return Error(ErrorKind::State, "a global default subscriber has already been set");
    subscriber.release();
    return {};
}

// Guards on one thread must end in reverse order of creation, since each restores exactly the
// pointer it saw.
ScopedSubscriber::ScopedSubscriber(Subscriber& subscriber) : previous_(scoped_subscriber) {
    scoped_subscriber = &subscriber;
}

ScopedSubscriber::~ScopedSubscriber() { scoped_subscriber = previous_; }

void emit(Event event) {
    Subscriber* target = scoped_subscriber != nullptr ? scoped_subscriber : global_subscriber.load();
    if (target != nullptr) target->on_event(event);
}

void info(std::string_view target, std::string message, std::vector<Field> fields) {
    emit(Event{Level::Info, std::string(target), std::move(message), std::move(fields)});
}

void warn(std::string_view target, std::string message, std::vector<Field> fields) {
    emit(Event{Level::Warn, std::string(target), std::move(message), std::move(fields)});
}

std::string StdoutSubscriber::format(const Event& event) const {
    std::string line = event.message;
    for (const Field& field : event.fields) {
        // A blank goes only between parts: an empty message with fields a=1 and b=2 gives "a=1
        // b=2".
        if (!line.empty()) line += ' ';
        if (colour_) {
            line += "\x1b[3m" + field.key + "\x1b[0m\x1b[2m=\x1b[0m" + field.value;
        } else {
            line += field.key + "=" + field.value;
        }
    }
    return line;
}

void StdoutSubscriber::on_event(const Event& event) {
    // Levels compare in enum order, so Trace and Debug are dropped.
    if (event.level < Level::Info) return;
    print_line(format(event));
}

bool colour_from_environment() {
    const char* value = std::getenv("NO_COLOR");
    // An unreadable (non-UTF-8) value counts as absent.
    return value == nullptr || value[0] == '\0' || !is_valid_utf8(value);
}

}  // namespace kuvo::log
