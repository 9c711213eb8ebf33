# awk -v size=BYTES -f make_tp2_library.awk > library.tpa
#
# Writes a TP2 function library of about `size` bytes, shaped like the
# libraries mods ship: pairs of a patch function (reads and writes of an
# item's extended headers in a FOR loop, PATCH_IF chains, string tests) and
# an action function (ACTION_IF on predicates, COPY_EXISTING with a call of
# the patch function, arrays, PHP_EACH, OUTER_FOR), each under a comment
# that documents its parameters.
BEGIN {
  n = 0
  bytes = 0
  while (bytes < size) {
    s = "/*\n"
    s = s sprintf(" * bench_patch_%d: sets bit 3 of the flags of every extended header\n", n)
    s = s " * of type 1 and writes the resource into those of type 2.\n"
    s = s " *   INT_VAR opcode   the opcode to look for (default 0)\n"
    s = s " *   STR_VAR resource the resource written into type-2 headers\n"
    s = s " *   RET     count    how many headers were changed\n"
    s = s " */\n"
    s = s sprintf("DEFINE_PATCH_FUNCTION bench_patch_%d\n", n)
    s = s sprintf("  INT_VAR opcode = %d target = 1 timing = 0\n", n % 300)
    s = s "  STR_VAR resource = ~~\n  RET count\nBEGIN\n"
    s = s "  READ_LONG 0x64 ext_off\n  READ_SHORT 0x68 ext_num\n  SET count = 0\n"
    s = s "  FOR (i = 0; i < ext_num; ++i) BEGIN\n"
    s = s "    READ_BYTE (ext_off + i * 0x38) type\n"
    s = s sprintf("    PATCH_IF (type = 1) AND (i > 0 OR opcode != %d) THEN BEGIN\n", n % 7)
    s = s "      WRITE_SHORT ext_off + i * 0x38 + 0x1a THIS BOR BIT3 // usable by every class\n"
    s = s "      SET count += 1\n"
    s = s "    END ELSE PATCH_IF type == 2 BEGIN\n"
    s = s "      WRITE_ASCII ext_off + i * 0x38 + 4 ~%resource%~ #8\n    END\n  END\n"
    s = s sprintf("  PATCH_IF ~%%resource%%~ STRING_EQUAL_CASE ~spwi%03d~ BEGIN\n", n % 1000)
    s = s sprintf("    SAY NAME1 @%d\n", n)
    s = s "    PATCH_PRINT ~%SOURCE_RES%: the name of the spell is now set from the translation.~\n"
    s = s "  END\nEND\n\n"
    s = s "// Copies the item, patches it and remembers that it was done.\n"
    s = s sprintf("DEFINE_ACTION_FUNCTION bench_action_%d\n", n)
    s = s "  INT_VAR level = 1\n  STR_VAR file = ~sw1h01~\nBEGIN\n"
    s = s sprintf("  ACTION_IF FILE_EXISTS_IN_GAME ~%%file%%.itm~ AND NOT VARIABLE_IS_SET $done(~%%file%%~ %d) THEN BEGIN\n", n)
    s = s "    COPY_EXISTING ~%file%.itm~ ~override~\n"
    s = s sprintf("      LPF bench_patch_%d INT_VAR opcode = level * 2 + 1 STR_VAR resource = EVAL ~%%file%%b~ RET count END\n", n)
    s = s "    BUT_ONLY IF_EXISTS\n"
    s = s sprintf("    OUTER_SET $done(~%%file%%~ %d) = 1\n", n)
    s = s "    ACTION_PHP_EACH done AS key => value BEGIN\n"
    s = s "      OUTER_SPRINT msg ~%key_0%: %value%~\n    END\n  END\n"
    s = s "  OUTER_FOR (j = 0; j < level; j += 1) BEGIN\n"
    s = s "    OUTER_SET total = total + j * 3 - (j MODULO 2)\n  END\nEND\n\n"
    printf "%s", s
    bytes += length(s)
    n++
  }
}
