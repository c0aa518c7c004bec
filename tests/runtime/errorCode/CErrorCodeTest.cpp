/*
 * Fixes the numeric values and names of the error codes and the way CErrorCode treats its code and
 * texts. One test compares the full table and resets an object to each entry, one feeds in numbers
 * between the entries, and one follows a single object through reset and clear. Captured log text
 * separates accepted codes, which are silent, from rejected ones.
 */
#include "runtime/errorCode/CErrorCode.h"

#include "tests/runtime/configure/LogCapture.h"

#include <gtest/gtest.h>

#include <map>

namespace {

TEST(CErrorCode, TableHoldsExactlyTheCodesWithTheirNames)
{
    // Keys are plain numbers and not enumerators, so renumbering an enumerator makes the
    // comparison fail.
    const std::map<unsigned, std::string> expected = {
        {0, "success"},
        {1, "io_error"},
        {2, "file_check_failed"},
        {3, "file_type_unsupported"},
        {4, "firmware_program_len_mismatch"},
        {5, "device_model_mismatch"},
        {6, "firmware_pcb_version_mismatch"},
        {10, "invalid_argument"},
        {11, "function_not_supported"},
        {12, "resource_quantity_limit_exceeded"},
        {13, "device_or_resource_busy"},
        {14, "backup_version_mismatch"},
        {15, "argument_out_of_domain"},
        {16, "resource_size_limit_exceeded"},
        {51, "file_and_device_mismatch"},
        {52, "file_corrupted"},
        {53, "file_too_large"},
        {54, "permission_denied"},
        {55, "no_space_on_device"},
        {56, "no_such_file_or_directory"},
        {57, "not_a_file"},
        {58, "not_a_directory"},
        {59, "system_status_exception"},
        {255, "operation_in_progress"},
        {258, "timed_out"},
        {65535, "unknown"},
    };
    // Copied into an ordered map with the same key type, so that one comparison finds missing,
    // extra and renamed entries.
    std::map<unsigned, std::string> actual;
    for (const auto& [code, name] : CErrorCode::VALID_EC_MAP) {
        actual.emplace(static_cast<unsigned>(code), name);
    }
    EXPECT_EQ(actual, expected);

    // Every registered code is stored as it is, without a log line.
    LogCapture log;
    for (const auto& [code, name] : expected) {
        SCOPED_TRACE(name);
        CErrorCode ec;
        ec.reset(static_cast<EErrorCode>(code));
        EXPECT_EQ(static_cast<unsigned>(ec.getCode()), code);
    }
    EXPECT_EQ(log.text(), "");
}

TEST(CErrorCode, ValuesInTheGapsAreLoggedAndBecomeUnknown)
{
    // Values are taken from within the gaps, mostly at their edges: 7 and 9 lie between 6 and 10,
    // 256 and 257 between 255 and 258.
    for (unsigned code : {7U, 9U, 17U, 50U, 60U, 254U, 256U, 257U, 259U, 65534U}) {
        SCOPED_TRACE(code);
        LogCapture log;
        CErrorCode ec;
        // Starts from a valid code other than unknown, so a reset that merely kept the old code
        // would be noticed.
        ec.reset(EErrorCode::timed_out);
        EXPECT_EQ(&ec.reset(static_cast<EErrorCode>(code)), &ec);
        EXPECT_EQ(ec.getCode(), EErrorCode::unknown);
        // The whole text is compared, so a second log line would fail too.
        EXPECT_EQ(log.text(), "error try use invalid error code: " + std::to_string(code) + "\n");
    }
}

TEST(CErrorCode, ResetKeepsTheTextsAndClearEmptiesThem)
{
    CErrorCode ec;
    EXPECT_EQ(ec.getCode(), EErrorCode::success);
    ec.setMessage("slot 3");
    ec.setDetail("full");
    ec.reset(EErrorCode::file_corrupted);
    EXPECT_EQ(ec.getCode(), EErrorCode::file_corrupted);
    EXPECT_EQ(ec.getMessage(), "slot 3");
    EXPECT_EQ(ec.getDetail(), "full");

    EXPECT_EQ(&ec.clear(), &ec);
    EXPECT_EQ(ec.getCode(), EErrorCode::success);
    EXPECT_EQ(ec.getMessage(), "");
    EXPECT_EQ(ec.getDetail(), "");
}

}  // namespace
