// The acknowledgements a publisher waits for: each cleared when it is
// answered or its status replaced, so that an id that comes round again after
// 65535 counts nothing before the broker answers it.

#include "mqtt/mqtt_acks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace veltra::share {
namespace {

using Kind = MqttAcks::Kind;

// One event and what the bookkeeping must make of it.
struct Step {
    enum { Hand, Handed, Answer } event;
    int mid = 0; ///< Handed 0: the library did not take the message
    Kind kind = Kind::Message;
    std::optional<Kind> answered; ///< of Answer
    bool early = false;           ///< of Handed: its answer came first
};

Step hand()
{
    return {Step::Hand, 0, Kind::Message, {}, false};
}
Step handed(int mid, Kind kind, bool early = false)
{
    return {Step::Handed, mid, kind, {}, early};
}
Step answer(int mid, std::optional<Kind> answered)
{
    return {Step::Answer, mid, Kind::Message, answered};
}
// The most common pair: a message handed over as @p mid.
std::vector<Step> send(int mid, Kind kind = Kind::Message)
{
    return {hand(), handed(mid, kind)};
}

std::vector<Step> operator+(std::vector<Step> steps, const std::vector<Step>& more)
{
    steps.insert(steps.end(), more.begin(), more.end());
    return steps;
}

TEST(MqttAcks, EachIsClearedWhenAnsweredOrReplacedAndAnIdThatComesRoundCountsNothingEarly)
{
    constexpr Kind M = Kind::Message;
    constexpr Kind S = Kind::Status;
    const struct {
        const char* name;
        std::vector<Step> steps;
        std::size_t messages;
        bool statusPending;
    } cases[] = {
        {"a message answered", send(7) + std::vector{answer(7, M)}, 0, false},
        {"a message answered before its id is known", {hand(), answer(7, {}), handed(7, M, true)}, 0, false},
        {"a message the library did not take", {hand(), handed(0, M)}, 0, false},
        {"a status answered", send(9, S) + std::vector{answer(9, S)}, 0, false},
        {"a replaced status: its answer counts nothing, the latest is waited for",
         send(65534, S) + send(65535, S) + std::vector{answer(65534, {})}, 0, true},
        {"after the wrap, the replaced status's id is a message's that waits for its own answer",
         send(65534, S) + send(65535, S) + std::vector{answer(65534, {}), answer(65535, S)} + send(1) +
             send(65534),
         2, false},
        {"...and is taken when the broker answers it",
         send(65534, S) + send(65535, S) + std::vector{answer(65534, {})} + send(65534) +
             std::vector{answer(65534, M)},
         0, true},
        {"a stale answer that comes while another message is handed is not kept",
         send(3, S) + send(4, S) + std::vector{hand(), answer(3, {}), handed(5, M)} + send(3), 2, true},
        {"a status answered before its id is known replaces the one that waited",
         send(5, S) + std::vector{hand(), answer(6, {}), handed(6, S, true), answer(5, {})}, 0, false},
        {"an answer to no id at all", std::vector{answer(42, {})} + send(42), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        MqttAcks acks;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& step = c.steps[i];
            SCOPED_TRACE("step " + std::to_string(i));
            switch (step.event) {
            case Step::Hand: acks.handing(); break;
            case Step::Handed:
                EXPECT_EQ(acks.handed(step.mid == 0 ? std::nullopt : std::optional(step.mid), step.kind),
                          step.early);
                break;
            case Step::Answer: EXPECT_EQ(acks.answered(step.mid), step.answered); break;
            }
        }
        EXPECT_EQ(acks.messages(), c.messages);
        EXPECT_EQ(acks.statusPending(), c.statusPending);
    }
}

} // namespace
} // namespace veltra::share
