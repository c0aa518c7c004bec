#pragma once

#include <string>

// Root of every class that is created from its class name (frame handlers,
// answers, pushes). The stored name is the registered one, which for classes
// kept in a namespace differs from the language-level type name.
class CObject {
public:
    explicit CObject(std::string className);
    virtual ~CObject();

    CObject(const CObject&) = delete;
    CObject& operator=(const CObject&) = delete;

    virtual std::string getClassName() const;

private:
    const std::string m_className;
};
