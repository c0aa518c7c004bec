#pragma once

#include <optional>
#include <string>

// Android system properties as this program sets and reads them. Off the device
// there is no property service, so each property is a file named after it in
// /data/property (under VORA_ROOT) holding the value as it was set. A value is
// written whole to a temporary file and renamed into place: a reader in another
// process never sees half of it.
class CSystemProperties {
public:
    // Whether the value was stored. Names follow the property rules: letters,
    // digits and "._-:@", not starting with "." and without "..".
    static bool set(const std::string& name, const std::string& value);

    // The value last set; nothing when the property was never set or the name is invalid.
    static std::optional<std::string> get(const std::string& name);

    static bool isValidName(const std::string& name);

    // Where the values are kept.
    static std::string directory();
};
