-- The demo station: the part "DEMO HARNESS" on a 24-cavity connector and its test DEMO, selected
-- so that the station loads it at start-up. The wiring the steps expect is in db/DEMO_PART.md.
-- Loaded after db/schema.sql into an empty database.

-- Options: debug and change-over buttons shown, 300 ms stamp (0 at the end of the file), 50 ms settle time, the failed-step
-- loop on, the selection kept between runs; a scan "#DEMO" names the test DEMO.
INSERT INTO tOptions (
  I_TestOptions_U_FailDelay, I_TestOptions_U_Duration, F_TestOptions_U_Options, F_TestOptions_U_OnFail,
  F_TestOptions_U_Inspect, F_TestOptions_U_Debug, I_TestOptions_U_Stamp, F_TestOptions_U_Change,
  F_TestOptions_U_Beep, TextStartPosition, TextLength, AutoRunTest, RestoreSelection, PulseDuration,
  TTLAbort, V24Abort, RunTestST, BypassSignatureTest)
VALUES (2, 50, 1, 0, 0, 1, 300, 1, 1, 0, 4, 0, 1, 100, 0, 0, 0, 0);

-- Signature (default) level of every channel: 1.00 V + 0.15 V per channel, 1.00 V to 4.45 V.
-- The channel lamps of a signature wait share a colour where readings agree within 0.3 V.
INSERT INTO tBoard (i_Default_ID, i_default_U_Channel, n_default_U_default) VALUES
  (1,  1, 1.00), (1,  2, 1.15), (1,  3, 1.30), (1,  4, 1.45), (1,  5, 1.60), (1,  6, 1.75),
  (1,  7, 1.90), (1,  8, 2.05), (1,  9, 2.20), (1, 10, 2.35), (1, 11, 2.50), (1, 12, 2.65),
  (1, 13, 2.80), (1, 14, 2.95), (1, 15, 3.10), (1, 16, 3.25), (1, 17, 3.40), (1, 18, 3.55),
  (1, 19, 3.70), (1, 20, 3.85), (1, 21, 4.00), (1, 22, 4.15), (1, 23, 4.30), (1, 24, 4.45);

INSERT INTO tConnect (i_Connector_ID, i_connector_U_PinNumber) VALUES (1, 24);

INSERT INTO tCavity (i_Connector_ID, i_Cavity_s_Channel, s_Cavity_u_Name) VALUES
  (1,  1, 'A1'), (1,  2, 'A2'), (1,  3, 'A3'), (1,  4, 'A4'), (1,  5, 'A5'), (1,  6, 'A6'),
  (1,  7, 'A7'), (1,  8, 'A8'), (1,  9, 'B1'), (1, 10, 'B2'), (1, 11, 'B3'), (1, 12, 'B4'),
  (1, 13, 'B5'), (1, 14, 'B6'), (1, 15, 'B7'), (1, 16, 'B8'), (1, 17, 'C1'), (1, 18, 'C2'),
  (1, 19, 'C3'), (1, 20, 'C4'), (1, 21, 'C5'), (1, 22, 'C6'), (1, 23, 'C7'), (1, 24, 'C8');

INSERT INTO tPart (i_Part_ID, i_Connector_ID, s_Part_U_Name) VALUES (1, 1, 'DEMO HARNESS');

