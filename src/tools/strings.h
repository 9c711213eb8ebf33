// The string tools: showing strings by number (--string), searching them
// (--strfind), queueing new strings (--strapp) and merging another string
// table over DIALOG.TLK (--tlkmerge). Showing and searching write to the
// console only.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "dcompile/translation.h"
#include "game/load.h"

namespace ulvas {

// For each number in the order given: "String #N is FORM", or the male and
// female forms on two lines when DIALOGF.TLK holds a different one.
void show_strings(const GameContext& context, const std::vector<int64_t>& refs,
                  std::FILE* out = stdout);

// Every entry of DIALOG.TLK whose text matches at least one of the patterns
// (case-insensitive), in index order. Nothing happens without patterns.
void find_strings(const GameContext& context, const std::vector<std::string>& patterns,
                  std::FILE* out = stdout);

// Resolves each text, in the order given, as a literal with equal male and
// female texts and no sound: an existing equal string is reused, otherwise a
// new string is queued for the end of the run.
void append_new_strings(Translations& translations, GameContext& context,
                        const std::vector<std::string>& texts);

// For each named table in order: fetches and parses it and replaces the
// first min(both sizes) entries of DIALOG.TLK with its entries; marks the
// male table modified. Fails when a table cannot be loaded or parsed.
void merge_string_tables(GameContext& context, const std::vector<std::string>& names);

}  // namespace ulvas
