#pragma once

// Marks the input cards that take 4K signals on paired connectors.
class C4kBoardBoardSimulator {};
