#pragma once

// Fails a test that leaves a thread of its own running: a thread that outlives its test logs into
// the captures of the tests after it and acts on what they set up. It counts the program's periodic
// threads (IBaseThread); those of the program's process-wide owners, which live until the process
// ends, are not counted against a test. Work on the program's worker pool counts too: what a test
// put there is waited for (bounded) before the next test begins. A thread or a task may belong to
// its test suite's shared set-up: the verdict comes at the suite's end.
namespace ThreadCensus {
// Puts the check in place for every later test (unless the program kept it out); done once,
// before the first test.
void install();
// Keeps the check out of this test program; called during static initialisation.
bool keepOut();
}  // namespace ThreadCensus
