/*
 * While an instance lives, the hand-off set on IDataToHost leads to the static take(), which
 * appends each push to a list that the accessors copy out under the same mutex. That list is
 * static, shared by all instances, so keep only one alive at a time: a second would empty the
 * first's record, and whichever ends first removes the hook for both.
 */
#pragma once

// Records what the program pushes to the hosts for the scope, in place of the
// upload thread: every push call with its objects (and their class names).

#include "core/interface/IDataToHost.h"

#include <mutex>
#include <string>
#include <vector>

class CapturedPushes {
public:
    CapturedPushes()
    {
        std::lock_guard lock(mutex());
        // The list outlives each instance, so without this a test would see the pushes of an
        // earlier one.
        calls().clear();
        IDataToHost::setUploadHandOffForTesting(&CapturedPushes::take);
    }
    ~CapturedPushes() { IDataToHost::setUploadHandOffForTesting(nullptr); }
    CapturedPushes(const CapturedPushes&) = delete;
    CapturedPushes& operator=(const CapturedPushes&) = delete;

    // The class names of each push call's objects, call by call.
    std::vector<std::vector<std::string>> names() const
    {
        std::lock_guard lock(mutex());
        std::vector<std::vector<std::string>> all;
        for (const auto& call : calls()) {
            std::vector<std::string> one;
            for (const auto& object : call.objects) {
                // Names are asked for when read, not when pushed.
                one.push_back(object->getClassName());
            }
            all.push_back(one);
        }
        return all;
    }
    std::vector<IDataToHost::PushList> objects() const
    {
        std::lock_guard lock(mutex());
        std::vector<IDataToHost::PushList> all;
        for (const auto& call : calls()) {
            all.push_back(call.objects);
        }
        return all;
    }
    // Entry i belongs to the same push as entry i of names() and objects(), provided no push or
    // clear() falls between the separately locked reads.
    std::vector<EUploadMethod> methods() const
    {
        std::lock_guard lock(mutex());
        std::vector<EUploadMethod> all;
        for (const auto& call : calls()) {
            all.push_back(call.method);
        }
        return all;
    }
    void clear()
    {
        std::lock_guard lock(mutex());
        calls().clear();
    }

private:
    struct Call {
        IDataToHost::PushList objects;
        EUploadMethod method;
    };
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    // Callers must hold mutex() while they use the returned reference.
    static std::vector<Call>& calls()
    {
        static std::vector<Call> list;
        return list;
    }
    static void take(const IDataToHost::PushList& objects, EUploadMethod method)
    {
        std::lock_guard lock(mutex());
        calls().push_back({objects, method});
    }
};
