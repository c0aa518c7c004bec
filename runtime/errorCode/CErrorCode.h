#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

// The system's numbered failures. Only the values of CErrorCode::VALID_EC_MAP
// are codes; the gaps between them are not.
enum class EErrorCode : std::uint16_t {
    success = 0,
    io_error = 1,
    file_check_failed = 2,
    file_type_unsupported = 3,
    firmware_program_len_mismatch = 4,
    device_model_mismatch = 5,
    firmware_pcb_version_mismatch = 6,
    invalid_argument = 10,
    function_not_supported = 11,
    resource_quantity_limit_exceeded = 12,
    device_or_resource_busy = 13,
    backup_version_mismatch = 14,
    argument_out_of_domain = 15,
    resource_size_limit_exceeded = 16,
    file_and_device_mismatch = 51,
    file_corrupted = 52,
    file_too_large = 53,
    permission_denied = 54,
    no_space_on_device = 55,
    no_such_file_or_directory = 56,
    not_a_file = 57,
    not_a_directory = 58,
    system_status_exception = 59,
    operation_in_progress = 255,
    timed_out = 258,
    unknown = 0xFFFF,
};

// Result of an operation, filled in through an out-parameter: callers keep one
// on the stack, pass it by reference and read the code afterwards. Only codes
// of the table are ever stored; anything else becomes `unknown`.
class CErrorCode {
public:
    // Every code with its name; the tools daemon carries the same table.
    static const std::unordered_map<EErrorCode, std::string> VALID_EC_MAP;

    // Stores `code` when it is in the table; otherwise logs the attempt and
    // stores `unknown`. The texts are left as they are.
    CErrorCode& reset(EErrorCode code);
    // Back to success with both texts empty.
    CErrorCode& clear();

    EErrorCode getCode() const { return m_code; }

    const std::string& getMessage() const { return m_message; }
    void setMessage(std::string message) { m_message = std::move(message); }
    const std::string& getDetail() const { return m_detail; }
    void setDetail(std::string detail) { m_detail = std::move(detail); }

private:
    EErrorCode m_code = EErrorCode::success;
    std::string m_message;
    std::string m_detail;
};
