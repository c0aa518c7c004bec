/*
 * Holds the table of known error codes and the two calls that change a stored code. reset lets a
 * code through only if the table has it, and clear returns the object to its initial state. Both
 * return the object itself, so calls can be chained.
 */
#include "runtime/errorCode/CErrorCode.h"

#include <spdlog/spdlog.h>

// A new enumerator needs an entry here too, or reset turns it into unknown. The table is built
// during static initialization, so static objects of other source files must not rely on it in
// their constructors.
const std::unordered_map<EErrorCode, std::string> CErrorCode::VALID_EC_MAP = {
    {EErrorCode::success, "success"},
    {EErrorCode::io_error, "io_error"},
    {EErrorCode::file_check_failed, "file_check_failed"},
    {EErrorCode::file_type_unsupported, "file_type_unsupported"},
    {EErrorCode::firmware_program_len_mismatch, "firmware_program_len_mismatch"},
    {EErrorCode::device_model_mismatch, "device_model_mismatch"},
    {EErrorCode::firmware_pcb_version_mismatch, "firmware_pcb_version_mismatch"},
    {EErrorCode::invalid_argument, "invalid_argument"},
    {EErrorCode::function_not_supported, "function_not_supported"},
    {EErrorCode::resource_quantity_limit_exceeded, "resource_quantity_limit_exceeded"},
    {EErrorCode::device_or_resource_busy, "device_or_resource_busy"},
    {EErrorCode::backup_version_mismatch, "backup_version_mismatch"},
    {EErrorCode::argument_out_of_domain, "argument_out_of_domain"},
    {EErrorCode::resource_size_limit_exceeded, "resource_size_limit_exceeded"},
    {EErrorCode::file_and_device_mismatch, "file_and_device_mismatch"},
    {EErrorCode::file_corrupted, "file_corrupted"},
    {EErrorCode::file_too_large, "file_too_large"},
    {EErrorCode::permission_denied, "permission_denied"},
    {EErrorCode::no_space_on_device, "no_space_on_device"},
    {EErrorCode::no_such_file_or_directory, "no_such_file_or_directory"},
    {EErrorCode::not_a_file, "not_a_file"},
    {EErrorCode::not_a_directory, "not_a_directory"},
    {EErrorCode::system_status_exception, "system_status_exception"},
    {EErrorCode::operation_in_progress, "operation_in_progress"},
    {EErrorCode::timed_out, "timed_out"},
    {EErrorCode::unknown, "unknown"},
};

CErrorCode& CErrorCode::reset(EErrorCode code)
{
    // The enum type can hold any 16-bit number, so a cast value such as 7 gets this far; it is
    // logged as 7 and stored as unknown, 65535.
    if (VALID_EC_MAP.contains(code)) {
        m_code = code;
    } else {
        spdlog::error("try use invalid error code: {}", static_cast<unsigned>(code));
        m_code = EErrorCode::unknown;
    }
    return *this;
}

CErrorCode& CErrorCode::clear()
{
    m_code = EErrorCode::success;
    m_message.clear();
    m_detail.clear();
    return *this;
}
