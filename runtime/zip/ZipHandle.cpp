/*
 * Defines both members where the engine headers are included, because unique_ptr needs complete
 * types to delete.
 */
#include "runtime/zip/ZipHandle.h"

#include "runtime/zip/TUnzip.h"
#include "runtime/zip/TZip.h"

HZIP__::HZIP__() = default;
HZIP__::~HZIP__() = default;
