/*
 * Parses a string copy of the input as TP2 source.
 */
#include "fuzz_common.h"
#include "script/tp2_parser.h"

ULVAS_FUZZ_TARGET({ (void)ulvas::parse_tp2_text("fuzz.tp2", std::string(input)); })
