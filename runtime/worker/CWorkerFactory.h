#pragma once

#include <functional>
#include <memory>
#include <string>

class CWorker;

// Worker classes by name. The worker manager knows which worker name serves which event type; the
// worker classes live with the modules that own the work and register themselves from their own
// source files:
//
//   static const CWorkerFactory::Register<CUpgradeWorker> registerUpgradeWorker("CUpgradeWorker");
class CWorkerFactory {
public:
    using Creator = std::function<std::unique_ptr<CWorker>()>;

    // Enters (or, with an empty creator, removes) the creator of a worker name; returns the creator
    // it replaces, so that a test can put it back.
    static Creator setCreator(const std::string& workerName, Creator creator);
    // A new worker of that name, or null when none is registered.
    static std::unique_ptr<CWorker> create(const std::string& workerName);

    template <typename T>
    class Register {
    public:
        explicit Register(const char* workerName)
        {
            setCreator(workerName, [] { return std::unique_ptr<CWorker>(new T); });
        }
    };
};