INSERT INTO tCircuit (i_part_ID, i_Circuit_U_Channel, s_Circuit_U_ID, s_Circuit_U_Notes) VALUES
  (1,  1, 'BATT1',  'BATTERY FEED, SPLICE S1'),
  (1,  2, 'BATT2',  'BATTERY TO FUSE BOX, SPLICE S1'),
  (1,  3, 'BATT3',  'BATTERY TO RELAY K1, SPLICE S1'),
  (1,  4, 'IGN1',   'IGNITION FEED'),
  (1,  5, 'IGN2',   'IGNITION TO RELAY K1 COIL'),
  (1,  6, 'SIGA1',  'SIGNAL A, SPLICE S2'),
  (1,  7, 'SIGA2',  'SIGNAL A TO SENSOR 1, SPLICE S2'),
  (1,  8, 'SIGA3',  'SIGNAL A TO SENSOR 2, SPLICE S2'),
  (1,  9, 'SIGA4',  'SIGNAL A TO ECU, SPLICE S2'),
  (1, 10, 'SIGB1',  'SIGNAL B'),
  (1, 11, 'SIGB2',  'SIGNAL B TO ECU'),
  (1, 12, 'LAMP1',  'LAMP FEED, RESISTOR R1 1 KOHM TO LAMP2'),
  (1, 13, 'LAMP2',  'LAMP RETURN THROUGH R1'),
  (1, 14, 'DIOA',   'DIODE D1 ANODE'),
  (1, 15, 'DIOK',   'DIODE D1 CATHODE'),
  (1, 16, 'SNS1',   'SENSE, SPLICE S3'),
  (1, 17, 'SNS2',   'SENSE TO SWITCH, SPLICE S3'),
  (1, 18, 'SNS3',   'SENSE TO ECU, SPLICE S3'),
  (1, 19, 'GND1',   'GROUND EYELET E1'),
  (1, 20, 'GND2',   'GROUND THROUGH RESISTOR R2 4.7 KOHM'),
  (1, 21, 'SPARE1', 'SPARE CAVITY, D1 ANODE IN THE SECOND DIODE POSITION'),
  (1, 22, 'SPARE2', 'SPARE CAVITY, D1 CATHODE IN THE SECOND DIODE POSITION'),
  (1, 23, 'BLEED1', 'BLEED RESISTOR R3 1 MOHM TO BLEED2'),
  (1, 24, 'BLEED2', 'BLEED RESISTOR R3 RETURN');

-- Sixteen distinct colours, red in the lowest byte. None is red, orange or pink: on the channel
-- lamps red means trouble, so a good net never lights in it.
INSERT INTO tColor (s_Color_U_Value) VALUES
  ('00FF00'), ('FF0000'), ('FFFF00'), ('FF00FF'), ('00FFFF'), ('800080'), ('008000'), ('808000'),
  ('800000'), ('008080'), ('C0C0C0'), ('FF8000'), ('80FF80'), ('FFC080'), ('FF80C0'), ('80C000');

INSERT INTO tColumn (i_Column_ID, s_Column_U_Name) VALUES (1, 'DEMO LINE');

INSERT INTO tTest (I_Test_ID, S_Test_U_Name, I_Column_ID, F_Test_U_Deleted) VALUES (1, 'DEMO', 1, 0);

-- Function types in run order; one function of each for the demo part.
INSERT INTO tFncType (I_FunctionType_ID, I_FunctionType_U_Order, s_FunctionType_U_Name) VALUES
  (1, 1, 'CONTINUITY'),
  (2, 2, 'RESISTANCE'),
  (3, 3, 'DIODE'),
  (4, 4, 'GROUND'),
  (5, 5, 'SHORTS');

INSERT INTO tFunc (I_Function_ID, I_FunctionType_ID, I_Part_ID) VALUES
  (1, 1, 1), (2, 2, 1), (3, 3, 1), (4, 4, 1), (5, 5, 1);

INSERT INTO tXTstFnc (I_Test_ID, I_Function_ID) VALUES (1, 1), (1, 2), (1, 3), (1, 4), (1, 5);

