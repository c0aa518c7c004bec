#pragma once

#include "core/interface/IDataToHost.h"
#include "module/base/simulator/SBasicDataTypes.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// The answers about the input groups and input bindings of the basic data. They name no cards:
// a query names group or binding ids (a count byte at 18, then two bytes an id from 22, the low
// byte being the id). Every record goes into the answer whole or not at all, so the count and
// the length always describe what was written.

// 0x0082: the ids of all bindings; a 16-byte header with the count at 12, then one byte an id.
class CDetect0082 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0082;
    explicit CDetect0082(std::string className);
    uint32_t doDetect() override;
};

// 0x0083: the ids of all groups, laid out as 0x0082.
class CDetect0083 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x0083;
    explicit CDetect0083(std::string className);
    uint32_t doDetect() override;
};

// 0x007a: the bindings asked for, each a 60-byte record and 24 bytes an input.
class CDetect007a : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x007a;
    static constexpr std::size_t kRecordLength = 60;
    static constexpr std::size_t kInputLength = 24;
    explicit CDetect007a(std::string className);
    uint32_t doDetect() override;
    // The bindings the query names, in its order; unknown ids skipped.
    virtual std::vector<tagSInputBinding> getInputBinds();
};

// 0x007b: the groups asked for (at most 16), each a 40-byte record and 6 bytes an input.
class CDetect007b : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x007b;
    static constexpr std::size_t kRecordLength = 40;
    static constexpr std::size_t kInputLength = 6;
    static constexpr std::size_t kMaxGroups = 16;
    explicit CDetect007b(std::string className);
    uint32_t doDetect() override;
    virtual std::vector<tagSInputGroup> getInputGroups();
};

// 0x35b1: the groups asked for (at most 16) in a variable form: length, id, the whole name, a
// list head and 6 bytes an input.
class CDetect35b1 : public IDataToHost {
public:
    static constexpr uint16_t kAnswerId = 0x35b1;
    static constexpr std::size_t kHeadLength = 12;
    static constexpr std::size_t kListHeadLength = 16;
    static constexpr std::size_t kInputLength = 6;
    static constexpr std::size_t kMaxGroups = 16;
    explicit CDetect35b1(std::string className);
    uint32_t doDetect() override;
    virtual std::vector<tagSInputGroup> getInputGroups();
};

// Push twins: every group or binding of the basic data, in its order; no query is read.
class CUpload0082 : public CDetect0082 {
public:
    explicit CUpload0082(std::string className = "CUpload0082") : CDetect0082(std::move(className)) {}
};

class CUpload0083 : public CDetect0083 {
public:
    explicit CUpload0083(std::string className = "CUpload0083") : CDetect0083(std::move(className)) {}
};

class CUpload007a : public CDetect007a {
public:
    explicit CUpload007a(std::string className = "CUpload007a") : CDetect007a(std::move(className)) {}
    std::vector<tagSInputBinding> getInputBinds() override;
};

class CUpload007b : public CDetect007b {
public:
    explicit CUpload007b(std::string className = "CUpload007b") : CDetect007b(std::move(className)) {}
    std::vector<tagSInputGroup> getInputGroups() override;
};

class CUpload35b1 : public CDetect35b1 {
public:
    explicit CUpload35b1(std::string className = "CUpload35b1") : CDetect35b1(std::move(className)) {}
    std::vector<tagSInputGroup> getInputGroups() override;
};
