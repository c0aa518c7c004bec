#pragma once

#include "runtime/factory/CObject.h"

#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

// Registry of every class that is created from its class name. Each class
// registers itself from its own source file through a static Register1 object,
// so the registry is complete before main() runs and is only read afterwards.
class CObjectFactory {
public:
    using CreateFunction = CObject* (*)(std::string name);

    static std::map<std::string, CreateFunction>& getMap();
    // Objects handed out by getUniqueObject; they live until the process ends.
    static std::map<std::string, CObject*>& getInstanceMap();

    // Enters or replaces the create function of `name`. A name that is already
    // registered is replaced as before, but logged as an error and recorded in
    // getDuplicateRegistrations(): two classes answering to one name means one
    // of them is never created, so the test of every class fails on it.
    static void RegisterClass(const char* name, CreateFunction function);

    // Each name that was registered again, once per repeated registration.
    static std::vector<std::string>& getDuplicateRegistrations();

    // A new object of the class registered as `name`, owned by the caller;
    // null (with an error log) when nothing is registered under that name.
    static CObject* CreateObject(const std::string& name);

    // As CreateObject, owned by the returned pointer. Empty when the name is
    // unknown or when the registered class is not a T.
    template <typename T>
    static std::shared_ptr<T> createSharedPtrObject(const std::string& name)
    {
        CObject* object = create(name, "CreateSharedPtrObject");
        if (object == nullptr) {
            return {};
        }
        // The name decides the type; a mismatch is a registration mistake and
        // must not turn into an object of the wrong type.
        T* typed = dynamic_cast<T*>(object);
        if (typed == nullptr) {
            reportTypeMismatch(name, typeid(T).name());
            delete object;
            return {};
        }
        return std::shared_ptr<T>(typed, [object](T*) { delete object; });
    }

    // The one object of `name` for the whole run, created on first use. A name
    // that could not be created stays null without being tried again.
    template <typename T>
    static T getUniqueObject(const std::string& name)
    {
        static_assert(std::is_pointer_v<T>, "getUniqueObject hands out pointers");
        return dynamic_cast<T>(uniqueObject(name));
    }

    // One static object per registered class, defined in the class's own
    // source file.
    template <typename T>
    class Register1 {
    public:
        static CObject* createInstance(std::string name) { return new T(name); }

        explicit Register1(const char* name)
        {
            RegisterClass(name, &createInstance);
            logRegistered(name);
        }
    };

private:
    static CObject* create(const std::string& name, const char* what);
    static CObject* uniqueObject(const std::string& name);
    static void logRegistered(const char* name);
    static void reportTypeMismatch(const std::string& name, const char* wanted);
};