-- Compiled steps. Types: 2 conductivity, 10 fail-on on, 11 fail-on off, 31 bias marks. Percent
-- 4 gives +-0.3 V windows. OnPass/OnFail name the next step (0 ends).
INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, S_Compiled_U_Prompt,
  S_Compiled_U_Command, I_Compiled_U_Resistance, I_Compiled_U_Time, I_Compiled_U_Recon,
  I_Compiled_U_DropOut, I_Compiled_U_Percent, I_Compiled_U_OnPass, I_Compiled_U_OnFail) VALUES
  -- CONTINUITY: the battery feed must touch no other circuit before anything is checked (its
  -- check runs with the short check armed, so it has no signature phase); then each joined
  -- circuit fed from one channel, the others read 12 V. SIG-B and SENSE come first among the
  -- signature waits, so a mix-up between them stops the run at their own check. IGN is fed from
  -- the relay side and SIG-A from A7 (as its short check feeds it), which keeps each net's
  -- signature reading clear of its neighbours' on the channel lamps.
  (1, 1, 10, 'BATT SHORTED TO ANOTHER CIRCUIT', '[1,4]![1,6]![1,10]![1,16]![1,21]', 0, 0, 0, 0, 4, 2, 2),
  (1, 2, 2,  'CHECK BATT CIRCUIT',              '[1,2,3]',                          0, 0, 0, 0, 4, 3, 3),
  (1, 3, 11, 'BATT SHORT CHECK OFF',            '[1,4]![1,6]![1,10]![1,16]![1,21]', 0, 0, 0, 0, 4, 4, 4),
  (1, 4, 2,  'CHECK SIG-B CIRCUIT',             '[10,11]',                          0, 0, 0, 0, 4, 5, 5),
  (1, 5, 2,  'CHECK SENSE CIRCUIT',             '[16,17,18]',                       0, 0, 0, 0, 4, 6, 6),
  (1, 6, 2,  'CHECK IGN CIRCUIT',               '[5,4]',                            0, 0, 0, 0, 4, 7, 7),
  (1, 7, 2,  'CHECK SIG-A CIRCUIT',             '[7,6,8,9]',                        0, 0, 0, 0, 4, 0, 0),
  -- RESISTANCE: R1 1 kohm judged by a 12 V feed on 12 and a 2.49 kohm pull-down on 13 (8.56 V,
  -- 10 %). R3 1 Mohm against the 1 Mohm reference of 24 reads 9.0 V, which no bias code's window
  -- holds: its windows are written into the condition (signature 4.00-4.60 V, bias 8.50-9.50 V).
  (2, 1, 2, 'CHECK LAMP RESISTOR R1',  '[12,r1000,13]',                 0, 0, 0, 0, 10, 2, 2),
  (2, 2, 2, 'CHECK BLEED RESISTOR R3', '[23,l400,l460,l850,l950,24]',   0, 0, 0, 0, 4,  3, 3),
  -- DIODE: D1 fed at its anode; the cathode reads 12 V less the 0.7 V drop. D1 sits in B6/B7,
  -- or in C5/C6 in the second diode position of the harness family; either passes (a step with
  -- alternatives has no signature phase).
  (3, 1, 2, 'CHECK DIODE D1', '[14,d7,15]![21,d7,22]', 0, 0, 0, 0, 4, 0, 0),
  -- GROUND: the eyelet is held at the station's ground for the whole function; R2 4.7 kohm to it
  -- pulled up through 2.49 kohm (7.84 V, 10 %).
  (4, 1, 31, 'HOLD GROUND EYELET E1 AT STATION GROUND', 'G19',            0, 0, 0, 0, 0,  2, 2),
  (4, 2, 2,  'CHECK GROUND RESISTOR R2',                '[g19,r4700,20]', 0, 0, 0, 0, 10, 0, 0),
  -- SHORTS: SIG-A checked again while its shorts to SIG-B, SENSE and the spare C6 are armed.
  -- Across all fail-on steps a channel keeps one role: 1 and 7 feed, the others are read.
  (5, 1, 10, 'SIG-A SHORTED TO ANOTHER CIRCUIT', '[7,10]![7,16]![7,22]', 0, 0, 0, 0, 4, 2, 2),
  (5, 2, 2,  'CHECK SIG-A, SHORTS ARMED',        '[7,6,8,9]',            0, 0, 0, 0, 4, 3, 3),
  (5, 3, 11, 'SIG-A SHORT CHECK OFF',            '[7,10]![7,16]![7,22]', 0, 0, 0, 0, 4, 0, 0);

-- The selection: test DEMO (test 1, department 1), one row per function in run order.
INSERT INTO tSelect VALUES (1,1,1,1,1,0);
INSERT INTO tSelect VALUES (2,1,1,2,1,0);
INSERT INTO tSelect VALUES (3,1,1,3,1,0);
INSERT INTO tSelect VALUES (4,1,1,4,1,0);
INSERT INTO tSelect VALUES (5,1,1,5,1,0);

