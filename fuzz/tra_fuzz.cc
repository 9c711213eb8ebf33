/*
 * Parses the input as TRA text and discards the entries.
 */
#include "fuzz_common.h"
#include "script/dparser.h"

ULVAS_FUZZ_TARGET({ (void)ulvas::parse_tra_text("fuzz.tra", std::string(input)); })
