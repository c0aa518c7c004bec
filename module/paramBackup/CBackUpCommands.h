#pragma once

#include "core/vprotocal/hta_frame/CHostToArmFrame00.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The backup commands of the hosts: the automatic-backup schedule and the requests for a manual
// backup, a rename, an apply and a delete. Each only checks and decodes the request and hands it to
// the backup manager, whose thread carries it out and reports through its pushes. A request made
// while another backup operation is pending or running is refused (status 13 where the command
// answers); a backup name that is not one path component is refused (status 10 where it answers).

// Schedule: switch (byte 0), frequency (4), hour, minute, second (5-7). No answer; the two backup
// lists are pushed when the schedule changed.
class CHostToArmFrame002001 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kPayloadLength = 8;
    explicit CHostToArmFrame002001(std::string className);
    FrameList localProcess() override;
};

namespace Obsolete {
// Manual backup, older form: a 32-byte name.
class CHostToArmFrame002002 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kNameLength = 32;
    explicit CHostToArmFrame002002(std::string className);
    FrameList localProcess() override;
};
}  // namespace Obsolete

// Rename, older form: backup reference (bytes 0-7), new name of 32 bytes. No answer.
class CHostToArmFrame002003 : public CHostToArmFrame00 {
public:
    static constexpr std::size_t kNameLength = 32;
    explicit CHostToArmFrame002003(std::string className);
    FrameList localProcess() override;
};

// Apply (restore) a backup: the reference. No answer.
class CHostToArmFrame002004 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame002004(std::string className);
    FrameList localProcess() override;
};

// Delete a backup: the reference. No answer.
class CHostToArmFrame002005 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame002005(std::string className);
    FrameList localProcess() override;
};

// Rename, newer form: reference, name length (u32 at 8), the name from 12. Answers only a refusal.
class CHostToArmFrame002006 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame002006(std::string className);
    FrameList localProcess() override;
};

// Manual backup, newer form: name length (u32 at 0), the name from 4.
class CHostToArmFrame002007 : public CHostToArmFrame00 {
public:
    explicit CHostToArmFrame002007(std::string className);
    FrameList localProcess() override;
};

// Status codes of the answers.
namespace backUpCommand {
constexpr uint16_t kStatusRefused = 10;
constexpr uint16_t kStatusBusy = 13;
// Longest counted name.
constexpr uint32_t kMaxNameLength = 2048;
}  // namespace backUpCommand
