#include "runtime/message/CMessageHanlder.h"

#include "runtime/message/CMesssgBase.h"

void CMessageHanlder::msgEXTBPAutoFreqMultInfoChange(std::shared_ptr<CMesssgBase> message)
{
    auto group = std::dynamic_pointer_cast<CMesssgGroup>(message);
    if (!group) {
        return;
    }
    // Not wired yet: this build has neither the screen manager, which turns
    // group->groupId into a live screen and its index, nor the CUpload0056
    // push object and IDataToHost::pushSharedPtrToHost. Until they exist the
    // change is accepted and nothing is pushed to the hosts.
}
