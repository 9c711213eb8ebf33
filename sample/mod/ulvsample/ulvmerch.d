// The merchant can now tell the player about Ilse the sage. Its texts come
// from ulvmerch.tra of the chosen language (AUTO_TRA).
EXTEND_BOTTOM ~ULVMERCH~ 0
  IF ~~ THEN REPLY @1 GOTO about_the_sage
END

APPEND ~ULVMERCH~
  IF ~~ THEN BEGIN about_the_sage
    SAY @2
    IF ~~ THEN REPLY @3 EXTERN ~ULVSAGE~ greeting
    IF ~~ THEN REPLY @100 EXIT
  END
END
