/*
 * Parses a string copy of the input as log text.
 */
#include "fuzz_common.h"
#include "script/tp2_parser.h"

ULVAS_FUZZ_TARGET({ (void)ulvas::parse_log_text("Ulvas.log", std::string(input)); })
