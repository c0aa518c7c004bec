/*
 * Builds the 20-byte start-up answer from four values of the boot holder. doDetect() gets them
 * through the virtual currentRecord(): the plain answer reads the device's holder at that moment,
 * while the push variant returns the copy it took when it was constructed. One frame layout thus
 * serves both.
 */
#include "module/boot/CDetect0080.h"

#include "core/interface/CObjectFactory.h"
#include "module/base/simulator/CDeviceSimulator.h"
#include "module/base/simulator/CDeviceSimulatorHelper.h"
#include "module/boot/CDeviceBootManger.h"

#include <spdlog/spdlog.h>

#include <typeinfo>
#include <utility>

namespace {
CObjectFactory::Register1<CDetect0080> s_registerDetect0080("CDetect0080");
CObjectFactory::Register1<CUpload0080> s_registerUpload0080("CUpload0080");

constexpr uint32_t kMagic = 0xABABABAB;

CDeviceBootManger* deviceHolder()
{
    CDeviceSimulatorHelper* hub = CDeviceSimulator::getInstance()->getDeviceSimulatorHelper();
    return hub != nullptr ? hub->getDeviceBootManger() : nullptr;
}
}  // namespace

CDetect0080::CDetect0080(std::string className) : IDataToHost(std::move(className))
{
    m_answerId = kAnswerId;
}

// Without a holder the record stays all zero. Each getter locks the holder's state mutex, so the
// caller must not hold it.
CDetect0080::SRecord CDetect0080::recordOf(CDeviceBootManger* holder)
{
    SRecord record;
    if (holder != nullptr) {
        record.step = holder->getDeviceStartupStep();
        record.stepStatus = holder->getDeviceStartupStepStatus();
        record.startupStatus = holder->getDeviceStartupStatus();
        record.progress = holder->getDeviceStartupProgress();
    }
    return record;
}

CDetect0080::SRecord CDetect0080::currentRecord() const
{
    return recordOf(deviceHolder());
}

uint32_t CDetect0080::doDetect()
{
    const SRecord record = currentRecord();
    if (safeGetCastData(0, kLength) == nullptr) {
        return 0;
    }
    putU32(0, kMagic);
    putU16(4, kAnswerId);
    putU16(6, kLength);
    putU8(13, record.step);
    putU16(14, record.stepStatus);
    putU16(16, record.startupStatus);
    putU16(18, record.progress);
    const CDetect0080& self = *this;
    // Applied to a reference to a polymorphic object, typeid gives the dynamic type, so the log
    // shows whether a query or a push was answered.
    spdlog::info("CDetect0080::doDetect class{} pDeviceStartupProcess->startupProgress{}", typeid(self).name(),
                 record.progress);
    return kLength;
}

// The record is copied here, so start-up changes made before the push is sent do not alter it. A
// null holder falls back to the device's own.
CUpload0080::CUpload0080(std::string className, CDeviceBootManger* holder)
    : CDetect0080(std::move(className)), m_record(recordOf(holder != nullptr ? holder : deviceHolder()))
{
}
