// The whole-program tests run the service in processes of their own, and a few run its event loop
// in this one, where the program's threads come and go with the loop and the centre manager, not
// with a test: the per-test thread check stays out of this program.
#include "support/ThreadCensus.h"

namespace {
[[maybe_unused]] const bool g_e2eThreadCensusKeptOut = ThreadCensus::keepOut();
}  // namespace