-- RESISTANCE, measured: R1 again, by the two-point divider between 12 (fed) and 13 (a 2.49 kohm
-- load is the first to span more than 3 V); then the fixture's own resistances on its four-wire
-- selections: shunt RS1 47 ohm (5 %, steady for 200 ms, readings smoothed by half), contact
-- CT1 1.5 ohm on the SIR selection (target in tenths, 10 %), the passlock key 864 ohm (5 %, CD
-- band 2) and zener ZD1, which must read at least 10 kohm for its 300 ms.
INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, S_Compiled_U_Prompt,
  S_Compiled_U_Command, I_Compiled_U_Resistance, I_Compiled_U_Time, I_Compiled_U_Recon,
  I_Compiled_U_DropOut, I_Compiled_U_Percent, I_Compiled_U_OnPass, I_Compiled_U_OnFail) VALUES
  (2, 3, 15, 'MEASURE LAMP RESISTOR R1',    '12,13', 0,     0,   0,  0, 0,  4, 4),
  (2, 4, 1,  'MEASURE SHUNT RS1',           '',      47,    200, 50, 0, 5,  5, 5),
  (2, 5, 12, 'MEASURE CONTACT CT1',         '',      15,    0,   0,  0, 10, 6, 6),
  (2, 6, 13, 'MEASURE PASSLOCK KEY',        '',      864,   0,   0,  0, 5,  7, 7),
  (2, 7, 29, 'CHECK ZENER DIODE ZD1',       '',      10000, 300, 0,  0, 0,  0, 0);

-- INSTRUMENTS: the line instruments and the fixture I/O, after the wiring is known good. The
-- supply (GPIB address 6) is programmed for the part's electronics with relay 4 closing its
-- feed, ECL and negative ECL switch relays 2 and 5, relay 3 closes for the relay step; the ECU
-- on multiplexer channel 5 answers the ClassII line 12AB with 34CD; the lamp resistor R1 against the 24.9 kohm pull-down on 13
-- reads 96 % of the 12 V feed on 12 (pass band 93 % to 99 %); the lamp is fed from 12 with the
-- eyelet 19 grounded for one second; the supply is cleared at the end. The part also drives
-- inputs 1 and 3, but an inputs-and-outputs step (type 32) is refused on a stamping station,
-- and this demo stamps.
INSERT INTO tFncType (I_FunctionType_ID, I_FunctionType_U_Order, s_FunctionType_U_Name) VALUES
  (6, 6, 'INSTRUMENTS');
INSERT INTO tFunc (I_Function_ID, I_FunctionType_ID, I_Part_ID) VALUES (6, 6, 1);
INSERT INTO tXTstFnc (I_Test_ID, I_Function_ID) VALUES (1, 6);
INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, S_Compiled_U_Prompt,
  S_Compiled_U_Command, I_Compiled_U_Resistance, I_Compiled_U_Time, I_Compiled_U_Recon,
  I_Compiled_U_DropOut, I_Compiled_U_Percent, I_Compiled_U_OnPass, I_Compiled_U_OnFail) VALUES
  (6, 1, 16, 'SUPPLY ON, 12 V TO THE ELECTRONICS', 'VSET 12.0',             0, 100, 0, 0, 0, 2, 2),
  (6, 2, 20, 'ECL SUPPLY',                         'ISET 0.5',              0, 50,  0, 0, 0, 3, 3),
  (6, 3, 21, 'NEGATIVE ECL SUPPLY',                'ISET 0.5',              0, 50,  0, 0, 0, 4, 4),
  (6, 4, 19, 'CLOSE RELAY 3',                      'VSET 12.0',             3, 50,  0, 0, 0, 5, 5),
  (6, 5, 22, 'ECU ANSWERS ON THE CLASSII LINE',    '12AB|34CD',             0, 0,   5, 0, 0, 6, 6),
  (6, 6, 18, 'LAMP RESISTOR RATIO',                '12,13,19&90,93,99,100', 0, 0,   0, 0, 0, 7, 7),
  (6, 7, 30, 'LAMP LIT FROM B4, EYELET GROUNDED',  '12,19',                 0, 1,   0, 0, 0, 8, 8),
  (6, 8, 17, 'SUPPLY OFF',                         '',                      0, 0,   0, 0, 0, 0, 0);
INSERT INTO tSelect VALUES (6,1,1,6,1,0);

