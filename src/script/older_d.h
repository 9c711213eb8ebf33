// Whether a D file is written in the older D language, before the newer
// forms of today's mods. The newer forms made SOLVED_JOURNAL, SAFE,
// IF_FILE_EXISTS and the other D-only words keywords, but in the older
// language they are plain words that may name a dialogue, a state, a
// variable or a text. A file of the older language must keep its meaning,
// so the D parser reads those words as plain words in such a file; in every
// other file they are keywords, and names only where no keyword fits.
#pragma once

#include "script/dlexer.h"

namespace ulvas {

// Whether `input` (a D input), read from `from` to its end, is a whole D
// file of the older language, with every D-only keyword read as a plain
// word. The input is left where it was, and nothing is printed: a lexical
// or syntax error only means "no".
bool reads_as_older_d(InputBuffer& input, const InputBuffer::Mark& from);

}  // namespace ulvas
