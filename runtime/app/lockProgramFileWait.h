#pragma once

// Single-instance check: returns only when no other process holds the lock
// file; while one does, waits for ever.
void lockProgramFileWait();
