#pragma once

#include "module/og/outputGroup/CDetect0033.h"

#include <string>

namespace Obsolete {
// The older form of the parameter-id lists (16-bit ids). A query names the kind in its byte 18;
// the features register their variants of it ("CDetect0040paramType" + kind), whose lists it sends.
class CDetect0040 : public CDetectOutputGroup {
public:
    static constexpr uint16_t kAnswerId = 0x0040;

    explicit CDetect0040(std::string className);
    uint32_t doDetect() override;
    // The list of the variant named by request byte 18; kind 0 and no screen without one.
    virtual SOGParamIdSet getOutputGroupParamID();
};

class CUpload0040 : public CDetect0040, public CUploadOutputGrpoup {
public:
    explicit CUpload0040(std::string className) : CDetect0040(std::move(className)) {}
    std::vector<SScreenGroupId> getOutputGroups() override { return _getOutputGroups(); }
    SOGParamIdSet getOutputGroupParamID() override { return m_set; }

private:
    SOGParamIdSet m_set;
};

// The background pictures' variant (parameter type 1): each queried screen that exists with the
// ids of its pictures in list order (request byte 22: count, then one screen id a byte).
class CDetect0040paramType1 : public CDetect0040 {
public:
    using CDetect0040::CDetect0040;
    SOGParamIdSet getOutputGroupParamID() override;
};

// Its push twin; nothing of the pictures fills one, it reports what its base holds.
class CUpload0040paramType1 : public CUpload0040 {
public:
    using CUpload0040::CUpload0040;
};

// The text displays' ids (kind 2). Answers for one screen only: the last queried one that exists.
class CDetect0040paramType2 : public CDetect0040 {
public:
    static constexpr uint8_t kParamType = 2;
    explicit CDetect0040paramType2(std::string className) : CDetect0040(std::move(className)) {}
    SOGParamIdSet getOutputGroupParamID() override;
};

// Its push twin: reports the kind and table its base holds.
class CUpload0040paramType2 : public CUpload0040 {
public:
    explicit CUpload0040paramType2(std::string className) : CUpload0040(std::move(className)) {}

private:
    uint8_t m_paramType = CDetect0040paramType2::kParamType;
};

// The picture displays' ids of the queried screens (kind 3).
class CDetect0040paramType3 : public CDetect0040 {
public:
    static constexpr uint8_t kParamType = 3;
    explicit CDetect0040paramType3(std::string className) : CDetect0040(std::move(className)) {}
    SOGParamIdSet getOutputGroupParamID() override;
};

// Its push twin: reports the kind and table its base holds.
class CUpload0040paramType3 : public CUpload0040 {
public:
    explicit CUpload0040paramType3(std::string className) : CUpload0040(std::move(className)) {}

private:
    uint8_t m_paramType = CDetect0040paramType3::kParamType;
};
}  // namespace Obsolete
