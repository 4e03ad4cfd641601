#include "platform/log.h"

#include "tests/cpp/log_capture.h"
#include "tests/cpp/scoped_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kuvo::log {
namespace {

TEST(StdoutSubscriber, WritesTheBareMessageThenFields) {
    const Event plain{Level::Info, "ostrel::optimizer", "Atoms: 3", {}};
    const Event with_fields{Level::Warn, "t", "done", {{"steps", "12"}, {"status", "ok"}}};
    const Event only_fields{Level::Info, "t", "", {{"n", "1"}}};

    const StdoutSubscriber no_colour(false);
    EXPECT_EQ(no_colour.format(plain), "Atoms: 3");
    EXPECT_EQ(no_colour.format(with_fields), "done steps=12 status=ok");
    EXPECT_EQ(no_colour.format(only_fields), "n=1");

    const StdoutSubscriber colour(true);
    EXPECT_EQ(colour.format(plain), "Atoms: 3");
    EXPECT_EQ(colour.format(with_fields),
              "done \x1b[3msteps\x1b[0m\x1b[2m=\x1b[0m12 \x1b[3mstatus\x1b[0m\x1b[2m=\x1b[0mok");
}

TEST(StdoutSubscriber, DropsEventsBelowInfoAndWritesToDescriptorOne) {
    StdoutSubscriber subscriber(false);
    testing::internal::CaptureStdout();
    subscriber.on_event({Level::Debug, "t", "hidden", {}});
    subscriber.on_event({Level::Info, "t", "shown", {}});
    subscriber.on_event({Level::Error, "t", "also shown", {}});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown\nalso shown\n");
}

TEST(StdoutSubscriber, ColourIsOffOnlyForANonEmptyNoColor) {
    const struct {
        const char* value;
        bool colour;
    } cases[] = {{nullptr, true}, {"", true}, {"1", false}, {"0", false}, {"\xff", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const testing_support::ScopedEnv env("NO_COLOR", c.value);
        EXPECT_EQ(colour_from_environment(), c.colour);
    }
}

TEST(Facade, ScopedSubscriberCapturesThisThreadsEvents) {
    CapturingSubscriber outer;
    CapturingSubscriber inner;
    {
        ScopedSubscriber guard_outer(outer);
        info("t", "one");
        {
            ScopedSubscriber guard_inner(inner);
            warn("t", "two", {{"k", "v"}});
        }
        info("t", "three");
    }
    info("t", "after");  // no subscriber installed: dropped
    EXPECT_EQ(outer.messages(), (std::vector<std::string>{"one", "three"}));
    ASSERT_EQ(inner.events.size(), 1u);
    EXPECT_EQ(inner.events[0].level, Level::Warn);
    EXPECT_EQ(inner.events[0].fields, (std::vector<Field>{{"k", "v"}}));
}

TEST(Facade, GlobalSubscriberCanBeSetOnce) {
    EXPECT_TRUE(set_global_subscriber(std::make_unique<CapturingSubscriber>()));
    EXPECT_FALSE(set_global_subscriber(std::make_unique<CapturingSubscriber>()));
}

}  // namespace
}  // namespace kuvo::log
