// The actions of the newer TP2 language that work on files and game data
// beyond a plain copy: COPY_LARGE, MOVE, DELETE, DISABLE_FROM_KEY, CREATE, APPEND_OUTER (and
// APPEND in the forms today's installer lacks), GET_FILE_ARRAY,
// GET_DIRECTORY_ARRAY, COMPILE and EXTEND_* of inline or evaluated
// sources, ADD_JOURNAL, ADD_SPELL, ADD_PROJECTILE, the STRING_SET family,
// ACTION_GET_STRREF and AT_NOW. Each is lowered to a kFileAction statement
// and run through the host, whose writes go through the component's
// transaction.
//
// The slots of each kFileAction statement:
//   kCopyLarge   texts: source, destination pairs in turn; flag IF_EXISTS
//   kMove        texts: source, destination pairs in turn
//   kDelete      texts: the files
//   kDisableFromKey texts: the resources (NAME.EXT)
//   kCreate      texts[0] type, texts[1] name; more_texts[0] VERSION; bodies[0]
//   kAppendOuter texts[0] file, texts[1] text; conditions; keep_crlf;
//                flag: the file is a game resource (APPEND); has_else: IF_EXISTS;
//                is_signed: BUT_ONLY_IF_IT_CHANGES
//   kGetFileArray, kGetDirectoryArray  target; texts[0] directory, [1] regexp
//   kCompile     texts: sources; more_texts: USING; evaluate_buffer
//   kExtend      texts[0] script, texts[1..] sources; bodies[0] patches;
//                flag: at the top; more_texts: USING; evaluate_buffer
//   kAddJournal  texts: the entries; more_texts: USING; exprs: none
//   kAddSpell    texts[0] file; exprs[0] type, exprs[1] level; target; bodies[0]
//   kAddProjectile texts[0] file, [1] IDS name (optional)
//   kStringSet   texts: target, text in turn; more_texts: USING
//   kStringSetEvaluate exprs: targets; texts: the texts; more_texts: USING
//   kStringSetRange exprs[0] first, exprs[1] last; more_texts: USING
//   kGetStrref   exprs[0] reference; target; width: 0 the male text, 1 the
//                female text, 2 the sound
//   kAtNow       texts[0] command; flag: only when interactive; has_else:
//                EXACT (run as written)
//   kRandomSeed  exprs[0] the seed of RANDOM
//   kMakeBiff, kDecompressBiff, kEditSavFile: archive_actions.h
#pragma once

#include "tp2/game_data.h"
#include "tp2/ir.h"
#include "tp2/tree.h"

namespace ulvas::tp2 {

// Lowers `c` when it is one of these actions in a form that today's
// installer does not run; false (and `out` untouched) otherwise.
bool lower_file_action(const Command& c, ir::Statement& out, const GameDataLowering& lowering,
                       const std::function<ir::Block(const Block&, bool)>& block);

namespace ir {

class Interpreter;

class FileActions {
 public:
  static void run(Interpreter& in, const Statement& s);
};

}  // namespace ir
}  // namespace ulvas::tp2
