// ADD_KIT and ADD_MUSIC: compound actions that number a new kit or song
// from the game's 2DA tables, add it to them with ordinary table and copy
// actions, and define the name as a variable holding the new number.
#pragma once

#include <cstdint>
#include <string_view>

#include "install/tp_context.h"
#include "script/tp2_tree.h"

namespace ulvas {

// One more than the number that begins the last numbered row of a table
// text: the first word of the last line that follows a line end and begins
// with a digit. Fails when there is no such line or its word is no number.
int32_t next_row_number_of(std::string_view text);
// The number of words of the sixth line, minus one. Fails when the table
// has fewer lines or that line has no word.
int32_t column_count_of(std::string_view text);

// The two measurements of a game table (NAME.2DA as given), with the error
// message naming the table when it fails.
int32_t next_row_number(TpContext& context, std::string_view table);
int32_t column_count(TpContext& context, std::string_view table);

void add_kit(TpContext& context, const KitDefinition& kit);
void add_music(TpContext& context, const Tp2Action::AddMusic& music);

}  // namespace ulvas
