/*
 * Tests how EventHub hands published messages to its subscribers: order, a bounded queue for each,
 * messages kept while nobody listens, and shutdown. A wait gives a batch of messages, an empty
 * batch on time-out, or nullopt once the subscription has ended.
 */
#include "web/event_hub.hpp"

#include <thread>

#include <gtest/gtest.h>

namespace skelvan::web {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> texts(const std::vector<EventSubscriber::Message>& batch) {
    std::vector<std::string> out;
    for (const auto& m : batch) out.push_back(*m);
    return out;
}

TEST(EventHub, EverySubscriberGetsEveryEventInOrder) {
    EventHub hub;
    auto a = hub.subscribe();
    auto b = hub.subscribe();
    hub.publish("1");
    hub.publish("2");
    EXPECT_EQ(texts(*a->wait(1s)), (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(texts(*b->wait(1s)), (std::vector<std::string>{"1", "2"}));
    EXPECT_TRUE(a->wait(1ms)->empty());
}

TEST(EventHub, ASubscriberThatNeverReadsKeepsOnlyTheNewest) {
    // Of the 1000 messages 4 fit, so the oldest 996 (0 to 995) are dropped and publishing never
    // waits for the reader.
    EventHub hub(EventHub::Limits{.queue_capacity = 4});
    auto stuck = hub.subscribe();
    for (int i = 0; i < 1000; ++i) hub.publish(std::to_string(i));
    EXPECT_EQ(stuck->dropped(), 996u);
    EXPECT_EQ(texts(*stuck->wait(1s)), (std::vector<std::string>{"996", "997", "998", "999"}));
}

TEST(EventHub, KeepsUnheardHandOversForTheFirstSubscriberOnly) {
    // Only messages published with true are kept while nobody listens, so "stats" is lost. With
    // room for two, "c" pushes out "a".
    EventHub hub(EventHub::Limits{.max_unheard = 2});
    hub.publish("stats", false);
    hub.publish("a", true);
    hub.publish("b", true);
    hub.publish("c", true);
    auto first = hub.subscribe();
    auto second = hub.subscribe();
    EXPECT_EQ(texts(*first->wait(1s)), (std::vector<std::string>{"b", "c"}));
    EXPECT_TRUE(second->wait(1ms)->empty());
}

TEST(EventHub, LimitsSubscribersAndCloseWakesWaiters) {
    EventHub hub(EventHub::Limits{.max_subscribers = 1});
    auto only = hub.subscribe();
    ASSERT_TRUE(only);
    EXPECT_EQ(hub.subscribe(), nullptr);
    hub.unsubscribe(only);
    EXPECT_EQ(only->wait(1ms), std::nullopt);
    auto waiter = hub.subscribe();
    ASSERT_TRUE(waiter);

    // Starts out holding a value, so the nullopt below must come from wait.
    std::optional<std::vector<EventSubscriber::Message>> result = std::vector<EventSubscriber::Message>{};
    std::thread t([&] { result = waiter->wait(60s); });
    // May run before the thread reaches wait; the result must be nullopt either way.
    hub.close();
    t.join();  // would take a minute if close did not wake the waiter
    EXPECT_EQ(result, std::nullopt);
    EXPECT_EQ(hub.subscribe(), nullptr);
}

}  // namespace
}  // namespace skelvan::web
