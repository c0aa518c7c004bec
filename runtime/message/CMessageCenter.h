#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class CMesssgBase;

// Topic messages delivered on the main loop: any thread publishes, the main
// thread delivers one message per wake-up of the loop, in publication order,
// so that a burst of messages never starves the loop's other events.
class CMessageCenter {
public:
    using Handler = std::function<void(std::shared_ptr<CMesssgBase>)>;

    // Makes the event loop take a turn for the process-wide centre. The loop belongs to the layer
    // above: the centre manager registers it at start-up; until then a message waits in the queue.
    using LoopWake = void (*)();
    static void setLoopWake(LoopWake wake);

    // The process-wide centre; it wakes the event loop.
    static CMessageCenter* instance();

    // A centre that calls `wake` after each publication and after each
    // delivery that leaves messages behind.
    explicit CMessageCenter(std::function<void()> wake);
    CMessageCenter(const CMessageCenter&) = delete;
    CMessageCenter& operator=(const CMessageCenter&) = delete;

    // Appends to the topic's handlers; they are called in subscription order.
    void subscribe(const std::string& topic, Handler handler);
    // Any thread: queues the message and wakes the loop; returns at once.
    void publish(std::shared_ptr<CMesssgBase> message);
    // Main thread: delivers at most one queued message.
    void processMessage();

private:
    std::function<void()> m_wake;
    std::unordered_map<std::string, std::vector<Handler>> m_handlers;
    std::mutex m_mutex;
    std::deque<std::shared_ptr<CMesssgBase>> m_queue;
};
