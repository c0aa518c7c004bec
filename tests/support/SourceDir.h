#pragma once

// The checkout the tests were built from. Defined in one source file only, so
// that the path of the checkout reaches no other compile (the compiler cache
// then serves every other test source to any checkout).
const char* testSourceDir();
