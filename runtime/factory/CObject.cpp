/*
 * Stores the class name given at construction and returns it by value.
 */
#include "runtime/factory/CObject.h"

#include <utility>

CObject::CObject(std::string className) : m_className(std::move(className)) {}

CObject::~CObject() = default;

std::string CObject::getClassName() const
{
    return m_className;
}
