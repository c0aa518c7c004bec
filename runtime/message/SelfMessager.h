#pragma once

#include "runtime/message/RWLock.h"
#include "runtime/message/SMsgObj.h"
#include "runtime/message/SelfMessagerThread.h"

#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <utility>

namespace Msg {
struct SGroupFadeStart;
}

namespace SelfMessagerDetail {
// Shared by the registry entry of a subscription and every queued delivery
// that carries it. The delivery thread holds the mutex while the callback
// runs; unSubscribe takes it to clear `subscribed`, so once unSubscribe has
// returned the callback neither runs nor will run again, and its owner may be
// destroyed. Recursive so that a callback may unsubscribe itself.
struct SSubscriptionState {
    std::recursive_mutex mutex;
    bool subscribed = true;
};

template <class T>
struct SSubscription {
    SMsgObj<T> obj;
    std::shared_ptr<SSubscriptionState> state;
};

// Ascending priority; equal priorities in the order they were subscribed.
template <class T>
using SubscriptionMap = std::multimap<SMsgObjPriority, SSubscription<T>>;

void reportCallbackFailure(const std::string& topic, const char* what);
}  // namespace SelfMessagerDetail

// Typed publish/subscribe between modules. Each payload type T has its own
// topic registry and its own delivery thread; one reader/writer lock guards
// the registries of all types.
//
// publish copies the topic's subscriptions and the payload and returns; the
// delivery thread of T calls the subscribers, one publication after another.
// publish_sync calls them at once on the caller's thread with the caller's
// object, holding the lock for reading: such a callback must not subscribe,
// unsubscribe or publish.
//
// An owner must unsubscribe before it is destroyed. unSubscribe waits for a
// delivery of that subscription that is running on the delivery thread, so a
// destructor must not hold anything the callback waits for.
class SelfMessager {
public:
    template <class T>
    using MessagerMap = std::unordered_map<std::string, SelfMessagerDetail::SubscriptionMap<T>>;

    template <class T>
    static void subcribeObj(const std::string& topic, SMsgObj<T> obj)
    {
        // An empty callback would only fail at delivery time.
        if (!obj.callback) {
            return;
        }
        RWLockWriteGuard guard(getpubsub_mutex_p1());
        auto& subscriptions = get_messagerObj_map<T>()[topic];
        SMsgObjPriority priority = obj.priority;
        subscriptions.emplace(
            priority, SelfMessagerDetail::SSubscription<T>{std::move(obj),
                                                           std::make_shared<SelfMessagerDetail::SSubscriptionState>()});
    }

    // The fade start topic has a form of its own.
    template <class T>
    requires std::is_same_v<T, Msg::SGroupFadeStart>
    static void subcribeObj(SMsgObj<T> obj) { subcribeObj<T>("MSG_Fade_Startup", std::move(obj)); }

    // Removes the first subscription of the topic, in priority order, whose
    // owner is obj.owner; priority and callback of obj are not compared.
    template <class T>
    static void unSubscribe(const std::string& topic, const SMsgObj<T>& obj)
    {
        std::shared_ptr<SelfMessagerDetail::SSubscriptionState> removed;
        {
            RWLockWriteGuard guard(getpubsub_mutex_p1());
            auto& registry = get_messagerObj_map<T>();
            auto entry = registry.find(topic);
            if (entry == registry.end()) {
                return;
            }
            auto& subscriptions = entry->second;
            for (auto it = subscriptions.begin(); it != subscriptions.end(); ++it) {
                if (it->second.obj.owner == obj.owner) {
                    removed = std::move(it->second.state);
                    subscriptions.erase(it);
                    break;
                }
            }
        }
        // Outside the registry lock: the running callback may itself be
        // waiting to subscribe or publish.
        if (removed) {
            std::lock_guard lock(removed->mutex);
            removed->subscribed = false;
        }
    }

    template <class T>
    static void publish(const std::string& topic, const T& payload)
    {
        RWLockReadGuard guard(getpubsub_mutex_p1());
        auto& registry = get_messagerObj_map<T>();
        auto entry = registry.find(topic);
        if (entry == registry.end() || entry->second.empty()) {
            return;
        }
        static SelfMessagerThread g_messgaerThread;
        g_messgaerThread.addFun2Thread([topic, subscriptions = entry->second, message = payload]() mutable {
            deliver(topic, subscriptions, message);
        });
    }

    template <class T>
    static void publish_sync(const std::string& topic, T& payload)
    {
        RWLockReadGuard guard(getpubsub_mutex_p1());
        auto& registry = get_messagerObj_map<T>();
        auto entry = registry.find(topic);
        if (entry == registry.end()) {
            return;
        }
        for (auto& [priority, subscription] : entry->second) {
            subscription.obj.callback(payload);
        }
    }

    template <class T>
    static MessagerMap<T>& get_messagerObj_map()
    {
        static MessagerMap<T> messager_map;
        return messager_map;
    }

    static RWLock& getpubsub_mutex_p1()
    {
        static RWLock _pubsubmutex;
        return _pubsubmutex;
    }

private:
    // On the delivery thread, without the registry lock. Every subscriber sees
    // the one payload copy, with the changes of those before it.
    template <class T>
    static void deliver(const std::string& topic, SelfMessagerDetail::SubscriptionMap<T>& subscriptions, T& message)
    {
        for (auto& [priority, subscription] : subscriptions) {
            std::lock_guard lock(subscription.state->mutex);
            if (!subscription.state->subscribed) {
                continue;
            }
            try {
                subscription.obj.callback(message);
            } catch (const std::exception& e) {
                SelfMessagerDetail::reportCallbackFailure(topic, e.what());
            } catch (...) {
                SelfMessagerDetail::reportCallbackFailure(topic, "unknown exception");
            }
        }
    }
};
