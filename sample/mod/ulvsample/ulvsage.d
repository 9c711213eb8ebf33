// Ilse the sage, a new dialogue. Her texts come from ulvsage.tra of the
// chosen language; the translation numbers are bound while this file is
// read, so they may repeat those of ulvmerch.tra. The shared farewell @100
// comes from dialogue.tra (COMPILE ... USING).
BEGIN ~ULVSAGE~

IF ~~ THEN BEGIN greeting
  SAY @1 = @2
  IF ~~ THEN REPLY @3 DO ~SetGlobal("UlvMetSage","GLOBAL",1)~ JOURNAL @4 GOTO advice
  IF ~~ THEN REPLY @100 EXIT
END

IF ~~ THEN BEGIN advice
  SAY @5
  IF ~~ THEN REPLY @6 EXTERN ~ULVMERCH~ 0
END
