/*
 * Parses the input as D source and discards the result.
 */
#include "fuzz_common.h"
#include "script/dparser.h"

ULVAS_FUZZ_TARGET({ (void)ulvas::parse_d_text("fuzz.d", std::string(input)); })
