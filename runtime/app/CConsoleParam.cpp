#include "runtime/app/CConsoleParam.h"

#include <CLI/CLI.hpp>

#include <string>

namespace {
// Parses the grammar once; returns false on any error. A port that is not a
// whole number within the int range is an error.
bool parse(int argc, char** argv, std::string& portText)
{
    CLI::App app{"VoraService"};
    app.set_help_flag();  // the grammar has no help option
    app.add_option("port", portText, "UDP host port")->required();
    app.add_flag("-v,--version")->description("show version");
    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError&) {
        return false;
    }
    return true;
}
}  // namespace

bool CConsoleParam::process(int argc, char** argv)
{
    std::string text;
    if (!parse(argc, argv, text) || text.empty()) {
        return true;
    }
    try {
        std::size_t used = 0;
        int port = std::stoi(text, &used);
        if (used != text.size()) {
            return true;
        }
        m_port = port;
    } catch (const std::exception&) {
        return true;
    }
    return false;
}
