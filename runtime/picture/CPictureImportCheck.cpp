#include "runtime/picture/CPictureImportCheck.h"

#include "platform/graphics/CCompressedImage.h"

#include <filesystem>
#include <system_error>

bool CPictureImportCheck::refuses(const std::string& path)
{
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) {
        return false;
    }
    return !CCompressedImageRows::decodes(path);
}

std::uint64_t CPictureImportCheck::decoderBytes(const std::string& path)
{
    return CCompressedImageRows::decoderBytes(path);
}
