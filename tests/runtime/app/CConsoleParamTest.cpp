/*
 * Runs argument lists through process() and checks two results for each: the returned error flag
 * and the port left behind, which is 9099 in each case that fails.
 */
#include "runtime/app/CConsoleParam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(CConsoleParam, PortFromTheCommandLine)
{
    struct Case {
        std::vector<std::string> args;
        bool error;
        int port;
    };
    const std::vector<Case> cases = {
        {{}, true, 9099},  // the port is required
        {{"9100"}, false, 9100}, {{"9100", "-v"}, false, 9100},  {{"--version", "9100"}, false, 9100},
        {{"abc"}, true, 9099},                                    // not a number: the default stays
        {{"9100x"}, true, 9099}, {{"9100", "9200"}, true, 9099},  // one positional only
    };
    for (const auto& c : cases) {
        // The first element fills argv[0], the place of the program's name, so the case's own
        // arguments begin at index 1.
        std::vector<std::string> storage{"VoraService"};
        storage.insert(storage.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (auto& s : storage) {
            argv.push_back(s.data());
        }
        CConsoleParam param;
        EXPECT_EQ(param.process(static_cast<int>(argv.size()), argv.data()), c.error) << storage.size();
        EXPECT_EQ(param.getPort(), c.port) << (c.args.empty() ? "" : c.args[0]);
    }
}
