#pragma once

// Function-local singleton: created on first use (thread-safe), destroyed at exit.
template <typename T>
class CSingleton {
public:
    static T* getInstance()
    {
        static T instance;
        return &instance;
    }

protected:
    CSingleton() = default;
    ~CSingleton() = default;
};
