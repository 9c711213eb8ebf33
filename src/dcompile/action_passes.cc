/*
 * Edits the list of parsed D actions before they are applied. One pass removes actions and chain
 * texts marked IF_FILE_EXISTS whose dialogue cannot be found, using dialogue_exists as its test;
 * the other turns the name patterns of the regexp actions into lists of dialogue names. Both read
 * the table of processed dialogues as it stands at the call, so what is registered there
 * beforehand affects the result.
 */
#include "dcompile/action_passes.h"

#include <algorithm>
#include <unordered_set>

#include "base/failure.h"
#include "base/overloaded.h"
#include "base/util.h"
#include "dcompile/trans_actions.h"
#include "game/key.h"

namespace ulvas {
namespace {

// Leaves out the texts of "== IF_FILE_EXISTS" groups whose speaker does not
// exist, keeping `blocks` (the first text of each group) in step.
void drop_missing_speakers(const GameContext& context, const ProcessedDialogues& table,
                           std::vector<ChainText>& texts,
                           std::vector<size_t>* blocks) {
  bool any = std::any_of(texts.begin(), texts.end(),
                         [](const ChainText& t) { return t.speaker_may_be_missing; });
  if (!any) return;
  // Holds positions in the old list, which stop being valid once texts are left out.
  std::unordered_set<size_t> starts;
  if (blocks) starts.insert(blocks->begin(), blocks->end());
  std::vector<ChainText> kept;
  std::vector<size_t> kept_blocks;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].speaker_may_be_missing && !dialogue_exists(context, table, texts[i].speaker)) {
      continue;
    }
    // Taken before the push, kept.size() is the new position of this text. With four texts and
    // blocks {0, 2}, losing texts 0 and 1 moves old text 2 to position 0, so the blocks become
    // {0}.
    if (starts.count(i)) kept_blocks.push_back(kept.size());
    kept.push_back(std::move(texts[i]));
  }
  texts = std::move(kept);
  if (blocks) *blocks = std::move(kept_blocks);
}

// Whether the action goes: its own dialogue is missing, or an interjection
// lost every text.
bool dropped(const GameContext& context, const ProcessedDialogues& table, DAction& action) {
  // Without the IF_FILE_EXISTS flag no lookup is made and the action stays, even if its dialogue
  // is missing.
  auto missing = [&](bool if_file_exists, const std::string& name) {
    return if_file_exists && !dialogue_exists(context, table, name);
  };
  return std::visit(
      overloaded{
          [&](DAction::Append& a) { return missing(a.if_file_exists, a.name); },
          [&](DAction::AppendEarly& a) { return missing(a.if_file_exists, a.name); },
          [&](DAction::ExtendTop& a) { return missing(a.if_file_exists, a.name); },
          [&](DAction::ExtendBottom& a) { return missing(a.if_file_exists, a.name); },
          [&](DAction::Chain3& a) {
            if (missing(a.if_file_exists, a.dialogue)) return true;
            // A chain that loses every text is still kept; apply_chain3 then loops over nothing
            // and adds no state.
            drop_missing_speakers(context, table, a.texts, nullptr);
            return false;
          },
          [&](DAction::Interject& a) {
            if (missing(a.if_file_exists, a.dialogue)) return true;
            // Noted before the texts are filtered, to tell an interjection emptied here from one
            // that had no texts to begin with. The latter stays in the list and reaches
            // require_texts, which fails with a message.
            bool had_texts = !a.texts.empty();
            drop_missing_speakers(context, table, a.texts, nullptr);
            return had_texts && a.texts.empty();
          },
          [&](DAction::InterjectCopyTrans& a) {
            if (missing(a.if_file_exists, a.dialogue)) return true;
            bool had_texts = !a.texts.empty();
            drop_missing_speakers(context, table, a.texts, nullptr);
            return had_texts && a.texts.empty();
          },
          [&](DAction::InterjectCopyTrans3& a) {
            if (missing(a.if_file_exists, a.dialogue)) return true;
            bool had_texts = !a.texts.empty();
            // The blocks must be renumbered with the texts, because apply_interject_copy_trans3
            // uses them as indexes into both the texts and their labels.
            drop_missing_speakers(context, table, a.texts, &a.blocks);
            return had_texts && a.texts.empty();
          },
          [](auto&) { return false; },
      },
      action.value);
}

}  // namespace

bool dialogue_exists(const GameContext& context, const ProcessedDialogues& table,
                     std::string_view name) {
  if (table.contains(name)) return true;
  const std::string file = std::string(name) + ".DLG";
  for (const std::string& dir : context.settings.search_dirs) {
    // A loose file of zero bytes does not count, and the search goes on to the next directory and
    // then the resource index.
    if (size_of_file(dir + "/" + file) > 0) return true;
  }
  try {
    // A missing entry is signalled by a Failure, which becomes the answer false here; other
    // exceptions pass on.
    find_resource_entry(context.key_index, name, "DLG");
    return true;
  } catch (const Failure&) {
    return false;
  }
}

void drop_missing_dialogue_actions(const GameContext& context, const ProcessedDialogues& table,
                                   std::vector<DAction>& actions) {
  // The predicate also trims the texts of chains that stay. remove_if keeps the survivors in their
  // original order, which matters because actions build on what earlier ones left.
  actions.erase(std::remove_if(actions.begin(), actions.end(),
                               [&](DAction& action) { return dropped(context, table, action); }),
                actions.end());
}

void name_regexp_dialogues(const GameContext& context, const ProcessedDialogues& table,
                           std::vector<DAction>& actions) {
  for (DAction& action : actions) {
    if (auto* a = std::get_if<DAction::ReplaceActionTextRegexp>(&action.value)) {
      // Replaces the names rather than adding to them, so a second run of the pass does not double
      // the list.
      a->names = dialogues_matching(context, table, a->name_pattern);
    } else if (auto* t = std::get_if<DAction::ReplaceTriggerTextRegexp>(&action.value)) {
      t->names = dialogues_matching(context, table, t->name_pattern);
    }
  }
}

}  // namespace ulvas
