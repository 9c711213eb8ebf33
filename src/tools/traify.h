// Tra-ify (--traify with one --dout and --traify#): a D or TP2 file that
// writes its texts inline becomes one that refers to a translation file.
// Every literal text the parser meets gets the next number N, an entry
// "@N = ~text~" in the new TRA file, and the reference @N in place of the
// text; everything else of the source (comments, layout, line ends) is
// copied unchanged.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/util.h"
#include "game/tlk.h"

namespace ulvas {

struct TraifyResult {
  std::string source;  // the source text with its texts replaced
  std::string tra;     // one line per value
};

// The replacement itself, for values in the order of their first
// occurrence; `counter` gives the first number and is advanced by one per
// value. For each value with number N:
//  - the TRA line "@N    = ~T~" (number left-aligned in four columns), with
//    " [S]" for a sound and, when the value holds a female variant that
//    differs from the male text and sound, " ~F~" and " [G]" for a female
//    sound (a text holding a tilde is written in double quotes, so that
//    the line can be read back); a value with an empty male text gives an
//    empty line and its
//    text (a whole pair included) stays in the source as written;
//  - every ~T~, then every "T" of the source becomes @N, and every [S] (and
//    [G]) is removed. A text therefore takes the number of the first value
//    that holds it, wherever it occurs (comments included).
// A male/female pair is replaced as a whole: its male text, sound, the
// blanks and comments between its parts, female text and female sound
// become the one reference @N, before any single text is replaced, so that
// the female text is taken out only where it belongs to its pair and other
// texts containing it are untouched. Matches are found in the source as
// written, in one pass over it.
TraifyResult traify_text(std::string_view source, const std::vector<LocalString>& values,
                         int32_t& counter);

// Tra-ifies the file `source` (extension D or TP2, any letter case): parses
// it while collecting its literal texts, then writes the converted source to
// `d_out` and the TRA lines to `d_out` with its extension replaced by ".TRA",
// both through open_for_writing in binary mode. `counter` is advanced by one
// per collected text. Any failure (a source that cannot be read or parsed,
// another extension, an output path without a dot or that cannot be opened)
// is reported as "ERROR: problem tra-ifying D file [source]: ..." and passed
// on; outputs already opened are left as they are. `recorder` is told of
// both writes (the run's component record, for --backup).
void traify(std::string_view source, std::string_view d_out, int32_t& counter,
            WriteRecorder* recorder = nullptr);

}  // namespace ulvas
