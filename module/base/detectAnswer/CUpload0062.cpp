#include "module/base/detectAnswer/CUpload0062.h"

#include "core/interface/CObjectFactory.h"
#include "core/interface/PushRequester.h"

#include <typeinfo>

namespace {
CObjectFactory::Register1<CUpload0062> s_register("CUpload0062");
}  // namespace

bool CUpload0062::mergePushData(IDataToHost* other)
{
    return other != nullptr && typeid(*other) == typeid(*this) && samePushRequester(*this, *other);
}