-- FIXTURE STEPS: the two step types the functions above leave out, so the demo runs every type
-- the station knows. The demo station does not stamp (I_TestOptions_U_Stamp 0 below), because
-- a stamping station refuses the inputs-and-outputs step.
--   2.8 after the zener: the 12 V four-wire step (type 14) feeds 12 at 12 V and reads the
--       controller's 0x60 selection, 22 kohm (5 %); a failure there is a passlock failure.
--   6.6 after the ClassII answer: the inputs-and-outputs step (type 32) waits until the part
--       switches fixture inputs 1 and 3 on and holds them for 100 ms; the steps after it move
--       one place on.
UPDATE tOptions SET I_TestOptions_U_Stamp = 0;
UPDATE tCompile SET I_Compiled_U_OnPass = 8 WHERE i_Function_ID = 2 AND i_Compiled_U_State = 7;
UPDATE tCompile SET i_Compiled_U_State = i_Compiled_U_State + 10 WHERE i_Function_ID = 6 AND i_Compiled_U_State >= 6;
UPDATE tCompile SET i_Compiled_U_State = i_Compiled_U_State - 9,
  I_Compiled_U_OnPass = CASE I_Compiled_U_OnPass WHEN 0 THEN 0 ELSE I_Compiled_U_OnPass + 1 END,
  I_Compiled_U_OnFail = CASE I_Compiled_U_OnFail WHEN 0 THEN 0 ELSE I_Compiled_U_OnFail + 1 END
  WHERE i_Function_ID = 6 AND i_Compiled_U_State >= 16;
INSERT INTO tCompile (i_Function_ID, i_Compiled_U_State, I_Compiled_U_Type, S_Compiled_U_Prompt,
  S_Compiled_U_Command, I_Compiled_U_Resistance, I_Compiled_U_Time, I_Compiled_U_Recon,
  I_Compiled_U_DropOut, I_Compiled_U_Percent, I_Compiled_U_OnPass, I_Compiled_U_OnFail) VALUES
  (2, 8, 14, 'MEASURE ZD1 PATH WITH 12 V ON B4', '12&22000', 22000, 0,   0, 0, 5, 0, 0),
  (6, 6, 32, 'PART SWITCHES INPUTS 1 AND 3',     ';I1*3',    0,     100, 0, 0, 0, 7, 7);
-- ---- Instructions: what the operator is to do when a step holds (one row per step) ----------
INSERT INTO tInstruction (i_Function_ID, i_Compiled_U_State, s_Instruction_U_Text) VALUES
  (1, 1, 'pull the battery feed A1 and look for a pinched wire or a stray strand'),
  (1, 2, 'check splice S1 and the terminals of A1, A2 and A3'),
  (1, 3, 'reset the fixture and repeat'),
  (1, 4, 'check the terminals of B2 and B3'),
  (1, 5, 'check splice S3 and the terminals of B8, C1 and C2'),
  (1, 6, 'check the terminals of A4 and A5'),
  (1, 7, 'check splice S2 and the terminals of A6 to B1'),
  (2, 1, 'check the lamp resistor R1 between B4 and B5'),
  (2, 2, 'check the bleed resistor R3 between C7 and C8'),
  (2, 3, 'check the lamp resistor R1 between B4 and B5'),
  (2, 4, 'check the shunt RS1 and its four-wire clips'),
  (2, 5, 'clean contact CT1 and check its clip'),
  (2, 6, 'check the passlock key is the right one and fully inserted'),
  (2, 7, 'check zener ZD1 is fitted the right way round'),
  (2, 8, 'check zener ZD1 and the 22 kohm path on B4 at 12 V'),
  (3, 1, 'check diode D1 is fitted the right way round in B6/B7 or C5/C6'),
  (4, 1, 'check the ground eyelet E1 sits on the fixture post'),
  (4, 2, 'check the ground resistor R2 between C4 and the eyelet'),
  (5, 1, 'look for a wire of signal A touching signal B, sense or C6'),
  (5, 2, 'check splice S2 and the terminals of A6 to B1'),
  (5, 3, 'reset the fixture and repeat'),
  (6, 1, 'check the supply is switched on and its cable plugged in'),
  (6, 2, 'check relay 2 and the supply cable'),
  (6, 3, 'check relay 5 and the supply cable'),
  (6, 4, 'check relay 3'),
  (6, 5, 'check the ECU connector on multiplexer channel 5'),
  (6, 6, 'check the switches that feed fixture inputs 1 and 3'),
  (6, 7, 'check the lamp resistor R1 and the pull-down on B5'),
  (6, 8, 'check the lamp and eyelet E1'),
  (6, 9, 'switch the supply off by hand if it stays on');
