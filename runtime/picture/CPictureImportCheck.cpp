/*
 * Judges a picture from its header and estimates the bytes that decoding it will hold, leaving the
 * full decode and the decoder's own figure to CCompressedImageRows.
 */
#include "runtime/picture/CPictureImportCheck.h"

#include "platform/graphics/CCompressedImage.h"

#include <filesystem>
#include <system_error>

CPictureImportCheck::SPlan CPictureImportCheck::plan(const std::string& path)
{
    std::error_code error;
    // Passing the error code keeps a failed query from throwing; such a path counts as NoFile, the
    // plan's default.
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return {};
    }
    CCompressedImageRows rows;
    if (!rows.open(path)) {
        return {EPlan::Refused, 0};
    }
    // The check decodes at the largest reduction, so its row is no wider than the picture's.
    const std::uint64_t row = static_cast<std::uint64_t>(rows.width()) * CRgbaBitmap::kBytesPerPixel;
    return {EPlan::Decode, CCompressedImageRows::decoderBytes(path) + row};
}

bool CPictureImportCheck::decodes(const std::string& path)
{
    return CCompressedImageRows::decodes(path);
}

std::uint64_t CPictureImportCheck::decoderBytes(const std::string& path)
{
    return CCompressedImageRows::decoderBytes(path);
}
